// The orientation tag of a TIFF block: its header, then the entries of its first directory,
// every offset checked against the block before it is followed.
#include "exif.h"

#include <string.h>

static unsigned read16(const uint8_t* p, bool big) {
    return big ? unsigned(p[0]) << 8 | p[1] : unsigned(p[1]) << 8 | p[0];
}

static uint32_t read32(const uint8_t* p, bool big) {
    return big ? uint32_t(read16(p, true)) << 16 | read16(p + 2, true)
               : uint32_t(read16(p + 2, false)) << 16 | read16(p, false);
}

unsigned exif_orientation(const uint8_t* data, size_t size) {
    // JPEG's APP1 and some WebP writers put EXIF's own name in front of the TIFF header.
    if (size >= 6 && memcmp(data, "Exif\0\0", 6) == 0) {
        data += 6;
        size -= 6;
    }
    if (size < 8) return 1;
    bool big = data[0] == 'M';
    if (!(data[0] == data[1] && (data[0] == 'M' || data[0] == 'I')) || read16(data + 2, big) != 42)
        return 1;
    uint32_t directory = read32(data + 4, big);
    if (directory < 8 || directory > size - 2) return 1;
    size_t entries = read16(data + directory, big);
    const uint8_t* entry = data + directory + 2;
    // Entries past the end of the block are not there.
    size_t room = (size - directory - 2) / 12;
    if (entries > room) entries = room;
    for (size_t i = 0; i < entries; ++i, entry += 12) {
        if (read16(entry, big) != 0x0112) continue;
        unsigned type = read16(entry + 2, big);
        uint32_t count = read32(entry + 4, big);
        // A SHORT as the standard has it; some writers use a LONG.
        unsigned value = type == 3   ? read16(entry + 8, big)
                         : type == 4 ? read32(entry + 8, big)
                                     : 0;
        if (count != 1 || value < 1 || value > 8) return 1;
        return value;
    }
    return 1;
}
