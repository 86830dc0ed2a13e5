// BMP out: a 40-byte header and 24-bit pixels, bottom row first, each row padded to 4 bytes,
// the layout every reader takes.
#include "writers.h"

static void put_le(std::vector<uint8_t>* out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out->push_back(uint8_t(value >> (8 * i)));
}

bool bmp_write(const uint8_t* rgb, unsigned width, unsigned height, std::vector<uint8_t>* out,
               std::string*) {
    const uint32_t header = 14 + 40, row = (width * 3 + 3) & ~3u;
    const uint32_t pixels = row * height;
    out->clear();
    out->reserve(header + size_t{pixels});
    out->push_back('B');
    out->push_back('M');
    put_le(out, header + pixels, 4);
    put_le(out, 0, 4);
    put_le(out, header, 4);
    put_le(out, 40, 4);
    put_le(out, width, 4);
    put_le(out, height, 4); // positive: bottom row first
    put_le(out, 1, 2);
    put_le(out, 24, 2);
    put_le(out, 0, 4); // uncompressed
    put_le(out, pixels, 4);
    put_le(out, 2835, 4); // 72 dots an inch, as pixels a metre
    put_le(out, 2835, 4);
    put_le(out, 0, 4);
    put_le(out, 0, 4);
    for (unsigned y = height; y-- > 0;) {
        const uint8_t* p = rgb + size_t{y} * width * 3;
        for (unsigned x = 0; x < width; ++x, p += 3) {
            out->push_back(p[2]);
            out->push_back(p[1]);
            out->push_back(p[0]);
        }
        for (uint32_t pad = width * 3; pad < row; ++pad) out->push_back(0);
    }
    return true;
}
