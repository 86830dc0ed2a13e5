// Writes the picture library's table of pictures into FOLDER, one of each kind its decoders read
// differently, each made by its format's own library, and FOLDER/pictures.txt, which lists them:
//   picture NAME FORMAT                             a picture, and the format it is
//   pixels NAME LAYOUT WIDTH HEIGHT RAW             NAME's pixels as its library decodes them,
//                                                   3 or 4 bytes each, in the file RAW
// The C tests read the list; expected-frames gives each picture to quorl-frame encode.
#include "codecs.h"
#include "encode.h"
#include "image.h"
#include "images.h"

#include <stdio.h>

#include <fstream>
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

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: picture_samples FOLDER\n");
        return 2;
    }
    std::string folder = argv[1];
    std::ofstream list(folder + "/pictures.txt");
    bool ok = bool(list);
    auto picture = [&](const std::string& name, const char* format,
                       const std::vector<uint8_t>& file) {
        if (!save(folder + "/" + name, file)) {
            fprintf(stderr, "picture_samples: %s could not be made\n", name.c_str());
            ok = false;
        }
        list << "picture " << name << " " << format << "\n";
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
    list.close();
    return ok && list ? 0 : 1;
}
