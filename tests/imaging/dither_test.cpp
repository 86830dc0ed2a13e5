// Floyd-Steinberg to 5-6-5: the frames of noisy pictures under every path through the scaler
// and the frame's layout, pinned by their digests, so a faster dither gives the same bytes.
#include "testing.h"

#include "dither.h"

// Encodes generated noise through a table of sizes, fits, turns and dither modes, and compares a
// 64-bit digest of each frame with a stored one. One changed byte anywhere in a frame is enough to
// fail its row. The noise depends on a seed that goes up by one with each row, so a row's digest
// holds only at its place in the table: add new rows at the end.
static uint64_t digest(const std::vector<uint8_t>& bytes) {
    uint64_t h = 14695981039346656037ull; // FNV-1a
    for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
    return h;
}

// Noise with runs at black and white, so the diffusion is clamped at both ends.
static test_picture noisy(unsigned width, unsigned height, unsigned seed) {
    test_picture p = varied_picture(width, height, 3, seed);
    // Of every seventh byte, the first becomes 0, the next 255 and the third stays: bytes 0, 7 and
    // 14, then again from 21.
    for (size_t i = 0; i < p.pixels.size(); i += 7)
        p.pixels[i] = i / 7 % 3 == 0 ? 0 : i / 7 % 3 == 1 ? 255 : p.pixels[i];
    return p;
}

TEST(dither, frames_are_the_same_bytes_on_every_build) {
    struct row {
        const char* name;
        unsigned width, height;
        fit_mode fit;
        unsigned rotate;
        bool mirror;
        dither_mode dither;
        uint64_t expected;
    };
    // A 800x700 picture that covers the panel is already as wide as it, so 100 rows are cut and
    // nothing is scaled; 700x800 turned by 90 is the same case sideways.
    const row cases[] = {
        {"panel size", 800, 600, fit_contain, 0, false, dither_fs, 0x216019c47ec1b329ull},
        {"shrunk, across and down", 1031, 757, fit_contain, 0, false, dither_fs,
         0x72204e0b9e8a7f8aull},
        {"enlarged, bars either side", 301, 250, fit_contain, 0, false, dither_fs,
         0xbb93567e58119b09ull},
        {"cropped", 640, 640, fit_cover, 0, false, dither_fs, 0xbb30a90f08a7aa13ull},
        {"turned a quarter", 600, 800, fit_contain, 90, false, dither_fs, 0x19405d9b9ca61f24ull},
        {"upside down, mirrored", 800, 600, fit_contain, 180, true, dither_fs,
         0x47a5090e4a0098c9ull},
        {"turned three quarters, mirrored", 450, 700, fit_stretch, 270, true, dither_fs,
         0x72073b7c8e92de97ull},
        {"without dither", 800, 600, fit_contain, 0, false, dither_none, 0xc716ec706e8d5d70ull},
        {"without dither, shrunk", 1031, 757, fit_contain, 0, false, dither_none,
         0x4d26273b391aa9ebull},
        {"one pixel wide", 1, 600, fit_stretch, 0, false, dither_fs, 0xaf513db2b875e5f2ull},
        {"cropped at the panel's size", 800, 700, fit_cover, 0, false, dither_fs,
         0xff4dd6ee60128320ull},
        {"cropped at the panel's size, turned", 700, 800, fit_cover, 90, false, dither_fs,
         0xc312148428dd5e13ull},
    };
    unsigned seed = 1;
    for (const row& c : cases) {
        encode_options options;
        options.fit = c.fit;
        options.rotate = c.rotate;
        options.mirror = c.mirror;
        options.dither = c.dither;
        uint64_t got = digest(encoded(noisy(c.width, c.height, seed++), options));
        // The failure prints the digest it got in hex, in the form the table uses.
        EXPECT_EQ(got, c.expected) << c.name << std::hex << ": 0x" << got;
    }
}
