// Writes the fuzzers' seed corpora into FOLDER/pictures (small pictures in every format the
// frame tool reads, in the kinds each library writes) and FOLDER/exif (TIFF blocks).
#include "codecs.h"
#include "images.h"

#include <stdio.h>

#include <filesystem>
#include <fstream>
#include <string>

static int written = 0;

static void save(const std::string& path, const std::vector<uint8_t>& file) {
    if (file.empty()) return;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    ++written;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: frame_seeds FOLDER\n");
        return 2;
    }
    std::string pictures = std::string(argv[1]) + "/pictures",
                exif = std::string(argv[1]) + "/exif";
    std::filesystem::create_directories(pictures);
    std::filesystem::create_directories(exif);
    for (unsigned channels = 1; channels <= 4; ++channels) {
        test_picture varied = varied_picture(9, 7, channels, channels);
        for (const char* format : picture_formats) {
            std::vector<uint8_t> file = picture_file(varied, format);
            // GIF takes few colours: a picture of blocks.
            if (file.empty() && std::string(format) == "gif" && channels == 3) {
                test_picture blocks = flat_picture(9, 7, 200, 30, 90);
                for (size_t i = 0; i < 30; ++i) blocks.pixels[i] = uint8_t(i * 8);
                file = picture_file(blocks, format);
            }
            save(pictures + "/seed-" + std::to_string(channels) + "." + format, file);
        }
    }
    // What each library writes that stb's writers do not: progressive and arithmetic JPEG,
    // EXIF, PNG's depths and interlacing, WebP still and animated, interlaced GIF.
    test_picture rgb = varied_picture(17, 11, 3, 5), rgba = varied_picture(17, 11, 4, 5);
    jpeg_options jpeg;
    jpeg.progressive = true;
    jpeg.exif = exif_block(6);
    save(pictures + "/progressive.jpg", jpeg_file(rgb, jpeg));
    jpeg.progressive = false;
    jpeg.arithmetic = true;
    save(pictures + "/arithmetic.jpg", jpeg_file(rgb, jpeg));
    png_options png;
    png.bit_depth = 16;
    png.interlaced = true;
    png.exif = exif_block(3, true);
    save(pictures + "/interlaced16.png", png_file(rgb, png));
    png = png_options();
    png.colour_type = 3;
    png.bit_depth = 2;
    png.transparent = true;
    test_picture indices = varied_picture(17, 11, 1, 5);
    for (uint8_t& v : indices.pixels) v %= 4;
    save(pictures + "/palette.png", png_file(indices, png, varied_picture(4, 1, 3, 2).pixels));
    save(pictures + "/lossless.webp", webp_file(rgba, true, exif_block(8)));
    save(pictures + "/lossy.webp", webp_file(rgb, false));
    // Wide enough for libwebp's second thread and its rows to outweigh the picture.
    save(pictures + "/wide.webp", webp_file(varied_picture(4096, 2, 3, 7), false));
    save(pictures + "/animated.webp", webp_animation(rgba, varied_picture(17, 11, 4, 6)));
    // A first frame as wide as its canvas but not as tall, without alpha.
    save(pictures + "/inset.webp",
         webp_inset_frame(webp_file(rgb, false), 0, 0, rgb.width, rgb.height + 6));
    gif_options gif;
    gif.interlaced = true;
    gif.transparent = 2;
    save(pictures + "/interlaced.gif", gif_file(indices, varied_picture(4, 1, 3, 2).pixels, gif));
    // An animation whose frames lie apart and are disposed of in each way GIF has.
    std::vector<gif_frame> frames;
    for (int disposal = 0; disposal <= 3; ++disposal) {
        gif_frame frame;
        frame.indices = varied_picture(5, 4, 1, unsigned(disposal));
        for (uint8_t& v : frame.indices.pixels) v %= 4;
        frame.left = unsigned(disposal) * 3;
        frame.top = unsigned(disposal);
        frame.delay_cs = unsigned(disposal);
        frame.disposal = disposal;
        frame.transparent = disposal % 2 ? 1 : -1;
        frames.push_back(frame);
    }
    save(pictures + "/animated.gif",
         gif_animation(17, 11, varied_picture(4, 1, 3, 3).pixels, frames));
    for (unsigned value = 1; value <= 8; ++value)
        save(exif + "/orientation-" + std::to_string(value), exif_block(value, value % 2 == 0));
    return written > 0 ? 0 : 1;
}
