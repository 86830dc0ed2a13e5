// stb reads a Huffman table (a DHT segment) wherever its marker framing finds FF C4. That
// framing is stb's own, so every FF C4 in the file is taken as a possible start: this can only
// check more than stb reads, never less. A table is one byte of class and slot, 16 code counts,
// then as many values as the counts add up to.
#include "jpeg_guard.h"

#include <string.h>

// stb reads zeros past the end of its input.
static unsigned byte_at(const uint8_t* data, size_t size, size_t at) {
    return at < size ? data[at] : 0;
}

bool jpeg_huffman_tables_fit(const uint8_t* data, size_t size) {
    // stb takes the bytes for a JPEG only when they open with FF (any number) then D8.
    size_t start = 0;
    while (start < size && data[start] == 0xFF) ++start;
    if (start == 0 || start == size || data[start] != 0xD8) return true;
    // Real pictures hold a few tables; a file made of nothing but FF C4 would hold millions.
    unsigned long budget = 1ul << 22;
    for (size_t at = start; at + 1 < size; ++at) {
        const void* found = memchr(data + at, 0xFF, size - at - 1);
        if (!found) break;
        at = size_t(static_cast<const uint8_t*>(found) - data);
        if (data[at + 1] != 0xC4) continue;
        size_t p = at + 2;
        long left = long(byte_at(data, size, p) << 8 | byte_at(data, size, p + 1)) - 2;
        p += 2;
        while (left > 0) {
            unsigned kind = byte_at(data, size, p);
            if (kind >> 4 > 1 || (kind & 15) > 3) break; // stb gives up on this segment
            unsigned codes = 0;
            for (size_t k = 1; k <= 16; ++k) codes += byte_at(data, size, p + k);
            if (codes > 256 || budget-- == 0) return false;
            p += 17 + codes;
            left -= long(17 + codes);
        }
    }
    return true;
}
