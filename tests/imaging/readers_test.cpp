// The BMP, TGA and PNM readers: every variant they read, from files built here byte by byte,
// and the truncated, damaged and oversized files they must refuse.
#include "readers.h"

#include "images.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;
using reader = bool (*)(const uint8_t*, size_t, uint64_t, rgb_image*, std::string*);

// Low byte first, as BMP and TGA store their numbers: 0x1234 becomes 0x34, 0x12. Bits above the
// low 16 are dropped.
void put16(bytes* b, unsigned v) { b->insert(b->end(), {uint8_t(v), uint8_t(v >> 8)}); }
void put32(bytes* b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
bytes operator+(bytes a, const bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
bytes text(const std::string& s) { return bytes(s.begin(), s.end()); }

struct result {
    bool ok = false;
    unsigned width = 0, height = 0;
    bytes rgb;
    std::string error;
};

// Runs one reader on a fresh rgb_image and copies what it gives into plain values that a test can
// compare. What a refusal must leave behind is checked here too, so tests of bad files need only
// look at ok and the message.
result read_with(reader read, const bytes& file, uint64_t max_pixels = image_max_pixels) {
    rgb_image image;
    result r;
    r.ok = read(file.data(), file.size(), max_pixels, &image, &r.error);
    r.width = image.width;
    r.height = image.height;
    if (r.ok && image.rgb) r.rgb.assign(image.rgb.get(), image.rgb.get() + r.width * r.height * 3);
    if (!r.ok) {
        // A failure leaves the picture as it was and says why in one line.
        EXPECT_EQ(image.width, 0u);
        EXPECT_FALSE(image.rgb);
        EXPECT_FALSE(r.error.empty());
        EXPECT_EQ(r.error.find('\n'), std::string::npos) << r.error;
        // rfind from position 0 gives 0 just when the message starts with the program's name, so
        // this keeps that prefix out of the readers' messages.
        EXPECT_NE(r.error.rfind("quorl-frame", 0), 0u) << r.error;
    }
    return r;
}

// ---- BMP

struct bmp_parts {
    unsigned header = 40;
    int32_t width = 0, height = 0;
    unsigned bits = 24, compression = 0;
    std::vector<uint32_t> masks; // after a 40-byte header, else inside the header
    bytes palette;               // blue, green, red
    uint32_t colours_used = 0;
    bytes pixels;
};

// Joins the 14-byte file header, the info header with its masks, the palette and the pixels. The
// lengths and the pixel offset are worked out from the parts, so they agree with the file;
// patched() breaks them where a case needs that.
bytes bmp_file(const bmp_parts& s) {
    bytes info;
    put32(&info, s.header);
    if (s.header == 12) {
        put16(&info, unsigned(s.width));
        put16(&info, unsigned(s.height));
        put16(&info, 1);
        put16(&info, s.bits);
    } else {
        // The cast keeps a negative size in two's complement, so -2 is stored as 0xFFFFFFFE.
        put32(&info, uint32_t(s.width));
        put32(&info, uint32_t(s.height));
        put16(&info, 1);
        put16(&info, s.bits);
        for (uint32_t v : {s.compression, uint32_t(s.pixels.size()), 2835u, 2835u}) put32(&info, v);
        put32(&info, s.colours_used);
        put32(&info, 0);
        // Longer headers hold the masks right after their first 40 bytes, so they go in before the
        // resize pads the rest with zeros.
        if (s.header > 40)
            for (uint32_t m : s.masks) put32(&info, m);
    }
    // Pads or cuts to the declared length: a 16-byte header keeps just its length, width, height,
    // planes and bits, while 108 and 124 bytes gain zeros.
    info.resize(s.header);
    // After a 40-byte header the masks are extra bytes; added before the resize they would be cut
    // off. They count in info.size(), so three masks put the pixels of a file without a palette at
    // 14 + 40 + 12 = 66.
    if (s.header == 40)
        for (uint32_t m : s.masks) put32(&info, m);
    bytes palette;
    for (size_t i = 0; i + 2 < s.palette.size(); i += 3) {
        palette.insert(palette.end(), s.palette.begin() + long(i), s.palette.begin() + long(i) + 3);
        if (s.header != 12) palette.push_back(0);
    }
    bytes file = text("BM");
    put32(&file, uint32_t(14 + info.size() + palette.size() + s.pixels.size()));
    put32(&file, 0);
    put32(&file, uint32_t(14 + info.size() + palette.size()));
    return file + info + palette + s.pixels;
}

// Entry i of a test palette, stored blue first, read as red, green, blue.
bytes stored_palette(unsigned count) {
    // Counting c down stores blue, green, red: entry 1 becomes 33, 32, 31, which entry(1) gives as
    // 31, 32, 33. The values fit a byte up to entry 8.
    bytes out;
    // Byte by byte: g++ 12 at -O2 misreads an insert of a braced list as an overflow.
    for (unsigned i = 0; i < count; ++i)
        for (unsigned c = 3; c >= 1; --c) out.push_back(uint8_t(30 * i + c));
    return out;
}
bytes entry(unsigned i) { return {uint8_t(30 * i + 1), uint8_t(30 * i + 2), uint8_t(30 * i + 3)}; }
const bytes black = {0, 0, 0};

struct good_case {
    const char* name;
    reader read;
    bytes file;
    unsigned width, height;
    bytes rgb;
};

// Two rows of two pixels, blue first. Six bytes of pixels need two more to reach the multiple of
// four that a BMP row takes.
bytes bottom_up_24 = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};

std::vector<good_case> bmp_cases() {
    std::vector<good_case> cases;
    auto add = [&](const char* name, const bmp_parts& s, bytes rgb) {
        cases.push_back({name, bmp_read, bmp_file(s), unsigned(s.width),
                         unsigned(s.height < 0 ? -s.height : s.height), rgb});
    };
    bmp_parts s;
    s.width = 2, s.height = 2, s.pixels = bottom_up_24;
    add("24 bits, bottom-up, padded rows", s, {9, 8, 7, 12, 11, 10, 3, 2, 1, 6, 5, 4});
    s.height = -2;
    add("24 bits, top-down", s, {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10});

    s = {};
    s.width = 3, s.height = 2, s.bits = 1, s.palette = stored_palette(2);
    // 0xA0 starts with the bits 101 and 0x40 with 010. The first is the bottom row, so the
    // expected pixels open with 0, 1, 0.
    s.pixels = {0xA0, 0, 0, 0, 0x40, 0, 0, 0};
    add("1 bit, first pixel in the top bit", s,
        entry(0) + entry(1) + entry(0) + entry(1) + entry(0) + entry(1));

    s = {};
    s.width = 3, s.height = 1, s.bits = 4, s.palette = stored_palette(3), s.colours_used = 3;
    s.pixels = {0x12, 0xF0, 0, 0};
    add("4 bits, an index past the palette is black", s, entry(1) + entry(2) + black);

    s = {};
    s.width = 2, s.height = 1, s.bits = 8, s.palette = stored_palette(2), s.colours_used = 2;
    s.pixels = {1, 200, 0, 0};
    add("8 bits, an index past the palette is black", s, entry(1) + black);

    s = {};
    s.width = 2, s.height = 1, s.bits = 16;
    put16(&s.pixels, 0xFC00); // the unused top bit is set
    // Red 0, green 31, blue 16: 31 scales to 255 and 16 to 132, as 16 * 255 / 31 is 131.6.
    put16(&s.pixels, 0x03F0);
    add("16 bits, 5-5-5 by default", s, {255, 0, 0, 0, 255, 132});

    s = {};
    s.width = 2, s.height = 1, s.bits = 16, s.compression = 3, s.masks = {0xF800, 0x07E0, 0x1F};
    put16(&s.pixels, 0x07E0);
    // One step in each field: 255 / 31 rounds to 8 for red and blue, 255 / 63 to 4 for the six
    // bits of green.
    put16(&s.pixels, 0x0821);
    add("16 bits, 5-6-5 bit fields", s, {0, 255, 0, 8, 4, 8});

    s = {};
    s.width = 1, s.height = 1, s.bits = 32, s.pixels = {1, 2, 3, 0};
    add("32 bits, no bit fields: the fourth byte is padding", s, {3, 2, 1});

    s = {};
    s.header = 108, s.width = 2, s.height = 1, s.bits = 32, s.compression = 3;
    s.masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    // Colours are blended onto black by their alpha: 200 * 128 / 255 rounds to 100. The second
    // pixel's 255 leaves it whole.
    s.pixels = {200, 100, 50, 128, 1, 2, 3, 255};
    add("32 bits, V4 header with an alpha mask", s, {25, 50, 100, 3, 2, 1});

    // The other parts carry over, masks included. With compression 0 the alpha mask in the header
    // must still count, hence the same pixels.
    s.header = 124, s.compression = 0;
    add("32 bits, V5 header naming alpha without bit fields", s, {25, 50, 100, 3, 2, 1});

    s = {};
    s.width = 2, s.height = 1, s.bits = 32, s.compression = 6;
    // Red's mask is the low byte here, so the bytes run red, green, blue, and 10, 20, 30 comes out
    // in that order.
    s.masks = {0xFF, 0xFF00, 0xFF0000, 0xFF000000};
    s.pixels = {10, 20, 30, 0, 10, 20, 30, 255};
    add("32 bits, alpha bit fields after a Windows 3 header", s, {0, 0, 0, 10, 20, 30});

    s = {};
    s.width = 1, s.height = 1, s.bits = 32, s.compression = 3;
    s.masks = {0x3FF00000, 0xFFC00, 0x3FF};
    // Red at its full 1023 gives 255, green 512 gives 127.6, rounded to 128, and blue 1 rounds to
    // 0.
    put32(&s.pixels, 0x3FF00000 | 512 << 10 | 1);
    add("32 bits, 10-bit fields", s, {255, 128, 0});

    s = {};
    s.header = 12, s.width = 2, s.height = 1, s.bits = 8, s.palette = stored_palette(2);
    s.pixels = {1, 0, 0, 0};
    add("OS/2 header, 3-byte palette entries", s, entry(1) + entry(0));

    s = {};
    s.header = 12, s.width = 1, s.height = 2, s.pixels = {1, 2, 3, 0, 4, 5, 6, 0};
    add("OS/2 header, 24 bits", s, {6, 5, 4, 3, 2, 1});

    s.header = 16;
    add("OS/2 2.x short header, 24 bits", s, {6, 5, 4, 3, 2, 1});

    s = {};
    s.width = 4, s.height = 3, s.bits = 8, s.compression = 1, s.palette = stored_palette(4);
    // Rows count from the bottom. The first run puts entry 1 at x 0; the delta adds 1 across and 1
    // up, which gives x 2 in the middle row, and two pixels fill that row. After the end of line
    // the top row takes 3, 2, 1 and its fourth pixel stays unset.
    s.pixels = {1, 1, 0, 2, 1, 1, // a run, then a delta to row 1, x 2
                2, 2, 0, 0,       // a run, end of line
                0, 3, 3, 2, 1, 0, // an absolute run of three, padded
                0, 1};            // end of bitmap
    add("RLE8: runs, delta, end of line, absolute run; skipped pixels black", s,
        entry(3) + entry(2) + entry(1) + black + black + black + entry(2) + entry(2) + entry(1) +
            black + black + black);

    s.height = -3;
    add("RLE8, top-down", s,
        entry(1) + black + black + black + black + black + entry(2) + entry(2) + entry(3) +
            entry(2) + entry(1) + black);

    s = {};
    s.width = 5, s.height = 2, s.bits = 4, s.compression = 2, s.palette = stored_palette(7);
    // A run alternates between the two halves of its byte: 5, 0x12 gives 1, 2, 1, 2, 1. The
    // absolute run of three takes 3, 4, 5 from two bytes and leaves the last half unused; two
    // bytes are already even, so no padding follows.
    s.pixels = {5, 0x12, 0, 0, 0, 3, 0x34, 0x50, 2, 0x66, 0, 1};
    add("RLE4: alternating runs, absolute run of odd length", s,
        entry(3) + entry(4) + entry(5) + entry(6) + entry(6) + entry(1) + entry(2) + entry(1) +
            entry(2) + entry(1));

    s = {};
    s.width = 2, s.height = 1, s.bits = 8, s.compression = 1, s.palette = stored_palette(2);
    // The run fills the one row of two pixels, so the picture is complete. The same two bytes for
    // a row of four are refused as truncated in bad_cases.
    s.pixels = {2, 1};
    add("RLE8 without an end mark after its last pixel", s, entry(1) + entry(1));
    return cases;
}

// ---- TGA

struct tga_parts {
    // In the descriptor 0x20 means top row first, 0x10 means right to left, and the low four bits
    // count the alpha bits.
    unsigned type = 2, bits = 24, descriptor = 0x20; // top-left unless a case says otherwise
    unsigned width = 1, height = 1;
    bytes id;
    unsigned map_first = 0, map_length = 0, map_bits = 0;
    bytes map, pixels;
};

// An 18-byte header, then id, colour map and pixels. The flag for a map follows map_length, so a
// colour-mapped type with length 0 gives a file that declares no map. The id's length goes in one
// byte, so id can hold at most 255.
bytes tga_file(const tga_parts& s) {
    bytes file = {uint8_t(s.id.size()), uint8_t(s.map_length ? 1 : 0), uint8_t(s.type)};
    put16(&file, s.map_first);
    put16(&file, s.map_length);
    file.push_back(uint8_t(s.map_bits));
    for (unsigned v : {0u, 0u, s.width, s.height}) put16(&file, v);
    file.insert(file.end(), {uint8_t(s.bits), uint8_t(s.descriptor)});
    return file + s.id + s.map + s.pixels;
}

std::vector<good_case> tga_cases() {
    std::vector<good_case> cases;
    auto add = [&](const char* name, const tga_parts& s, bytes rgb) {
        cases.push_back({name, tga_read, tga_file(s), s.width, s.height, rgb});
    };
    tga_parts s;
    s.width = 2, s.height = 2, s.descriptor = 0, s.pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    add("24 bits, bottom-left", s, {9, 8, 7, 12, 11, 10, 3, 2, 1, 6, 5, 4});
    s.descriptor = 0x20;
    add("24 bits, top-left", s, {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10});
    s.descriptor = 0x30;
    add("24 bits, top-right", s, {6, 5, 4, 3, 2, 1, 12, 11, 10, 9, 8, 7});
    s.descriptor = 0x10;
    add("24 bits, bottom-right", s, {12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1});

    s = {};
    s.bits = 32, s.descriptor = 0x28, s.pixels = {200, 100, 50, 128};
    add("32 bits with alpha", s, {25, 50, 100});
    s.descriptor = 0x20, s.pixels = {200, 100, 50, 0};
    add("32 bits, no alpha bits declared: opaque", s, {50, 100, 200});

    s = {};
    s.width = 3, s.bits = 16, s.descriptor = 0x21;
    // The first two words differ just in the top bit, which is the alpha here: clear makes the red
    // vanish, set keeps it. The third has it set over green 31 and blue 16.
    for (unsigned v : {0x7C00u, 0xFC00u, 0x83F0u}) put16(&s.pixels, v);
    add("16 bits, the attribute bit as alpha", s, {0, 0, 0, 255, 0, 0, 0, 255, 132});
    s.descriptor = 0x20;
    add("16 bits, no alpha bits declared: opaque", s, {255, 0, 0, 255, 0, 0, 0, 255, 132});
    // Pixels of 15 bits still take two bytes, so the same words serve, and the top bit has no
    // meaning.
    s.bits = 15, s.descriptor = 0x20;
    add("15 bits", s, {255, 0, 0, 255, 0, 0, 0, 255, 132});

    s = {};
    s.type = 3, s.bits = 8, s.width = 2, s.pixels = {0, 128};
    add("grey, 8 bits", s, {0, 0, 0, 128, 128, 128});
    s.bits = 16, s.descriptor = 0x28, s.pixels = {200, 128, 10, 255};
    add("grey with alpha", s, {100, 100, 100, 10, 10, 10});

    s = {};
    s.type = 1, s.bits = 8, s.width = 4, s.map_first = 2, s.map_length = 2, s.map_bits = 24;
    // map_first is 2, so index 2 is the first stored entry and index 3 the second. Index 1 lies
    // below the map and 4 past it.
    s.map = {3, 2, 1, 6, 5, 4}, s.pixels = {2, 3, 1, 4};
    add("colour map from entry 2; indices outside it black", s,
        {1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0});
    s.id = text("an id field");
    add("an id field before the colour map", s, {1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0});

    s = {};
    s.type = 1, s.bits = 16, s.width = 2, s.map_length = 1, s.map_bits = 15;
    put16(&s.map, 0x03E0);
    // Indices 0 and 256, low byte first. A reader that took just the low byte would make the
    // second pixel green too.
    s.pixels = {0, 0, 0, 1};
    add("16-bit indices, 15-bit entries", s, {0, 255, 0, 0, 0, 0});

    s = {};
    s.type = 1, s.bits = 8, s.map_length = 1, s.map_bits = 32, s.descriptor = 0x28;
    s.map = {0, 0, 200, 128}, s.pixels = {0};
    add("32-bit entries with alpha", s, {100, 0, 0});

    s = {};
    s.type = 2, s.map_length = 2, s.map_bits = 16, s.map = {1, 2, 3, 4}, s.pixels = {7, 8, 9};
    add("true colour with a colour map to skip", s, {9, 8, 7});

    s = {};
    s.type = 10, s.width = 3, s.height = 2;
    // A packet's count is its low seven bits plus one: 0x83 repeats one colour four times, past
    // the end of the three-pixel row, and 0x01 brings two pixels as they are.
    s.pixels = {0x83, 1, 2, 3, 0x01, 4, 5, 6, 7, 8, 9};
    add("RLE: a run across rows, then a raw packet", s,
        {3, 2, 1, 3, 2, 1, 3, 2, 1, 3, 2, 1, 6, 5, 4, 9, 8, 7});
    // The packets now run through the rows from the bottom up, so the run's fourth pixel starts
    // the top row.
    s.descriptor = 0;
    add("RLE, bottom-left", s, {3, 2, 1, 6, 5, 4, 9, 8, 7, 3, 2, 1, 3, 2, 1, 3, 2, 1});

    s = {};
    s.type = 9, s.bits = 8, s.width = 4, s.map_length = 2, s.map_bits = 24;
    s.map = {3, 2, 1, 6, 5, 4}, s.pixels = {0x81, 1, 0x01, 0, 7};
    add("RLE, colour-mapped, an index outside the map black", s,
        {4, 5, 6, 4, 5, 6, 1, 2, 3, 0, 0, 0});

    s = {};
    s.type = 11, s.bits = 8, s.width = 3, s.pixels = {0x00, 50, 0x81, 60};
    add("RLE, grey", s, {50, 50, 50, 60, 60, 60, 60, 60, 60});
    return cases;
}

// ---- PNM

std::vector<good_case> pnm_cases() {
    std::vector<good_case> cases;
    auto add = [&](const char* name, bytes file, unsigned w, unsigned h, bytes rgb) {
        cases.push_back({name, pnm_read, file, w, h, rgb});
    };
    add("P6, 8 bits", text("P6\n2 1\n255\n") + bytes{1, 2, 3, 4, 5, 6}, 2, 1, {1, 2, 3, 4, 5, 6});
    add("P5, maxval 15, scaled", text("P5 3 1 15\n") + bytes{0, 7, 15}, 3, 1,
        {0, 0, 0, 119, 119, 119, 255, 255, 255});
    // 0x8000 gives 128; read the other way round it would be 0x0080, which rounds to 0.
    add("P5, 16 bits, big-endian", text("P5 4 1 65535\n") + bytes{0, 0, 0x80, 0, 0xFF, 0xFF, 1, 1},
        4, 1, {0, 0, 0, 128, 128, 128, 255, 255, 255, 1, 1, 1});
    // With a maximum above 255 a sample takes two bytes: 0x01F4 is 500, half of 1000, and 127.5
    // rounds up to 128.
    add("P6, maxval 1000", text("P6 1 1 1000\n") + bytes{0x01, 0xF4, 0x03, 0xE8, 0, 1}, 1, 1,
        {128, 255, 0});
    // The first row, 0x80 0x40, has black at x 0 and x 9; the second, 0x7F 0x80, is its opposite.
    // Ten pixels take two bytes, and the last six bits are filler.
    bytes p4 = {0, 255, 255, 255, 255, 255, 255, 255, 255, 0};
    bytes p4b = {255, 0, 0, 0, 0, 0, 0, 0, 0, 255};
    bytes p4_rgb;
    for (const bytes* row : {&p4, &p4b})
        for (uint8_t v : *row) p4_rgb.insert(p4_rgb.end(), {v, v, v});
    add("P4: rows of whole bytes, top bit first, 1 black",
        text("P4\n10 2\n") + bytes{0x80, 0x40, 0x7F, 0x80}, 10, 2, p4_rgb);
    add("P1 with a comment, bits with and without spaces", text("P1\n# a comment\n3 2\n0 1 0\n110"),
        3, 2, {255, 255, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0, 0, 255, 255, 255});
    add("P2 with comments", text("P2\n2 1 # size\n100\n# samples\n0 100"), 2, 1,
        {0, 0, 0, 255, 255, 255});
    add("P3 with comments between every field", text("P3 # c\n2 # c2\n1\n# c3\n255\n 1 2 3  4 5 6"),
        2, 1, {1, 2, 3, 4, 5, 6});
    add("P3, 16 bits", text("P3 1 1 65535 65535 0 32768"), 1, 1, {255, 0, 128});
    return cases;
}

std::vector<good_case> all_cases() {
    std::vector<good_case> cases = bmp_cases();
    for (auto& more : {tga_cases(), pnm_cases()})
        cases.insert(cases.end(), more.begin(), more.end());
    return cases;
}

// Picks the size function that goes with a reader. A reader that is neither BMP nor TGA counts as
// PNM, so a new format needs its own line here.
bool sized(reader read, const bytes& file, unsigned* w, unsigned* h) {
    if (read == bmp_read) return bmp_size(file.data(), file.size(), w, h);
    if (read == tga_read) return tga_size(file.data(), file.size(), w, h);
    return pnm_size(file.data(), file.size(), w, h);
}

TEST(readers, every_variant_gives_its_pixels) {
    // QUORL_READER_SEEDS names a folder to write these files into, as a fuzzing corpus.
    const char* seeds = getenv("QUORL_READER_SEEDS");
    int n = 0;
    for (const good_case& c : all_cases()) {
        SCOPED_TRACE(c.name);
        result r = read_with(c.read, c.file);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.width, c.width);
        EXPECT_EQ(r.height, c.height);
        EXPECT_EQ(r.rgb, c.rgb);
        unsigned w = 0, h = 0;
        EXPECT_TRUE(sized(c.read, c.file, &w, &h));
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        if (seeds)
            std::ofstream(std::string(seeds) + "/reader-" + std::to_string(n++), std::ios::binary)
                .write(reinterpret_cast<const char*>(c.file.data()),
                       std::streamsize(c.file.size()));
    }
}

TEST(readers, pictures_from_another_writer) {
    // stb's writers: 24-bit and V4 bit-field BMP, RLE TGA; the tests' own P5 and P6.
    for (unsigned channels = 1; channels <= 4; ++channels) {
        test_picture p = varied_picture(13, 5, channels, channels + 10);
        bytes want;
        for (size_t i = 0; i < p.pixels.size(); i += channels) {
            unsigned alpha = channels % 2 == 0 ? p.pixels[i + channels - 1] : 255;
            // What blending onto black should give: adding 127 before the division rounds to the
            // nearest value, and alpha 255 gives the sample back. Below three channels the one
            // grey serves for red, green and blue.
            for (unsigned c = 0; c < 3; ++c)
                want.push_back(uint8_t((p.pixels[i + (channels < 3 ? 0 : c)] * alpha + 127) / 255));
        }
        struct named {
            const char* format;
            reader read;
        };
        for (const named& n : {named{"bmp", bmp_read}, named{"tga", tga_read}, {"pnm", pnm_read}}) {
            const char* format = n.format;
            reader read = n.read;
            bytes file = picture_file(p, format);
            // stb writes grey and alpha to BMP as grey alone.
            if (file.empty() || (channels == 2 && read == bmp_read)) continue;
            SCOPED_TRACE(std::string(format) + " of " + std::to_string(channels) + " channels");
            result r = read_with(read, file);
            ASSERT_TRUE(r.ok) << r.error;
            EXPECT_EQ(r.width, 13u);
            EXPECT_EQ(r.height, 5u);
            EXPECT_EQ(r.rgb, want);
        }
    }
}

// Files where every shorter prefix is a truncated picture: no optional padding or end mark.
TEST(readers, every_truncation_fails) {
    // Four pixels of three bytes fill a row of 12, so each of the 24 bytes belongs to a pixel.
    bmp_parts rows;
    rows.width = 4, rows.height = 2, rows.pixels = bytes(24, 7);
    bmp_parts indexed = rows;
    indexed.bits = 8, indexed.palette = stored_palette(3), indexed.pixels = bytes(8, 1);
    bmp_parts rle;
    rle.width = 4, rle.height = 3, rle.bits = 8, rle.compression = 1;
    rle.palette = stored_palette(4);
    // The top row gets three of its four pixels, so it is the end mark that finishes the picture,
    // and a cut before it must fail.
    rle.pixels = {1, 1, 0, 2, 1, 1, 2, 2, 0, 0, 0, 3, 3, 2, 1, 0, 0, 1};
    bmp_parts fields;
    fields.header = 108, fields.width = 1, fields.height = 1, fields.bits = 32;
    fields.compression = 3, fields.masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    fields.pixels = {1, 2, 3, 4};
    tga_parts plain;
    plain.width = 2, plain.pixels = {1, 2, 3, 4, 5, 6};
    tga_parts mapped;
    mapped.type = 1, mapped.bits = 8, mapped.map_length = 2, mapped.map_bits = 24;
    mapped.id = text("id"), mapped.map = {1, 2, 3, 4, 5, 6}, mapped.pixels = {1};
    tga_parts rle_tga;
    rle_tga.type = 10, rle_tga.width = 5, rle_tga.pixels = {0x82, 1, 2, 3, 0x01, 4, 5, 6, 7, 8, 9};
    struct whole {
        const char* name;
        reader read;
        bytes file;
    };
    // The plain formats end in a sample of one digit: a last sample of 70 cut to 7 would still
    // read as a whole picture.
    const whole files[] = {
        {"BMP 24 bits", bmp_read, bmp_file(rows)},
        {"BMP 8 bits", bmp_read, bmp_file(indexed)},
        {"BMP RLE8", bmp_read, bmp_file(rle)},
        {"BMP V4 bit fields", bmp_read, bmp_file(fields)},
        {"TGA 24 bits", tga_read, tga_file(plain)},
        {"TGA colour-mapped", tga_read, tga_file(mapped)},
        {"TGA RLE", tga_read, tga_file(rle_tga)},
        {"P6", pnm_read, text("P6 2 1 255\n") + bytes{1, 2, 3, 4, 5, 6}},
        {"P5 16 bits", pnm_read, text("P5 2 1 65535\n") + bytes{1, 2, 3, 4}},
        {"P4", pnm_read, text("P4 9 2\n") + bytes{1, 2, 3, 4}},
        {"P1", pnm_read, text("P1 2 2 0 1 1 0")},
        {"P2", pnm_read, text("P2 2 1 255 10 7")},
        {"P3", pnm_read, text("P3 1 1 255 10 20 7")},
    };
    for (const whole& w : files) {
        ASSERT_TRUE(read_with(w.read, w.file).ok) << w.name;
        for (size_t n = 0; n < w.file.size(); ++n) {
            SCOPED_TRACE(std::string(w.name) + " cut to " + std::to_string(n) + " bytes");
            // Each prefix is copied to a vector of its own, so the reader gets a buffer that ends
            // at the cut. n starts at 0, the empty file.
            EXPECT_FALSE(read_with(w.read, bytes(w.file.begin(), w.file.begin() + long(n))).ok);
        }
    }
}

struct bad_case {
    const char* name;
    reader read;
    bytes file;
    const char* error; // a part of the message
};

// Overwrites bytes from at on, which must lie inside the file; nothing is inserted. It reaches
// fields that the builders fill in themselves.
bytes patched(bytes file, size_t at, std::initializer_list<uint8_t> values) {
    for (uint8_t v : values) file[at++] = v;
    return file;
}

std::vector<bad_case> bad_cases() {
    std::vector<bad_case> cases;
    bmp_parts s;
    s.width = 2, s.height = 2, s.pixels = bottom_up_24;
    bytes good = bmp_file(s);
    auto bmp = [&](const char* name, const bmp_parts& parts, const char* error) {
        cases.push_back({name, bmp_read, bmp_file(parts), error});
    };
    bmp_parts t = s;
    t.width = 0;
    bmp("BMP of zero width", t, "has none");
    t = s, t.height = 0;
    bmp("BMP of zero height", t, "has none");
    t = s, t.width = 16385;
    bmp("BMP wider than the limit", t, "at most 16384 a side");
    // 67,108,864 pixels pass the size limits, so the error has to come from the missing data.
    t = s, t.width = 16384, t.height = 4096;
    bmp("BMP declaring more pixels than it holds", t, "truncated");
    t = s, t.width = -2;
    bmp("BMP of negative width", t, "damaged");
    // Offsets count from the start of the file: 10 is the pixel offset, 14 the header's length, 26
    // the planes, 28 the bits, 30 the compression. The low byte comes first, so one small value is
    // enough to change a field.
    cases.push_back({"BMP of 2 planes", bmp_read, patched(good, 26, {2}), "planes"});
    cases.push_back({"BMP of 7 bits", bmp_read, patched(good, 28, {7}), "7 bits"});
    cases.push_back({"BMP header of 41 bytes", bmp_read, patched(good, 14, {41}), "damaged"});
    cases.push_back({"BMP pixels inside the header", bmp_read, patched(good, 10, {20}), "inside"});
    cases.push_back({"BMP pixels past the end", bmp_read, patched(good, 10, {200}), "truncated"});
    cases.push_back({"BMP with JPEG inside", bmp_read, patched(good, 30, {4}), "compression 4"});
    t = s, t.compression = 3, t.masks = {1, 2, 4};
    bmp("BMP bit fields at 24 bits", t, "compression 3");
    t = s, t.compression = 2, t.bits = 8;
    bmp("BMP RLE4 at 8 bits", t, "compression 2");
    t = {}, t.width = 1, t.height = 1, t.bits = 8, t.pixels = {0, 0, 0, 0};
    bmp("BMP of 8 bits without a palette", t, "no colour table");
    // The other parts stay as set above. At 16 bits compression 3 would mean bit fields after a
    // 40-byte header; under one of 64 bytes it must be refused.
    t.header = 64, t.bits = 16, t.compression = 3;
    bmp("OS/2 2.x Huffman", t, "compression 3");

    bmp_parts rle;
    rle.width = 4, rle.height = 1, rle.bits = 8, rle.compression = 1;
    rle.palette = stored_palette(2);
    // rle is captured by reference, so the change to 4 bits further down takes effect in the calls
    // after it.
    auto bad_rle = [&](const char* name, bytes data, const char* error) {
        bmp_parts r = rle;
        r.pixels = data;
        bmp(name, r, error);
    };
    bad_rle("RLE8 run past the row", {5, 1, 0, 1}, "end of a row");
    bad_rle("RLE8 runs adding up past the row", {3, 1, 2, 1, 0, 1}, "end of a row");
    bad_rle("RLE8 absolute run past the row", {0, 5, 1, 1, 1, 1, 1, 0, 0, 1}, "end of a row");
    bad_rle("RLE8 delta past the row", {0, 2, 5, 0, 0, 1}, "outside");
    bad_rle("RLE8 delta past the last row", {0, 2, 0, 2, 0, 1}, "outside");
    // One end of line after the last row is let through; the second has no row to leave. The next
    // case shows that no pixel may follow the first.
    bad_rle("RLE8 end of line past the last row", {0, 0, 0, 0, 0, 1}, "last row");
    bad_rle("RLE8 run after the last row", {0, 0, 1, 1, 0, 1}, "end of a row");
    bad_rle("RLE8 ending mid-row", {2, 1}, "truncated");
    bad_rle("RLE8 absolute run cut short", {0, 4, 1, 1}, "truncated");
    bad_rle("RLE8 delta cut short", {0, 2}, "truncated");
    rle.bits = 4, rle.compression = 2;
    bad_rle("RLE4 run past the row", {5, 0x11, 0, 1}, "end of a row");
    bad_rle("RLE4 absolute run cut short", {0, 4, 0x11}, "truncated");

    auto tga = [&](const char* name, const tga_parts& parts, const char* error) {
        cases.push_back({name, tga_read, tga_file(parts), error});
    };
    tga_parts g;
    g.width = 2, g.pixels = {1, 2, 3, 4, 5, 6};
    tga_parts u = g;
    // map_length is 0, so the header declares no map. The start of a TGA file has no signature, so
    // a header that makes no sense is reported as not being a TGA at all.
    u.type = 1, u.bits = 8;
    tga("TGA colour-mapped without a map", u, "not a TGA");
    u = g, u.bits = 12;
    tga("TGA of 12 bits", u, "not a TGA");
    u = g, u.width = 0;
    tga("TGA of zero width", u, "not a TGA");
    u = g, u.type = 4;
    tga("TGA of type 4", u, "not a TGA");
    u = g, u.descriptor = 0x60;
    tga("TGA with interleaved rows", u, "not a TGA");
    u = g, u.width = 16385;
    tga("TGA wider than the limit", u, "at most 16384 a side");
    u = g, u.width = 8192, u.height = 8192;
    tga("TGA declaring more pixels than it holds", u, "truncated");
    // 1000 bytes of 0xFF are 250 packets of four bytes, each a run of 128: 32,000 pixels against
    // the 67,108,864 declared.
    u = g, u.type = 10, u.width = 8192, u.height = 8192, u.pixels = bytes(1000, 0xFF);
    tga("TGA RLE declaring more pixels than it can hold", u, "truncated");
    u = g, u.type = 10, u.width = 1, u.pixels = {0x81, 1, 2, 3};
    tga("TGA RLE run past the picture", u, "past the end");
    // One pixel and then three, into a picture of three. All nine bytes of the second packet are
    // there, so it is the count that fails.
    u = g, u.type = 10, u.width = 3, u.pixels = {0x00, 1, 2, 3, 0x02, 4, 5, 6, 7, 8, 9, 1, 2, 3};
    tga("TGA RLE raw packet past the picture", u, "past the end");
    u = g, u.type = 1, u.bits = 8, u.map_length = 200, u.map_bits = 24, u.map = {1, 2, 3};
    u.pixels = {};
    tga("TGA colour map past the end", u, "truncated");
    cases.push_back({"TGA id past the end", tga_read, patched(tga_file(g), 0, {200}), "truncated"});

    auto pnm = [&](const char* name, const std::string& header, bytes pixels, const char* error) {
        cases.push_back({name, pnm_read, text(header) + pixels, error});
    };
    pnm("PNM maxval 0", "P5 1 1 0\n", {0}, "damaged");
    pnm("PNM maxval 65536", "P5 1 1 65536\n", {0, 0}, "damaged");
    pnm("PNM sample above maxval", "P5 2 1 100\n", {100, 101}, "maximum");
    pnm("PNM 16-bit sample above maxval", "P6 1 1 1000\n", {0, 1, 0x03, 0xE9, 0, 0}, "maximum");
    pnm("PNM plain sample above maxval", "P2 1 1 255 256", {}, "damaged");
    pnm("PNM plain bit 2", "P1 2 1 0 2", {}, "damaged");
    pnm("PNM plain letter", "P2 1 1 255 x", {}, "damaged");
    pnm("PNM raw with no space after maxval", "P6 1 1 255", {}, "truncated");
    pnm("PNM raw with a letter after maxval", "P6 1 1 255x", {1, 2, 3}, "damaged");
    pnm("PNM of zero width", "P6 0 1 255\n", {}, "has none");
    // 16385 bits fill 2049 bytes, so the data is complete and the width alone is wrong.
    pnm("PNM wider than the limit", "P4 16385 1\n", bytes(2049), "at most 16384 a side");
    // Too large for 32 bits: it must be refused and not wrap round to some smaller width.
    pnm("PNM huge number", "P6 99999999999 1 255\n", {}, "damaged");
    pnm("PNM declaring more pixels than it holds", "P6 16384 4096 255\n", {1, 2, 3}, "truncated");
    pnm("PNM plain declaring more than it holds", "P1 16384 4096\n", {}, "truncated");
    pnm("PNM header cut short", "P6 1", {}, "truncated");
    pnm("PNM comment to the end", "P6 1 1 # a comment", {}, "truncated");
    pnm("PNM width not a number", "P6 a 1 255\n", {}, "damaged");
    return cases;
}

TEST(readers, bad_files_fail_cleanly) {
    for (const bad_case& c : bad_cases()) {
        SCOPED_TRACE(c.name);
        result r = read_with(c.read, c.file);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    }
}

TEST(readers, pixel_limit_is_the_callers) {
    // Twelve pixels: a limit of 12 lets the picture in and 11 doesn't, and the message names the
    // caller's number.
    bytes file = text("P5 4 3 255\n") + bytes(12, 9);
    EXPECT_TRUE(read_with(pnm_read, file, 12).ok);
    result r = read_with(pnm_read, file, 11);
    EXPECT_EQ(r.error, "the picture is 4x3 pixels; at most 16384 a side and 11 pixels are read");
}

TEST(readers, signatures_and_header_sizes) {
    bmp_parts b;
    b.width = 3, b.height = -5, b.pixels = bytes(60, 0);
    tga_parts t;
    t.width = 7, t.height = 2, t.pixels = bytes(42, 0);
    bytes bmp = bmp_file(b), tga = tga_file(t), pnm = text("P6\n# c\n9 4\n255\n");
    bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D',
                 'R',  0,   0,   0,   1,    0,    0,    0,    1, 8, 2, 0,  0,   0};
    bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
    unsigned w = 0, h = 0;
    EXPECT_TRUE(bmp_size(bmp.data(), bmp.size(), &w, &h));
    EXPECT_EQ(w * 100 + h, 305u);
    EXPECT_TRUE(tga_size(tga.data(), tga.size(), &w, &h));
    EXPECT_EQ(w * 100 + h, 702u);
    // The header alone: no pixels follow this one.
    EXPECT_TRUE(pnm_size(pnm.data(), pnm.size(), &w, &h));
    EXPECT_EQ(w * 100 + h, 904u);

    for (const bytes* other : {&png, &jpeg, &tga, &pnm}) {
        EXPECT_FALSE(bmp_signature(other->data(), other->size()));
        EXPECT_FALSE(bmp_size(other->data(), other->size(), &w, &h));
    }
    for (const bytes* other : {&png, &jpeg, &bmp, &tga}) {
        EXPECT_FALSE(pnm_signature(other->data(), other->size()));
        EXPECT_FALSE(pnm_size(other->data(), other->size(), &w, &h));
    }
    // TGA is tried last, by its header: the other formats' must not pass for one.
    for (const bytes* other : {&png, &jpeg, &bmp, &pnm}) {
        EXPECT_FALSE(tga_header_plausible(other->data(), other->size()));
        EXPECT_FALSE(tga_size(other->data(), other->size(), &w, &h));
    }
    // The first two bytes are enough to know a BMP, while a TGA needs its whole header of 18.
    EXPECT_TRUE(bmp_signature(bmp.data(), 2));
    EXPECT_TRUE(tga_header_plausible(tga.data(), 18));
    EXPECT_FALSE(tga_header_plausible(tga.data(), 17));
    // After the digit may come white space, a comment or the end of the data. The list below has a
    // letter there, digits outside 1 to 6, a lower-case p and no digit at all.
    const char* const magic[] = {"P1 ", "P4\n", "P6#", "P5"};
    for (const char* m : magic)
        EXPECT_TRUE(pnm_signature(reinterpret_cast<const uint8_t*>(m), strlen(m))) << m;
    const char* const not_magic[] = {"P7 ", "P0 ", "P6x", "p6 ", "P"};
    for (const char* m : not_magic)
        EXPECT_FALSE(pnm_signature(reinterpret_cast<const uint8_t*>(m), strlen(m))) << m;
    // No data at all: null with a length of 0 must be answered with false and not be read.
    EXPECT_FALSE(bmp_signature(nullptr, 0));
    EXPECT_FALSE(pnm_signature(nullptr, 0));
    EXPECT_FALSE(tga_header_plausible(nullptr, 0));
}

} // namespace
