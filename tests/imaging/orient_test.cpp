// EXIF orientation: the reader of TIFF blocks, all eight values on an asymmetric picture, each
// container that carries the tag, and how a further turn adds to it.
#include "codecs.h"
#include "exif.h"
#include "image.h"
#include "testing.h"

TEST(frame_orientation, reads_the_tag_from_tiff_blocks) {
    for (bool big : {false, true})
        for (unsigned value = 1; value <= 8; ++value)
            EXPECT_EQ(
                exif_orientation(exif_block(value, big).data(), exif_block(value, big).size()),
                value)
                << value << (big ? " big-endian" : "");
    // The block comes in by value, so each case changes its own copy and six stays intact. Nothing
    // checks the end: the position and the bytes must lie within the block.
    auto with = [](std::vector<uint8_t> block, size_t at, std::vector<uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(), block.begin() + long(at));
        return block;
    };
    // In this little-endian block the directory's offset is at 4, its entry count at 8, and the
    // orientation entry is the second, at 22: tag, then type at 24, count at 26 and value at 30.
    // As a LONG the value still reads 6 because its low byte comes first.
    std::vector<uint8_t> six = exif_block(6);
    std::vector<uint8_t> prefixed = {'E', 'x', 'i', 'f', 0, 0};
    prefixed.insert(prefixed.end(), six.begin(), six.end());
    struct block_case {
        const char* name;
        std::vector<uint8_t> block;
        // Whatever cannot be read as a single value from 1 to 8 gives 1, the picture as stored. An
        // overstated entry count still gives 6, since the entry itself lies inside the block. The
        // cut at 30 leaves tag, type and count but drops the value.
        unsigned expected;
    } cases[] = {
        {"after EXIF's name", prefixed, 6},
        {"as a LONG", with(six, 24, {4, 0}), 6},
        {"out of range", with(six, 30, {9, 0}), 1},
        {"zero", with(six, 30, {0, 0}), 1},
        {"two values", with(six, 26, {2, 0}), 1},
        {"no such tag", with(six, 22, {0x13, 0x01}), 1},
        {"not TIFF", with(six, 2, {43, 0}), 1},
        {"mixed byte order", with(six, 0, {'I', 'M'}), 1},
        {"directory past the end", with(six, 4, {0xF0, 0xFF, 0xFF, 0xFF}), 1},
        {"directory inside the header", with(six, 4, {4, 0, 0, 0}), 1},
        {"more entries than the block holds", with(six, 8, {0xFF, 0xFF}), 6},
        {"cut before the tag", std::vector<uint8_t>(six.begin(), six.begin() + 30), 1},
        {"empty", {}, 1},
    };
    for (const block_case& c : cases)
        EXPECT_EQ(exif_orientation(c.block.data(), c.block.size()), c.expected) << c.name;
}

// The cells as shown, row by row: 0 to 5 for A to F of the stored picture.
static std::vector<unsigned> shown_cells(const std::vector<uint8_t>& file, unsigned rotate,
                                         bool orient, std::string* format = nullptr) {
    // The first pass, with an empty sink, is only for the format and the orientation, which decide
    // the panel's shape before anything is encoded.
    byte_source source = source_from_memory(file.data(), file.size());
    image_info info;
    std::string error;
    EXPECT_TRUE(image_read(&source, image_max_pixels, image_sink{}, &info, &error)) << error;
    if (format) *format = info.format;
    encode_options options;
    options.dither = dither_none;
    options.fit = fit_stretch;
    options.rotate = rotate;
    options.orient = orient;
    // Upright 24x16 or sideways 16x24, one frame pixel per picture pixel.
    std::vector<uint8_t> probe(frame_size(options.panel));
    // Called for the combined turn of tag and caller, which tells whether the result lies
    // sideways. Value 1 stands in when the tag is to be ignored.
    orientation_apply(orient ? info.orientation : 1, rotate, &options);
    bool sideways = options.rotate % 180 != 0;
    options.panel = sideways ? panel_size{16, 24} : panel_size{24, 16};
    // Put back to the caller's turn, because image_encode reads the tag from the file again and
    // would otherwise count its turn twice.
    options.rotate = rotate;
    std::vector<uint8_t> frame(frame_size(options.panel));
    // The second pass starts from a new source at the first byte.
    source = source_from_memory(file.data(), file.size());
    EXPECT_TRUE(image_encode(&source, image_max_pixels, options, frame.data(), &info, &error))
        << error;
    std::vector<unsigned> out;
    // Samples the middle of each 8x8 cell, away from edges that lossy coding may blur. A 24x16
    // panel gives x at 4, 12, 20 and y at 4, 12, so two rows of three; a sideways one gives three
    // rows of two.
    for (unsigned y = 4; y < options.panel.height; y += 8)
        for (unsigned x = 4; x < options.panel.width; x += 8) {
            std::vector<unsigned> c = shown_rgb(frame, options.panel, x, y);
            // 99 matches no cell, so an unrecognised colour shows up as a wrong entry in the list.
            unsigned found = 99;
            for (unsigned k = 0; k < 6; ++k) {
                int d = 0;
                for (int i = 0; i < 3; ++i) d += abs(int(c[size_t(i)]) - cell_colours[k][i]);
                // The tolerance is a sum over three channels and leaves room for 5-6-5 rounding
                // and JPEG or WebP loss. If two colours were to match, the later would win;
                // colours at least 120 apart in this sum cannot both do so.
                if (d < 60) found = k;
            }
            out.push_back(found);
        }
    return out;
}

// ABC over DEF as each value shows it.
static const std::vector<unsigned> upright[9] = {
    {},
    {0, 1, 2, 3, 4, 5},
    {2, 1, 0, 5, 4, 3},
    {5, 4, 3, 2, 1, 0},
    {3, 4, 5, 0, 1, 2},
    {0, 3, 1, 4, 2, 5}, // AD / BE / CF
    {3, 0, 4, 1, 5, 2}, // DA / EB / FC
    {5, 2, 4, 1, 3, 0}, // FC / EB / DA
    {2, 5, 1, 4, 0, 3}, // CF / BE / AD
};

TEST(frame_orientation, each_of_the_eight_values_shows_the_picture_upright) {
    for (unsigned value = 1; value <= 8; ++value) {
        SCOPED_TRACE(value);
        png_options options;
        // Even values are written big-endian and odd ones little-endian, so both byte orders pass
        // through the whole decode.
        options.exif = exif_block(value, value % 2 == 0);
        std::vector<uint8_t> file = png_file(cells(), options);
        EXPECT_EQ(shown_cells(file, 0, true), upright[value]);
        // --no-orient: as stored.
        EXPECT_EQ(shown_cells(file, 0, false), upright[1]);
    }
}

TEST(frame_orientation, rotate_turns_after_the_tag) {
    png_options options;
    options.exif = exif_block(6);
    std::vector<uint8_t> file = png_file(cells(), options);
    // 90 for the tag and 90 more: turned 180; 270 more: upright as stored.
    EXPECT_EQ(shown_cells(file, 90, true), upright[3]);
    EXPECT_EQ(shown_cells(file, 270, true), upright[1]);
    // Mirrored by the tag, then turned: the mirror comes first.
    options.exif = exif_block(2);
    // The tag turns ABC over DEF into CBA over FED, and half a turn then gives DEF over ABC, the
    // arrangement listed for value 4.
    EXPECT_EQ(shown_cells(png_file(cells(), options), 180, true), upright[4]);
}

TEST(frame_orientation, every_container_carries_the_tag) {
    struct container {
        const char* format;
        std::vector<uint8_t> file;
        // The cases use values from 5 to 8, which all swap width and height. A container whose tag
        // was lost would show the cells in stored order and fail.
        unsigned value;
    };
    jpeg_options jpeg;
    // High quality keeps the decoded cell colours within the tolerance of shown_cells.
    jpeg.quality = 95;
    jpeg.exif = exif_block(6, true);
    png_options png;
    png.exif = exif_block(7);
    test_picture rgba = cells();
    container cases[] = {
        {"JPEG", jpeg_file(cells(), jpeg), 6},
        {"PNG", png_file(cells(), png), 7},
        {"WebP", webp_file(cells(), true, exif_block(8)), 8},
        {"WebP", webp_file(cells(), false, exif_block(5, true)), 5},
    };
    for (const container& c : cases) {
        SCOPED_TRACE(c.format);
        std::string format;
        EXPECT_EQ(shown_cells(c.file, 0, true, &format), upright[c.value]);
        EXPECT_EQ(format, c.format);
    }
}
