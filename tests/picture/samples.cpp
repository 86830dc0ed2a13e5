// Writes the picture library's table of pictures into FOLDER, one of each kind its decoders read
// differently, each made by its format's own library, and FOLDER/pictures.txt, which lists them:
//   picture NAME FORMAT WIDTH HEIGHT ORIENTATION FRAMES
//                                  a picture, what it is: its format, its size as stored, its
//                                  EXIF orientation and its frames (1 for a still picture)
//   pixels NAME LAYOUT WIDTH HEIGHT RAW
//                                  NAME's pixels as its library decodes them, 3 or 4 bytes
//                                  each, in the file RAW
//   animation NAME DELAYS          an animation, and how long quorl-show shows each of its
//                                  frames (ms, comma-separated): the frames it shows with each
//                                  option set of OPTIONS in FOLDER/played/NAME.SET.K.bin
//   heavy NAME                     an animation whose canvases take more than 1 MiB, though
//                                  its first frame as a still picture does not
//   pattern NAME, colour R,G,B     frames quorl-frame pattern makes
//   png NAME ATTRIBUTE FILE        pattern NAME as the board shows it under ATTRIBUTE, the PNG
//                                  file the board model draws of it
// The C tests read the list; expected-frames gives each picture to quorl-frame encode, and each
// pattern and colour to quorl-frame pattern.
//   picture_samples FOLDER [OPTIONS]     (OPTIONS: this folder's options.txt)
#include "animation.h"
#include "codecs.h"
#include "encode.h"
#include "image.h"
#include "images.h"
#include "pattern.h"
#include "shown.h"

#include <gif_lib.h>
#include <stdio.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// A smooth picture with a little grain, as a photo is, and in RGBA an alpha that runs from clear
// to opaque across it.
static test_picture scene(unsigned width, unsigned height, unsigned channels, unsigned seed) {
    test_picture grain = varied_picture(width, height, channels, seed), p = grain;
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            uint8_t* v = &p.pixels[(size_t{y} * width + x) * channels];
            unsigned noise = v[0] % 24;
            v[0] = uint8_t(x * 255 / width * 3 / 4 + noise);
            v[1] = uint8_t(y * 255 / height * 3 / 4 + noise);
            v[2] = uint8_t(((x + y) * 255 / (width + height) + seed * 40) % 200 + noise);
            if (channels == 4) v[3] = uint8_t(x * 255 / (width - 1));
        }
    return p;
}

// Each channel at 4 levels: 64 colours, which a GIF holds.
static test_picture posterised(test_picture p) {
    for (uint8_t& v : p.pixels) v = uint8_t(v / 64 * 85);
    return p;
}

static bool save(const std::string& path, const std::vector<uint8_t>& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    return !data.empty() && bool(out);
}

// The size the core's decoder gives the rows of `file` at, for the default options.
static unsigned decoded_width(const std::vector<uint8_t>& file) {
    std::vector<uint8_t> frame(frame_size(panel_size{}));
    byte_source source = source_from_memory(file.data(), file.size());
    image_info info;
    std::string error;
    if (!image_encode(&source, image_max_pixels, encode_options{}, frame.data(), &info, &error))
        return 0;
    return info.scaled_width;
}

// The option sets of OPTIONS, by name, as quorl-frame encode reads them.
struct option_set {
    std::string name;
    encode_options options;
};

static bool read_sets(const std::string& path, std::vector<option_set>* sets) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        option_set set;
        std::string fit, dither, orient;
        words >> set.name >> fit >> set.options.rotate >> dither >> orient;
        if (!words || !parse_fit(fit, &set.options.fit) ||
            !parse_dither(dither, &set.options.dither))
            return false;
        set.options.orient = orient == "on";
        sets->push_back(set);
    }
    return !sets->empty();
}

// A GIF whose frames each dispose of themselves differently: the screen, then an inset with a
// transparent hole cleared to black after it, then one drawn over what the next restores.
static std::vector<uint8_t> animated_gif() {
    std::vector<uint8_t> palette;
    for (unsigned i = 0; i < 16; ++i)
        for (unsigned c = 0; c < 3; ++c) palette.push_back(uint8_t((i * (c + 3) * 37) % 256));
    auto frame = [](unsigned width, unsigned height, unsigned seed) {
        gif_frame f;
        f.indices.width = width;
        f.indices.height = height;
        f.indices.channels = 1;
        for (unsigned y = 0; y < height; ++y)
            for (unsigned x = 0; x < width; ++x)
                f.indices.pixels.push_back(uint8_t((x / 7 + y / 5 + seed) % 16));
        return f;
    };
    gif_frame screen = frame(120, 90, 0), inset = frame(60, 40, 5), over = frame(50, 50, 9);
    screen.delay_cs = 8;
    screen.disposal = DISPOSE_DO_NOT;
    inset.left = 20;
    inset.top = 10;
    inset.delay_cs = 1; // shown for 100 ms, as browsers show it
    inset.disposal = DISPOSE_BACKGROUND;
    inset.transparent = 3;
    over.left = 65;
    over.top = 35;
    over.delay_cs = 25;
    over.disposal = DISPOSE_PREVIOUS;
    return gif_animation(120, 90, palette, {screen, inset, over, screen});
}

// Frames of RGBA with an alpha across them, each shown for its own time, one of them too short.
static std::vector<uint8_t> animated_webp() {
    std::vector<test_picture> frames;
    for (unsigned seed = 0; seed < 3; ++seed) frames.push_back(scene(100, 80, 4, 7 + seed));
    return webp_timed_animation(frames, {40, 5, 120});
}

// What quorl-show plays of `file` with each option set: each frame into played/, and how long
// it is shown.
static bool play(const std::string& folder, const std::string& name,
                 const std::vector<uint8_t>& file, const std::vector<option_set>& sets,
                 std::string* delays) {
    for (const option_set& set : sets) {
        animation played;
        image_info info;
        std::string error;
        if (!animation_open(file.data(), file.size(), image_limits{}, &played, &info, &error)) {
            fprintf(stderr, "picture_samples: %s is no animation: %s\n", name.c_str(),
                    error.c_str());
            return false;
        }
        encode_options options = set.options;
        orientation_apply(options.orient ? info.orientation : 1, options.rotate, &options);
        std::vector<uint8_t> frame(frame_size(panel_size{}));
        delays->clear();
        unsigned delay = 0;
        for (unsigned k = 0; animation_read(&played, &delay, &error); ++k) {
            frame_encode(played.rgb.data(), played.width, played.height, options, frame.data());
            std::string path =
                folder + "/played/" + name + "." + set.name + "." + std::to_string(k) + ".bin";
            if (!save(path, frame)) return false;
            *delays += (delays->empty() ? "" : ",") + std::to_string(animation_delay_shown(delay));
        }
        if (!error.empty() || played.next != played.frames) return false;
    }
    return true;
}

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        fprintf(stderr, "usage: picture_samples FOLDER [OPTIONS]\n");
        return 2;
    }
    std::string folder = argv[1];
    std::vector<option_set> sets;
    if (!read_sets(argc == 3 ? argv[2] : QUORL_PICTURE_OPTIONS, &sets)) {
        fprintf(stderr, "picture_samples: the option sets cannot be read\n");
        return 1;
    }
    std::ofstream list(folder + "/pictures.txt");
    bool ok = bool(list);
    auto picture = [&](const std::string& name, const char* format,
                       const std::vector<uint8_t>& file) {
        if (!save(folder + "/" + name, file)) {
            fprintf(stderr, "picture_samples: %s could not be made\n", name.c_str());
            ok = false;
        }
        // What it is, as its header says.
        byte_source source = source_from_memory(file.data(), file.size());
        image_info info;
        std::string error;
        if (!image_read(&source, image_max_pixels, image_sink{}, &info, &error)) ok = false;
        animation played;
        bool animated =
            animation_open(file.data(), file.size(), image_limits{}, &played, &info, &error);
        list << "picture " << name << " " << format << " " << info.width << " " << info.height
             << " " << info.orientation << " " << (animated ? played.frames : 1) << "\n";
    };
    test_picture rgb = scene(300, 200, 3, 1), rgba = scene(300, 200, 4, 2);

    picture("baseline.jpg", "JPEG", jpeg_file(scene(640, 480, 3, 3), {}));
    jpeg_options progressive;
    progressive.progressive = true;
    picture("progressive.jpg", "JPEG", jpeg_file(scene(700, 500, 3, 4), progressive));
    // Over twice the panel each way: libjpeg gives it at half its size or less.
    std::vector<uint8_t> big = jpeg_file(scene(1800, 1350, 3, 5), {});
    if (decoded_width(big) >= 1800) {
        fprintf(stderr, "picture_samples: big.jpg is not scaled while decoding\n");
        ok = false;
    }
    picture("big.jpg", "JPEG", big);
    jpeg_options turned;
    turned.exif = exif_block(6);
    picture("exif.jpg", "JPEG", jpeg_file(scene(320, 240, 3, 6), turned));

    std::vector<uint8_t> rgb_png = png_file(rgb, {});
    png_options alpha;
    alpha.colour_type = 6;
    std::vector<uint8_t> rgba_png = png_file(rgba, alpha);
    picture("rgb.png", "PNG", rgb_png);
    picture("rgba.png", "PNG", rgba_png);
    picture("picture.gif", "GIF", picture_file(posterised(rgb), "gif"));
    picture("lossy.webp", "WebP", webp_file(rgb, false));
    picture("lossless.webp", "WebP", webp_file(rgba, true));
    picture("picture.bmp", "BMP", picture_file(rgb, "bmp"));
    picture("picture.tga", "TGA", picture_file(rgb, "tga"));
    picture("picture.pnm", "PNM", picture_file(rgb, "pnm"));

    // The PNGs' pixels as libspng decodes them: RGBA, and the RGB one's without its alpha too.
    auto pixels = [&](const std::string& name, const std::vector<uint8_t>& png, unsigned layout) {
        unsigned width = 0, height = 0;
        std::vector<uint8_t> decoded = png_rgba(png, &width, &height), kept;
        for (size_t i = 0; i < decoded.size(); ++i)
            if (layout == 4 || i % 4 != 3) kept.push_back(decoded[i]);
        std::string raw = name + (layout == 4 ? ".rgba" : ".rgb");
        if (!save(folder + "/" + raw, kept)) ok = false;
        list << "pixels " << name << " " << layout << " " << width << " " << height << " " << raw
             << "\n";
    };
    pixels("rgb.png", rgb_png, 3);
    pixels("rgb.png", rgb_png, 4);
    pixels("rgba.png", rgba_png, 4);

    std::error_code made_folder;
    ok = std::filesystem::create_directories(folder + "/played", made_folder) && ok;
    const struct {
        const char* name;
        const char* format;
        std::vector<uint8_t> file;
    } animations[] = {{"animated.gif", "GIF", animated_gif()},
                      {"animated.webp", "WebP", animated_webp()}};
    for (const auto& a : animations) {
        picture(a.name, a.format, a.file);
        std::string delays;
        ok = play(folder, a.name, a.file, sets, &delays) && ok;
        list << "animation " << a.name << " " << delays << "\n";
    }

    gif_frame corner;
    corner.indices.width = 8;
    corner.indices.height = 6;
    corner.indices.channels = 1;
    corner.indices.pixels.assign(48, 1);
    corner.delay_cs = 10;
    if (!save(folder + "/heavy.gif",
              gif_animation(800, 600, {0, 0, 0, 255, 0, 0}, {corner, corner})))
        ok = false;
    list << "heavy heavy.gif\n";

    for (const char* name : {"bars", "grey", "ramps", "grid"}) list << "pattern " << name << "\n";
    list << "colour 128,25,22\n";
    // Every attribute's effect on the pattern of every colour, and the bars as they are.
    std::vector<uint8_t> frame(frame_size(panel_size{}));
    std::string error;
    for (const char* name : {"ramps", "bars"}) {
        pattern_make(name, panel_size{}, frame.data(), &error);
        for (unsigned attribute = 0; attribute < (name[0] == 'r' ? 7u : 1u); ++attribute) {
            std::vector<uint8_t> png;
            std::string file = std::string(name) + "." + std::to_string(attribute) + ".png";
            ok = picture_png(frame.data(), panel_width, panel_height, attribute,
                             screen_png_settings, &png) &&
                 save(folder + "/" + file, png) && ok;
            list << "png " << name << " " << attribute << " " << file << "\n";
        }
    }
    list.close();
    return ok && list ? 0 : 1;
}
