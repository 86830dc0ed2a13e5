// PPM out: binary P6, 8 bits a channel, the pixels as they are.
#include "writers.h"

bool ppm_write(const uint8_t* rgb, unsigned width, unsigned height, std::vector<uint8_t>* out,
               std::string*) {
    std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    size_t bytes = size_t{width} * height * 3;
    out->clear();
    out->reserve(header.size() + bytes);
    out->insert(out->end(), header.begin(), header.end());
    out->insert(out->end(), rgb, rgb + bytes);
    return true;
}
