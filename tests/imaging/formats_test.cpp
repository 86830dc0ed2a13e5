// Each format through its library: the pixels that library gives, every depth and kind it has,
// JPEG at a smaller scale, and broken or hostile files refused.
#include "codecs.h"
#include "image.h"
#include "testing.h"

#include <math.h>

#include <algorithm>

// An undecoded picture gives an empty vector instead of a read through a null pointer, so a
// comparison with real pixels fails. The copy assumes packed rows of three bytes a pixel, and
// widening the first factor to size_t keeps the product out of 32-bit arithmetic.
static std::vector<uint8_t> pixels_of(const rgb_image& picture) {
    if (!picture.rgb) return {};
    return std::vector<uint8_t>(picture.rgb.get(),
                                picture.rgb.get() + size_t{picture.width} * picture.height * 3);
}

static jpeg_options coded(int quality, bool progressive, bool arithmetic = false) {
    jpeg_options options;
    options.quality = quality;
    options.progressive = progressive;
    options.arithmetic = arithmetic;
    return options;
}

// The decode fails, with a reason.
static std::string refusal(const std::vector<uint8_t>& file) {
    // EXPECT is needed here: Googletest's ASSERT macros return without a value, and this function
    // has to hand the error back so that callers can search its wording.
    rgb_image picture;
    std::string error;
    EXPECT_FALSE(image_decode(file.data(), file.size(), image_max_pixels, &picture, &error));
    EXPECT_FALSE(error.empty());
    return error;
}

// The size is clamped to the file's length, so asking for more than there is gives an unchanged
// copy.
static std::vector<uint8_t> cut(const std::vector<uint8_t>& file, size_t size) {
    return std::vector<uint8_t>(file.begin(), file.begin() + long(std::min(size, file.size())));
}

// Expected pixels come from a library decode of the same bytes rather than from the source
// picture, since JPEG is lossy and the source would not match exactly.
TEST(frame_formats, jpeg_as_libjpeg_decodes_it) {
    struct jpeg_case {
        const char* name;
        unsigned channels;
        jpeg_options options;
    } cases[] = {
        {"baseline", 3, {}},
        {"grey", 1, {}},
        {"progressive", 3, coded(90, true)},
        {"arithmetic", 3, coded(90, false, true)},
        {"progressive arithmetic", 3, coded(75, true, true)},
    };
    for (const jpeg_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Neither side is a multiple of 8, so the last blocks lie partly outside the picture: 45
        // is five blocks and 5 pixels, 29 is three blocks and 5.
        std::vector<uint8_t> file = jpeg_file(varied_picture(45, 29, c.channels, 3), c.options);
        unsigned w = 0, h = 0;
        std::vector<uint8_t> theirs = jpeg_pixels(file, &w, &h);
        rgb_image ours = decoded(file);
        ASSERT_EQ(ours.width, 45u);
        ASSERT_EQ(ours.height, 29u);
        EXPECT_EQ(pixels_of(ours), theirs);
    }
}

TEST(frame_formats, jpeg_cmyk_plain_and_adobe_inverted) {
    test_picture inks = varied_picture(24, 16, 4, 9);
    for (bool adobe : {false, true}) {
        SCOPED_TRACE(adobe ? "Adobe" : "plain");
        jpeg_options options;
        options.cmyk = true;
        options.adobe = adobe;
        std::vector<uint8_t> file = jpeg_file(inks, options);
        unsigned w = 0, h = 0;
        std::vector<uint8_t> cmyk = jpeg_pixels(file, &w, &h, 8, true), expected;
        // Adobe files store ink inverted, so their samples are already light; plain samples are
        // subtracted from 255 first. Each colour is then ink times black over 255, and the added
        // 127 rounds to nearest: 100 * 130 = 13000 gives 51, where plain division would give 50.
        for (size_t i = 0; i < cmyk.size(); i += 4) {
            unsigned k = adobe ? cmyk[i + 3] : 255u - cmyk[i + 3];
            for (int c = 0; c < 3; ++c) {
                unsigned ink = adobe ? cmyk[i + c] : 255u - cmyk[i + c];
                expected.push_back(uint8_t((ink * k + 127) / 255));
            }
        }
        EXPECT_EQ(pixels_of(decoded(file)), expected);
    }
}

// The offset of the first marker `code`, or 0.
static size_t marker_at(const std::vector<uint8_t>& file, uint8_t code) {
    // The search starts behind the two-byte start marker, which is why 0 is free to mean "not
    // found". It compares raw byte pairs and does not step over segments by their length, so
    // callers depend on the pair not turning up earlier inside some payload.
    for (size_t i = 2; i + 1 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == code) return i;
    return 0;
}

TEST(frame_formats, jpeg_warnings_that_lose_nothing_pass_others_fail) {
    std::vector<uint8_t> file = jpeg_file(varied_picture(40, 40, 3, 4), {});
    std::vector<uint8_t> whole = pixels_of(decoded(file));
    // No end marker after the last scanline.
    EXPECT_EQ(pixels_of(decoded(cut(file, file.size() - 2))), whole);
    // Stray bytes before a marker.
    std::vector<uint8_t> stray = file;
    // The bytes go in directly before the table's 0xFF, between two segments. None of them is
    // 0xFF, so they cannot be taken for a marker themselves.
    size_t dqt = marker_at(stray, 0xDB);
    ASSERT_NE(dqt, 0u);
    stray.insert(stray.begin() + long(dqt), {0x12, 0x34, 0x56});
    EXPECT_EQ(pixels_of(decoded(stray)), whole);
    // Entropy-coded data with a marker in its middle: pixels would be made up.
    std::vector<uint8_t> corrupt = file;
    size_t sos = marker_at(corrupt, 0xDA);
    // The scan header of a three-component file takes 14 bytes with its marker, so offset 40 lies
    // 26 bytes into the coded data. The pair written there, FF D3, is a restart marker.
    corrupt[sos + 40] = 0xFF;
    corrupt[sos + 41] = 0xD0 + 3;
    refusal(corrupt);
    // 12-bit samples, which this libjpeg-turbo has no decoder for.
    std::vector<uint8_t> twelve = file;
    size_t sof = marker_at(twelve, 0xC0);
    ASSERT_NE(sof, 0u);
    // After the frame marker come two length bytes and then the sample precision, hence offset 4.
    twelve[sof + 4] = 12;
    EXPECT_NE(refusal(twelve).find("12-bit JPEG is not read"), std::string::npos);
}

// Smooth light, hard edges and some grain, as a photo has.
static test_picture photo(unsigned width, unsigned height) {
    test_picture p = varied_picture(width, height, 3, 11);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            // The pixel still holds varied_picture's bytes here. They are read as grain before
            // being overwritten: (c - 128) / 16 adds between -8 and just under 8.
            uint8_t* c = &p.pixels[3 * (size_t{y} * width + x)];
            double u = double(x) / width, v = double(y) / height;
            // Integer division cuts the picture into tiles of 97x61, and the sum of a tile's
            // column and row picks every third diagonal. Tile (0,0) is a block, (1,0) is not, and
            // (1,2) is again, as 1 + 2 = 3.
            bool block = (x / 97 + y / 61) % 3 == 0;
            double r = block ? 220 : 40 + 150 * u, g = 60 + 120 * v, b = block ? 30 : 200 - 90 * u;
            // Converting a double outside the range of uint8_t is undefined, so the clamp has to
            // stay if the amplitudes are raised; the present terms reach from about 12 to 228.
            c[0] = uint8_t(std::clamp(r + (c[0] - 128) / 16.0, 0.0, 255.0));
            c[1] = uint8_t(std::clamp(g + 40 * sin(x / 13.0) + (c[1] - 128) / 16.0, 0.0, 255.0));
            c[2] = uint8_t(std::clamp(b + (c[2] - 128) / 16.0, 0.0, 255.0));
        }
    return p;
}

TEST(frame_formats, jpeg_decoded_smaller_is_close_to_scaling_the_whole_decode) {
    // The expected decode is the smallest eighth that is not below the scale needed. For 2000x1500
    // the scale is 0.4, or 3.2 eighths, so 4/8 and a width of 1000. For 900x700 it is 0.857, or
    // 6.86 eighths, so 7/8, and 787.5 rounds up to 788. The width is counted before any turn:
    // 1500x2000 turned by 90 is decoded 750 wide.
    struct scale_case {
        unsigned width, height;
        fit_mode fit;
        unsigned rotate, scaled_width; // the decode's width: M/8 of the picture
    } cases[] = {
        {2000, 1500, fit_contain, 0, 1000}, // needs 0.4: 4/8
        {1600, 1200, fit_contain, 0, 800},  // needs 0.5 exactly
        {2400, 1000, fit_cover, 0, 1500},   // the height decides: 0.6, so 5/8
        {1500, 2000, fit_contain, 90, 750}, // turned, then 0.4 as the first
        {900, 700, fit_contain, 0, 788},    // 0.857: 7/8
    };
    for (const scale_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " fit " << c.fit);
        std::vector<uint8_t> file = jpeg_file(photo(c.width, c.height), {});
        encode_options options;
        options.fit = c.fit;
        options.rotate = c.rotate;
        // Without dithering the two frames differ only through the way they were scaled.
        options.dither = dither_none;
        std::vector<uint8_t> scaled(frame_size(options.panel)), whole(scaled.size());
        byte_source source = source_from_memory(file.data(), file.size());
        image_info info;
        std::string error;
        ASSERT_TRUE(image_encode(&source, image_max_pixels, options, scaled.data(), &info, &error))
            << error;
        EXPECT_EQ(info.scaled_width, c.scaled_width);
        // The reference path decodes at full size and leaves all the scaling to frame_encode,
        // under the same options, so panel, fit and turn agree with the first frame.
        rgb_image full = decoded(file);
        frame_encode(full.rgb.get(), full.width, full.height, options, whole.data());
        // In 5-6-5 levels, averaged over the frame.
        double sum = 0;
        for (size_t i = 0; i < scaled.size() / 2; ++i) {
            // Each pixel is two bytes, low byte first, with red in the top five bits, green in the
            // next six and blue in the last five. Bytes 1F F8 make 0xF81F: red 31, green 0, blue
            // 31.
            unsigned a = scaled[2 * i] | scaled[2 * i + 1] << 8;
            unsigned b = whole[2 * i] | whole[2 * i + 1] << 8;
            sum += abs(int(a >> 11) - int(b >> 11)) + abs(int(a >> 5 & 63) - int(b >> 5 & 63)) +
                   abs(int(a & 31) - int(b & 31));
        }
        // Half the byte count is the number of pixels, and three channels each make the divisor,
        // so the bound is an average of less than one level per channel. Single pixels, at hard
        // edges for instance, may differ by more.
        EXPECT_LT(sum / (scaled.size() / 2 * 3), 1.0);
    }
}

TEST(frame_formats, png_of_every_kind_as_libspng_decodes_it) {
    struct png_case {
        int colour_type, depth;
        bool interlaced = false, transparent = false;
    } cases[] = {
        {0, 1},
        {0, 2},
        {0, 4},
        {0, 8},
        {0, 16},
        {2, 8},
        {2, 16},
        {3, 1},
        {3, 2},
        {3, 4},
        {3, 8},
        {4, 8},
        {4, 16},
        {6, 8},
        {6, 16},
        {0, 8, false, true},
        {2, 16, false, true},
        {3, 4, false, true},
        {2, 8, true},
        {3, 2, true, true},
        {6, 16, true},
        {0, 1, true},
    };
    // Indexed by PNG colour type. Types 1 and 5 do not exist, so their entries are 0 and no case
    // may use them.
    const unsigned channels[7] = {1, 0, 3, 1, 2, 0, 4};
    for (const png_case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "type " << c.colour_type << ", " << c.depth << " bits"
                     << (c.interlaced ? ", interlaced" : "") << (c.transparent ? ", tRNS" : ""));
        // The width of 37 is no multiple of 8, so at depths below 8 each row ends in a partly used
        // byte: at 1 bit, 37 pixels take five bytes with 3 bits spare.
        test_picture p = varied_picture(37, 23, channels[c.colour_type], unsigned(c.depth));
        std::vector<uint8_t> palette;
        if (c.colour_type == 3) {
            // Indices are reduced to the number of palette entries so that none points past the
            // palette. At 2 bits there are 4 entries, made from a picture 4 pixels wide and 1
            // high, which is 12 bytes of RGB.
            for (uint8_t& v : p.pixels) v = uint8_t(v % (1u << c.depth));
            palette = varied_picture(1u << c.depth, 1, 3, 5).pixels;
        }
        png_options options;
        options.colour_type = c.colour_type;
        options.bit_depth = c.depth;
        options.interlaced = c.interlaced;
        options.transparent = c.transparent;
        std::vector<uint8_t> file = png_file(p, options, palette);
        ASSERT_FALSE(file.empty());
        unsigned w = 0, h = 0;
        std::vector<uint8_t> theirs = on_black(png_rgba(file, &w, &h));
        // Without this check a failed reference decode could pass unnoticed, because pixels_of
        // also gives an empty vector for a picture that was not decoded.
        ASSERT_FALSE(theirs.empty());
        EXPECT_EQ(pixels_of(decoded(file)), theirs);
    }
}

TEST(frame_formats, png_chunks_in_any_number) {
    std::vector<uint8_t> png = png_file(varied_picture(40, 30, 3, 6), {});
    std::vector<uint8_t> pixels = pixels_of(decoded(png));
    // The explicit length carries the string past the NUL that separates keyword from text; built
    // from the pointer alone it would end after "Comment".
    const std::string comment("Comment\0a note", 15);
    struct chunk_case {
        const char* name;
        std::vector<uint8_t> file;
    } cases[] = {
        {"5000 text chunks",
         png_with_chunks(png, "tEXt", std::vector<uint8_t>(comment.begin(), comment.end()), 5000)},
        {"5000 chunks of no kind the library knows", png_with_chunks(png, "quRl", {1, 2, 3}, 5000)},
        {"the image data in chunks of one byte", png_with_chunks(png, "IDAT", {0}, 0)},
        {"a text chunk larger than any other chunk may be",
         png_with_chunks(png, "zTXt", std::vector<uint8_t>(size_t{20} << 20, 'a'), 1)},
        {"two colour profiles, which the library would refuse",
         png_with_chunks(png, "iCCP", std::vector<uint8_t>(3000, 'p'), 2)},
        {"an EXIF block larger than any kept",
         png_with_chunks(png, "eXIf", std::vector<uint8_t>(size_t{300} << 10, 'x'), 1)},
    };
    for (const chunk_case& c : cases) {
        SCOPED_TRACE(c.name);
        // This shows that the chunks really went in. The smallest insertion by payload, two
        // profiles of 3000 bytes, adds 6024 bytes with 12 of framing for each chunk.
        EXPECT_GT(c.file.size(), png.size() + 3000);
        EXPECT_EQ(pixels_of(decoded(c.file)), pixels);
    }
    // Passed over, each is still checked.
    std::vector<uint8_t> corrupt =
        png_with_chunks(png, "tEXt", std::vector<uint8_t>(comment.begin(), comment.end()), 1);
    // The signature and IHDR take 33 bytes, and length and type another 8, so this is the third
    // byte of the text chunk's data. Flipping one bit turns the "m" of "Comment" into "l" while
    // the stored CRC stays as it was.
    corrupt[33 + 8 + 2] ^= 1;
    EXPECT_NE(refusal(corrupt).find("the CRC of a chunk tEXt does not match"), std::string::npos);
}

TEST(frame_formats, webp_as_libwebp_decodes_it) {
    // Small, and large enough to go to the decoder in several parts, each part's rows handed on.
    for (unsigned side : {21u, 500u})
        for (unsigned channels : {3u, 4u})
            for (bool lossless : {true, false}) {
                // The two sides give pictures of 33x21 and 785x500. Lossy files are compared with
                // libwebp's own decode too, so the loss in encoding does not count.
                std::vector<uint8_t> file =
                    webp_file(varied_picture(side * 11 / 7, side, channels, 2), lossless);
                SCOPED_TRACE(testing::Message() << file.size() << " bytes, " << channels
                                                << " channels" << (lossless ? ", lossless" : ""));
                unsigned w = 0, h = 0;
                EXPECT_EQ(pixels_of(decoded(file)), on_black(webp_rgba(file, &w, &h)));
            }
    // An animation: its first frame.
    test_picture first = varied_picture(20, 12, 4, 7), second = varied_picture(20, 12, 4, 8);
    rgb_image animated = decoded(webp_animation(first, second));
    EXPECT_EQ(pixels_of(animated), on_black(first.pixels));
    // A first frame smaller than its canvas, without alpha: on black, wherever it lies.
    test_picture small = varied_picture(20, 12, 3, 9);
    // Lossless, so that the expected canvas can be built from the source pixels themselves.
    std::vector<uint8_t> still = webp_file(small, true);
    // Position of the frame, then size of the canvas. The first canvas is only taller than the
    // 20x12 frame, the second only wider, and the third surrounds it on all sides. WebP stores
    // frame offsets halved, so x and y must be even.
    struct inset_case {
        unsigned x, y, width, height;
    } insets[] = {{0, 0, 20, 30}, {0, 0, 26, 12}, {4, 6, 30, 20}};
    for (const inset_case& c : insets) {
        SCOPED_TRACE(testing::Message()
                     << c.width << "x" << c.height << " at " << c.x << "," << c.y);
        rgb_image inset = decoded(webp_inset_frame(still, c.x, c.y, c.width, c.height));
        std::vector<uint8_t> expected(size_t{c.width} * c.height * 3, 0);
        // Rows are copied one at a time because canvas and frame differ in width. In the third
        // case the first row starts at (6 * 30 + 4) * 3 = 552.
        for (unsigned y = 0; y < small.height; ++y)
            memcpy(&expected[(size_t{c.y + y} * c.width + c.x) * 3], &small.pixels[y * 20 * 3],
                   20 * 3);
        EXPECT_EQ(inset.width, c.width);
        EXPECT_EQ(pixels_of(inset), expected);
    }
}

TEST(frame_formats, gif_first_frame_as_giflib_reads_it) {
    test_picture indices = varied_picture(30, 19, 1, 6);
    // The palette has 16 colours, so larger indices would have none.
    for (uint8_t& v : indices.pixels) v %= 16;
    std::vector<uint8_t> palette = varied_picture(16, 1, 3, 3).pixels;
    // The options are, in order, the transparent index (-1 for none), interlacing, the trailer,
    // the frame's position and the screen's size. In the last case a 30x19 frame at 10,10 on a
    // 32x24 screen reaches 8 columns and 5 rows past the edge.
    struct gif_case {
        const char* name;
        gif_options options;
    } cases[] = {
        {"plain", {}},
        {"transparent", {5}},
        {"interlaced", {-1, true}},
        {"no trailer", {-1, false, false}},
        {"on a larger screen", {3, false, true, 7, 4, 50, 30}},
        {"off the screen's edge", {-1, false, true, 10, 10, 32, 24}},
    };
    for (const gif_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> file = gif_file(indices, palette, c.options);
        unsigned w = 0, h = 0;
        std::vector<uint8_t> theirs = gif_rgb(file, &w, &h);
        // The reference for a file without its trailer comes from the same picture written
        // complete, which also sets w and h again.
        if (!c.options.trailer) theirs = gif_rgb(gif_file(indices, palette, {}), &w, &h);
        rgb_image ours = decoded(file);
        EXPECT_EQ(ours.width, w);
        EXPECT_EQ(pixels_of(ours), theirs);
    }
}

TEST(frame_formats, truncated_pictures_of_every_format_fail) {
    // How much may be missing at the end with every pixel in: JPEG's end marker, PNG's end
    // chunk, GIF's trailer.
    const struct {
        const char* name;
        // Bytes that can go from the end without losing a pixel. PNG's 12 are an end chunk with no
        // data: length, type and CRC at 4 bytes each. With 0, losing even the last byte has to be
        // an error.
        size_t whole_tail;
    } tails[] = {
        {"baseline JPEG", 2},
        {"progressive JPEG", 0},
        {"PNG", 12},
        {"interlaced PNG", 12},
        {"GIF", 1},
        {"interlaced GIF", 1},
        {"lossless WebP", 0},
        {"lossy WebP", 0},
        {"lossy WebP with alpha", 0},
        {"animated WebP", 0},
    };
    std::vector<named_picture> pictures = library_pictures(64, 48, 12);
    // The table is matched to the pictures by position, so the count is checked before indexing
    // and the name on each round; a picture added to library_pictures needs an entry here at the
    // same place.
    ASSERT_EQ(pictures.size(), std::size(tails));
    for (size_t i = 0; i < pictures.size(); ++i) {
        const named_picture& c = pictures[i];
        SCOPED_TRACE(c.name);
        ASSERT_STREQ(c.name, tails[i].name);
        size_t size = c.file.size();
        // Keeps every length below a real cut: with 100 bytes or fewer, the fixed 40 would no
        // longer be a small part of the file.
        ASSERT_GT(size, 100u);
        decoded(c.file);
        // The last length removes one byte more than the tail allows. A PNG loses 13 bytes, its
        // end chunk and the final CRC byte of the chunk before it.
        for (size_t keep : {size_t{10}, size_t{40}, size / 3, size / 2, size * 9 / 10,
                            size - tails[i].whole_tail - 1}) {
            SCOPED_TRACE(keep);
            refusal(cut(c.file, keep));
        }
    }
}

TEST(frame_formats, hostile_pictures_fail_fast) {
    std::vector<uint8_t> small = jpeg_file(varied_picture(64, 64, 3, 1), {});
    // Declares 8000x8000 and holds 64x64: fails at the first row its data cannot give.
    std::vector<uint8_t> claims = small;
    size_t sof = marker_at(claims, 0xC0);
    // Height and then width follow the precision byte, high byte first: 8000 is 0x1F40, stored as
    // 1F 40.
    claims[sof + 5] = 8000 >> 8, claims[sof + 6] = 8000 & 255;
    claims[sof + 7] = 8000 >> 8, claims[sof + 8] = 8000 & 255;
    refusal(claims);
    // Far more scans than any encoder writes, each a valid part of the progression.
    jpeg_options many;
    many.scans = 1;
    EXPECT_NE(refusal(jpeg_file(varied_picture(64, 64, 3, 1), many)).find("scans"),
              std::string::npos);
    // One scan of a progressive file, repeated.
    std::vector<uint8_t> progressive = jpeg_file(varied_picture(64, 64, 3, 1), coded(90, true));
    // The last two bytes are the end marker. It is left out of the copy below so that the repeated
    // scans come before it, and is put back after them.
    size_t first = marker_at(progressive, 0xDA), eoi = progressive.size() - 2, next = 0;
    // Starts behind the first scan's own marker and stops at the following one. The slice from
    // first to next thus holds one scan with whatever tables come after it.
    for (size_t i = first + 2; i + 1 < eoi && !next; ++i)
        if (progressive[i] == 0xFF && progressive[i + 1] == 0xDA) next = i;
    ASSERT_NE(next, 0u);
    std::vector<uint8_t> repeated(progressive.begin(), progressive.begin() + long(eoi));
    // The slice is taken from the untouched file, not from the vector being extended, whose
    // iterators an insertion may invalidate.
    for (int k = 0; k < 300; ++k)
        repeated.insert(repeated.end(), progressive.begin() + long(first),
                        progressive.begin() + long(next));
    repeated.insert(repeated.end(), {0xFF, 0xD9});
    refusal(repeated);
    // A PNG chunk that claims 2 GiB, and one that asks for more than the chunk limit.
    std::vector<uint8_t> png = png_file(varied_picture(16, 16, 3, 1), {});
    std::vector<uint8_t> huge(png.begin(), png.begin() + 33);
    // The length 0x7FFFFFF0 is just under the largest that PNG permits, 2^31 - 1, so it is not
    // malformed as a number. Only three bytes of text follow before the rest of the file.
    huge.insert(huge.end(), {0x7F, 0xFF, 0xFF, 0xF0, 't', 'E', 'X', 't', 'a', 0, 'b'});
    huge.insert(huge.end(), png.begin() + 33, png.end());
    refusal(huge);
    // A PNG declaring 8000x8000 with 16x16 of image data.
    png_options options;
    std::vector<uint8_t> tall = png_file(varied_picture(16, 16, 3, 1), options);
    // IHDR's width and height; the CRC then no longer matches, which is also refused: the
    // CRC is mended so that the size is what is tested.
    for (int at : {16, 20}) tall[at + 2] = 8000 >> 8, tall[at + 3] = 8000 & 255;
    // A chunk's CRC covers type and data but not the length: here bytes 12 to 28, four of type and
    // 13 of header. The stored value follows at 29.
    uint32_t crc = 0xFFFFFFFF;
    for (int i = 12; i < 29; ++i) {
        crc ^= tall[size_t(i)];
        // The bracket is all ones when the low bit is set and zero otherwise, so the polynomial is
        // applied without a branch.
        for (int k = 0; k < 8; ++k) crc = crc >> 1 ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    crc = ~crc;
    // PNG stores the CRC high byte first, so the shifts run 24, 16, 8, 0.
    for (int i = 0; i < 4; ++i) tall[29 + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
    refusal(tall);
    // A GIF frame declaring 8000x8000 on a screen as large, with a few rows of data.
    test_picture indices = varied_picture(64, 64, 1, 1);
    // Only four palette entries are written, so indices stay from 0 to 3.
    for (uint8_t& v : indices.pixels) v %= 4;
    std::vector<uint8_t> gif = gif_file(indices, varied_picture(4, 1, 3, 1).pixels, {});
    // The screen's width and height follow the six-byte signature, and GIF stores the low byte
    // first: 40 1F, the reverse of the JPEG and PNG fields above.
    for (size_t at : {size_t{6}, size_t{8}}) gif[at] = 8000 & 255, gif[at + 1] = 8000 >> 8;
    // Signature and screen descriptor take 13 bytes and the palette 12, then comes the comma that
    // opens an image, so the fields start at 26. The assertion below fails if anything, such as an
    // extension block, stands in between. Left and top take four bytes, putting width at 4 and
    // height at 6.
    size_t descriptor = 13 + 4 * 3 + 1;
    ASSERT_EQ(gif[descriptor - 1], ',');
    for (size_t at : {descriptor + 4, descriptor + 6})
        gif[at] = 8000 & 255, gif[at + 1] = 8000 >> 8;
    refusal(gif);
}
