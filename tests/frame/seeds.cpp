// Writes the fuzzer's seed corpus: small pictures in every format the frame tool reads.
#include "images.h"

#include <stdio.h>

#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: frame_seeds FOLDER\n");
        return 2;
    }
    int written = 0;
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
            if (file.empty()) continue;
            std::string path =
                std::string(argv[1]) + "/seed-" + std::to_string(channels) + "." + format;
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
            ++written;
        }
    }
    return written > 0 ? 0 : 1;
}
