// The drawing library: the frame it makes, that a redrawn box changes only its rows, text,
// fonts, meters and pictures.
#include "draw.h"
#include "text.h"

#include <gtest/gtest.h>
#include <quorl.h>

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Both fonts must be installed at exactly these paths; the fontconfig test also compares the
// resolved file with the bold one.
const std::string sans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// The names are fixed, so a later run writes over the files of an earlier one.
std::string temp_path(const std::string& name) {
    return testing::TempDir() + "quorl_dash_draw_" + name;
}

// view_size gives the canvas the shape that canvas_frame expects for this rotation; a canvas made
// for another turn may be refused. EXPECT is used because gtest's ASSERT macros cannot return from
// a function that gives a value.
draw_canvas open_view(unsigned rotation) {
    int width = 0, height = 0;
    view_size(rotation, &width, &height);
    draw_canvas canvas;
    std::string error;
    EXPECT_TRUE(canvas_open(&canvas, width, height, &error)) << error;
    return canvas;
}

std::vector<uint8_t> frame_of(draw_canvas* canvas, unsigned rotation) {
    std::vector<uint8_t> frame(QUORL_FRAME_BYTES);
    std::string error;
    EXPECT_TRUE(canvas_frame(canvas, rotation, frame.data(), &error)) << error;
    return frame;
}

// Frames hold two bytes a pixel, low byte first, row after row: with 800 pixels a row, pixel (1,
// 1) is at byte 801 * 2 = 1602, and bytes 34 12 there read as 0x1234.
uint16_t board_pixel(const std::vector<uint8_t>& frame, int x, int y) {
    size_t at = (static_cast<size_t>(y) * QUORL_WIDTH + x) * 2;
    return static_cast<uint16_t>(frame[at] | frame[at + 1] << 8);
}

uint32_t canvas_pixel(draw_canvas* canvas, int x, int y) {
    // Cairo may still hold drawing back, so the surface is flushed before its memory is read
    // directly.
    cairo_surface_flush(canvas->surface.get());
    const uint8_t* data = cairo_image_surface_get_data(canvas->surface.get());
    int stride = cairo_image_surface_get_stride(canvas->surface.get());
    // The stride counts bytes, so the row offset is added before the cast to 32-bit pixels. The
    // mask drops the top byte, which carries no colour, and leaves 0xRRGGBB.
    return reinterpret_cast<const uint32_t*>(data + y * stride)[x] & 0xffffff;
}

// A PNG of a gradient, for backgrounds and images.
std::string gradient_png(int width, int height) {
    // The size is part of the name, so pictures of different sizes do not replace each other.
    std::string path =
        temp_path("gradient_" + std::to_string(width) + "x" + std::to_string(height) + ".png");
    surface_ptr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    cairo_t* cr = cairo_create(surface.get());
    cairo_pattern_t* ramp = cairo_pattern_create_linear(0, 0, width, height);
    cairo_pattern_add_color_stop_rgb(ramp, 0, 0.1, 0.2, 0.6);
    cairo_pattern_add_color_stop_rgb(ramp, 1, 0.9, 0.5, 0.1);
    cairo_set_source(cr, ramp);
    cairo_paint(cr);
    // The context keeps its own reference to the pattern until it is destroyed, and the surface is
    // released by its owner when the function returns.
    cairo_pattern_destroy(ramp);
    cairo_destroy(cr);
    EXPECT_EQ(cairo_surface_write_to_png(surface.get(), path.c_str()), CAIRO_STATUS_SUCCESS);
    return path;
}

} // namespace

TEST(dash_frame, every_pixel_is_its_own_packed_colour_unturned) {
    draw_canvas canvas = open_view(0);
    // Every colour's low bits in play: a dither or a scale would move some of them.
    context_ptr cr = draw_begin(&canvas, {0, 0, canvas.width, canvas.height});
    cairo_pattern_t* ramp = cairo_pattern_create_linear(0, 0, 800, 600);
    cairo_pattern_add_color_stop_rgb(ramp, 0, 0.0, 1.0, 0.3);
    cairo_pattern_add_color_stop_rgb(ramp, 1, 1.0, 0.0, 0.7);
    cairo_set_source(cr.get(), ramp);
    cairo_paint(cr.get());
    cairo_pattern_destroy(ramp);
    // The drawing context is let go before the canvas is turned into a frame and read.
    cr.reset();
    std::vector<uint8_t> frame = frame_of(&canvas, 0);
    // The steps of 7 and 3 take a sample spread over the whole board, about 23000 pixels, instead
    // of all 480000.
    for (int y = 0; y < 600; y += 7)
        for (int x = 0; x < 800; x += 3) {
            uint32_t pixel = canvas_pixel(&canvas, x, y);
            // The expected value is packed from the canvas pixel itself, so the comparison is
            // exact and holds wherever the gradient rounds a colour.
            ASSERT_EQ(board_pixel(frame, x, y),
                      quorl_pack_rgb(pixel >> 16, (pixel >> 8) & 255, pixel & 255))
                << x << "," << y;
        }
}

// board_box says where the picture library's turn puts a box of the view.
TEST(dash_frame, board_box_is_where_the_turn_puts_it) {
    for (unsigned rotation : {0u, 90u, 180u, 270u}) {
        SCOPED_TRACE(rotation);
        draw_canvas canvas = open_view(rotation);
        // The box is off centre and not square, so a turn in the wrong direction or with swapped
        // sides would put it elsewhere.
        draw_box box{30, 50, 120, 40};
        draw_fill(&canvas, box, {255, 255, 255});
        std::vector<uint8_t> frame = frame_of(&canvas, rotation);
        draw_box on = board_box(box, rotation);
        int inside = 0, outside = 0;
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x) {
                // The right and bottom edges are exclusive, so a box covers exactly width * height
                // pixels.
                bool in = x >= on.x && x < on.x + on.width && y >= on.y && y < on.y + on.height;
                bool white = board_pixel(frame, x, y) == 0xffff;
                // Each bool adds 0 or 1. All 120 * 40 = 4800 pixels of the place must be white and
                // every other one must be zero, so together the two counts fix the place exactly.
                inside += in && white;
                outside += !in && board_pixel(frame, x, y) != 0;
            }
        EXPECT_EQ(inside, box.width * box.height);
        EXPECT_EQ(outside, 0);
    }
}

TEST(dash_frame, a_canvas_of_another_view_is_refused) {
    draw_canvas canvas = open_view(0);
    std::vector<uint8_t> frame(QUORL_FRAME_BYTES);
    std::string error;
    // The canvas has the unturned view's shape, which does not suit a quarter turn.
    EXPECT_FALSE(canvas_frame(&canvas, 90, frame.data(), &error));
    EXPECT_NE(error.find("turned"), std::string::npos) << error;
}

// Redrawing a widget's box, each primitive with another value, changes the frame inside the
// box's place on the board only: no byte above its top row, below its bottom row, or beside it.
TEST(dash_frame, a_redrawn_box_changes_only_its_own_pixels) {
    // The drawers below capture this cache and the image paths by reference, so these must outlive
    // the list of primitives.
    font_cache fonts;
    std::string background = gradient_png(64, 48);
    // One picture is wide and the other tall, so swapping them changes the box's content.
    std::string image_a = gradient_png(30, 20), image_b = gradient_png(20, 30);
    using drawer = std::function<void(draw_canvas*, draw_box, int)>;
    // draw paints one primitive into a box; its last argument, 0 or 1, picks between two values
    // that must look different.
    struct primitive {
        const char* name;
        drawer draw;
    };
    draw_meter meter;
    // The bars go from 40 to 90 and the gauge from 30 to 90, so both cross this threshold and
    // change colour as well as length.
    meter.thresholds = {{80, {255, 0, 0}}};
    std::vector<primitive> primitives = {
        {"fill",
         [](draw_canvas* c, draw_box b, int v) {
             draw_fill(c, b, {uint8_t(50 + 100 * v), 20, 20});
         }},
        {"rect",
         [](draw_canvas* c, draw_box b, int v) {
             draw_rgb border{255, 255, 0};
             draw_rect(c, b, nullptr, &border, 3 + 4 * v);
         }},
        {"line",
         [](draw_canvas* c, draw_box b, int v) {
             // Corner to corner, wide: its caps would leave the box unclipped.
             draw_line(c, b, b.x - 5, b.y - 5 + v * 10, b.x + b.width + 5, b.y + b.height + 5,
                       {200, 200, 255}, 9);
         }},
        {"text",
         [&](draw_canvas* c, draw_box b, int v) {
             // An ASSERT inside a drawer leaves only the lambda; the test itself goes on, with the
             // failure recorded.
             text_set set;
             std::string error;
             // Tall glyphs at a size larger than the box: their ink crosses its edges.
             ASSERT_TRUE(draw_text(
                 c, &fonts, b, v ? "Åg 35" : "Åg 34",
                 {sans, b.height * 1.3, {255, 255, 255}, text_align::centre, true}, &set, &error))
                 << error;
         }},
        {"bar",
         [&](draw_canvas* c, draw_box b, int v) { draw_bar(c, b, meter, false, 40 + 50 * v); }},
        {"vertical bar",
         [&](draw_canvas* c, draw_box b, int v) { draw_bar(c, b, meter, true, 40 + 50 * v); }},
        {"gauge",
         [&](draw_canvas* c, draw_box b, int v) { draw_gauge(c, b, meter, 30, 30 + 60 * v); }},
        {"graph",
         [](draw_canvas* c, draw_box b, int v) {
             draw_plot plot;
             plot.area = true;
             // The thick line peaks at the scale's ends, so half of its stroke would leave the box
             // if it were not clipped.
             plot.line_width = 6;
             std::vector<double> values = {0, 100, 0, 100, 50};
             // A sixth value is added to the five, so the second picture has one more point than
             // the first.
             if (v) values.push_back(100);
             draw_graph(c, b, plot, values, 6);
         }},
        {"image",
         [&](draw_canvas* c, draw_box b, int v) {
             std::string error;
             ASSERT_TRUE(draw_image(c, b, v ? image_b : image_a, v ? 0 : 1, &error)) << error;
         }},
        {"marker",
         [](draw_canvas* c, draw_box b, int v) {
             draw_marker(c, b, {uint8_t(255 * v), 0, 255});
         }},
    };
    // Widgets above and below the one redrawn, so that a change carried down would show.
    const draw_box above{20, 10, 400, 60}, redrawn{100, 200, 300, 50}, below{20, 400, 500, 150};
    for (unsigned rotation : {0u, 90u, 180u, 270u}) {
        // Each pairing of primitive and turn gets a fresh canvas, so nothing drawn for an earlier
        // pairing can hide a change.
        for (const primitive& p : primitives) {
            SCOPED_TRACE(std::string(p.name) + " turned " + std::to_string(rotation));
            draw_canvas canvas = open_view(rotation);
            std::string error;
            ASSERT_TRUE(canvas_background(&canvas, {10, 10, 30}, background, 1, &error)) << error;
            // The neighbouring boxes are painted with every primitive, one over the other, before
            // the first frame is taken; they must then stay the same in the second.
            for (const primitive& other : primitives) {
                other.draw(&canvas, above, 1);
                other.draw(&canvas, below, 0);
            }
            p.draw(&canvas, redrawn, 0);
            std::vector<uint8_t> before = frame_of(&canvas, rotation);
            // The clear puts the background back inside the box. Without it the first value's ink
            // would remain under the second, which is not how a widget is redrawn.
            draw_clear(&canvas, redrawn);
            p.draw(&canvas, redrawn, 1);
            std::vector<uint8_t> after = frame_of(&canvas, rotation);

            draw_box on = board_box(redrawn, rotation);
            size_t changed = quorl_changed_prefix(before.data(), after.data(), before.size());
            // This must stop the test when nothing changed: the search for the first difference
            // below has no bound and relies on there being one.
            ASSERT_GT(changed, 0u) << "the two values look the same";
            // Unturned, the redrawn box ends at row 250, so the last change must lie within the
            // first 250 * 1600 = 400000 bytes.
            EXPECT_LE(changed, size_t(on.y + on.height) * QUORL_WIDTH * 2);
            size_t first = 0;
            while (before[first] == after[first]) ++first;
            // The first change may not come before the box's top row: unturned, that is byte 200 *
            // 1600 = 320000.
            EXPECT_GE(first, size_t(on.y) * QUORL_WIDTH * 2);
            // The two limits above speak of whole rows only. This pass over every pixel also finds
            // changes to the left or right of the box.
            for (size_t at = 0; at < before.size(); at += 2) {
                int x = int(at / 2 % QUORL_WIDTH), y = int(at / 2 / QUORL_WIDTH);
                bool in = x >= on.x && x < on.x + on.width && y >= on.y && y < on.y + on.height;
                if (!in && (before[at] != after[at] || before[at + 1] != after[at + 1]))
                    FAIL() << "pixel " << x << "," << y << " changed";
            }
        }
    }
}

TEST(dash_meter, colours_and_shares) {
    draw_meter meter;
    // With this range the share is (value - 10) / 100, so 49.9 gives 0.399. Values outside it are
    // held at 0 or 1.
    meter.min = 10, meter.max = 110;
    meter.colour = {0, 1, 0};
    // Thresholds compare with the value, not with the share, and include their own limit: 49.9
    // keeps the base colour while 50 already takes the next. A value that is not a number has
    // share 0 and the base colour.
    meter.thresholds = {{50, {0, 0, 5}}, {90, {9, 0, 0}}};
    struct {
        double value, share;
        draw_rgb colour;
    } cases[] = {
        {-5, 0, {0, 1, 0}},   {10, 0, {0, 1, 0}},  {49.9, 0.399, {0, 1, 0}}, {50, 0.4, {0, 0, 5}},
        {90, 0.8, {9, 0, 0}}, {500, 1, {9, 0, 0}}, {NAN, 0, {0, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_NEAR(meter_share(meter, c.value), c.share, 1e-9);
        EXPECT_EQ(meter_colour(meter, c.value), c.colour);
    }
    meter.max = meter.min; // no range: nothing filled, rather than a division by zero
    EXPECT_EQ(meter_share(meter, 50), 0);
}

TEST(dash_graph, scales_and_gaps) {
    draw_canvas canvas = open_view(0);
    draw_plot plot;
    plot.colour = {255, 255, 255};
    plot.line_width = 2;
    const draw_box box{0, 0, 101, 50};
    // Auto scale: the lowest value at the bottom, the highest at the top, the newest at the right.
    draw_graph(&canvas, box, plot, {5, 7, 9}, 3);
    EXPECT_NE(canvas_pixel(&canvas, 1, 48), 0u);
    EXPECT_NE(canvas_pixel(&canvas, 99, 1), 0u);
    EXPECT_EQ(canvas_pixel(&canvas, 99, 48), 0u);
    // A value that is not a number is a gap; nothing to scale draws the background only.
    draw_graph(&canvas, box, plot, {5, NAN, NAN, 5}, 4);
    EXPECT_EQ(canvas_pixel(&canvas, 50, 25), 0u);
    EXPECT_NE(canvas_pixel(&canvas, 0, 25), 0u);
    draw_graph(&canvas, box, plot, {NAN}, 0);
    draw_graph(&canvas, box, plot, {}, 0);
    // The mark from the earlier graph is gone although the test cleared nothing: draw_graph
    // repaints its box even when it has no values to draw.
    EXPECT_EQ(canvas_pixel(&canvas, 0, 25), 0u);
    // Fixed: values past max are held at the top.
    plot.fixed_scale = true;
    plot.min = 0, plot.max = 10;
    // Both values are a hundred times the maximum, so without being held they would be drawn far
    // above the box and row 1 would stay empty.
    draw_graph(&canvas, box, plot, {1000, 1000}, 2);
    EXPECT_NE(canvas_pixel(&canvas, 50, 1), 0u);
}

TEST(dash_text, ellipsis_alignment_and_shaping) {
    font_cache fonts;
    draw_canvas canvas = open_view(0);
    std::string error;
    text_set set;
    text_style style{sans, 20, {255, 255, 255}, text_align::left, true};
    ASSERT_TRUE(draw_text(&canvas, &fonts, {0, 0, 300, 30}, "CPU 42%", style, &set, &error));
    EXPECT_FALSE(set.cut);
    // set reports how the text came out: its width as drawn and whether it had to be cut.
    EXPECT_GT(set.width, 40);

    ASSERT_TRUE(draw_text(&canvas, &fonts, {0, 40, 100, 30}, "a long line of text that cannot fit",
                          style, &set, &error));
    EXPECT_TRUE(set.cut);
    EXPECT_LE(set.width, 100);
    EXPECT_GT(set.width, 60); // as much of it as fits, not the ellipsis alone
    // Not even "…" fits: it is drawn cut by the box, no error.
    ASSERT_TRUE(draw_text(&canvas, &fonts, {0, 80, 3, 30}, "text", style, &set, &error));
    EXPECT_TRUE(set.cut);

    // Right aligned: the ink ends at the box's right edge.
    style.align = text_align::right;
    draw_box right{400, 100, 200, 30};
    ASSERT_TRUE(draw_text(&canvas, &fonts, right, "H", style, &set, &error));
    // Row 115 is the middle of the box, where the letter has ink. If nothing is drawn, last_ink
    // stays 0 and the check fails.
    int last_ink = 0;
    for (int x = right.x; x < right.x + right.width; ++x)
        if (canvas_pixel(&canvas, x, 115)) last_ink = x;
    // The four pixels allow for the blank space a font leaves beside a letter: the ink must reach
    // at least x 596 of a box that ends at 600.
    EXPECT_GE(last_ink, right.x + right.width - 4);

    // Shaped: e and a combining acute take the precomposed é's place; Arabic and Hebrew set.
    double composed = 0, combined = 0;
    // The first string holds é as one character, the second as e followed by an accent. Equal
    // widths show that the accent takes no room of its own.
    ASSERT_TRUE(text_width(&fonts, "caf\u00e9", style, &composed, &error));
    ASSERT_TRUE(text_width(&fonts, "cafe\u0301", style, &combined, &error));
    EXPECT_NEAR(composed, combined, 0.01);
    double arabic = 0;
    ASSERT_TRUE(text_width(&fonts, "\u0645\u0631\u062d\u0628\u0627", style, &arabic, &error));
    EXPECT_GT(arabic, 20);
    // Bytes that are not UTF-8 are drawn as a replacement, not refused.
    ASSERT_TRUE(
        draw_text(&canvas, &fonts, {0, 200, 300, 30}, "bad \xff\xfe bytes", style, &set, &error));
}

TEST(dash_fonts, opened_once_and_refused_with_a_reason) {
    font_cache fonts;
    std::string error;
    const font_entry* a = font_open(&fonts, sans, 18, &error);
    ASSERT_NE(a, nullptr) << error;
    // The same file and size give back the very same entry. a is read again after other fonts are
    // opened, so entries must stay where they are as the cache grows.
    EXPECT_EQ(font_open(&fonts, sans, 18, &error), a);
    const font_entry* b = font_open(&fonts, sans, 36, &error);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b, a);
    EXPECT_EQ(b->drawer, a->drawer); // one cairo face for the file
    // The ascender follows the size exactly, 36 being twice 18, so it is not rounded to whole
    // pixels.
    EXPECT_NEAR(b->ascender, 2 * a->ascender, 1e-9);
    EXPECT_NE(font_open(&fonts, bold, 18, &error)->drawer, a->drawer);

    // This file opens but holds no font, which keeps its message apart from that of a file that
    // cannot be opened.
    std::string not_font = temp_path("not_a_font.ttf");
    FILE* file = fopen(not_font.c_str(), "wb");
    fputs("not a font", file);
    fclose(file);
    struct {
        std::string file;
        double size;
        const char* says;
    } bad[] = {
        {"/nonexistent/font.ttf", 18, "cannot open"},
        {not_font, 18, "not a font"},
        {sans, 0, "font size"},
        {sans, NAN, "font size"},
        {sans, 5000, "font size"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.file);
        // The text is emptied for each case, so a message left by the one before cannot satisfy
        // the check.
        error.clear();
        EXPECT_EQ(font_open(&fonts, c.file, c.size, &error), nullptr);
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
    // Drawing with a font that does not open draws nothing and says why.
    draw_canvas canvas = open_view(0);
    text_set set;
    EXPECT_FALSE(draw_text(&canvas, &fonts, {0, 0, 100, 30}, "x",
                           {not_font, 12, {255, 255, 255}, text_align::left, true}, &set, &error));
    EXPECT_EQ(canvas_pixel(&canvas, 5, 15), 0u);
}

TEST(dash_fonts, a_fontconfig_name_resolves_to_its_file) {
    std::string file, family, error;
    // The family name comes back without the style, while the style decides which file is chosen.
    ASSERT_TRUE(font_resolve("DejaVu Sans:bold", &file, &family, &error)) << error;
    EXPECT_EQ(file, bold);
    EXPECT_EQ(family, "DejaVu Sans");
    // An empty name is refused instead of giving some default font.
    EXPECT_FALSE(font_resolve("", &file, &family, &error));
}

TEST(dash_pictures, png_drawn_others_refused_by_name) {
    draw_canvas canvas = open_view(0);
    std::string error;
    // Scaled to fit, the 32x16 picture becomes 64x32, so 32 of the box's 64 rows stay bare. Row 40
    // lies in the picture and row 12 in the bare part.
    ASSERT_TRUE(draw_image(&canvas, {10, 10, 64, 64}, gradient_png(32, 16), 0, &error)) << error;
    // Contain: the picture's shape kept, the box's rest untouched.
    EXPECT_NE(canvas_pixel(&canvas, 40, 40), 0u);
    EXPECT_EQ(canvas_pixel(&canvas, 40, 12), 0u);

    // A 1x1 BMP: a picture the library knows, not drawn here.
    std::string bmp = temp_path("one.bmp");
    const uint8_t bmp_bytes[58] = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0,  54, 0, 0, 0, 40, 0, 0, 0, 1,
                                   0,   0,   0,  1, 0, 0, 0, 1, 0, 24, 0,  0, 0, 0, 0,  4, 0, 0, 0};
    FILE* file = fopen(bmp.c_str(), "wb");
    fwrite(bmp_bytes, 1, sizeof bmp_bytes, file);
    fclose(file);
    EXPECT_FALSE(draw_image(&canvas, {0, 0, 10, 10}, bmp, 0, &error));
    EXPECT_NE(error.find("is a BMP picture: only PNG"), std::string::npos) << error;
    EXPECT_FALSE(canvas_background(&canvas, {0, 0, 0}, "/nonexistent.png", 0, &error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
    // The path is cut to its first five characters, so it no longer names the PNG written above.
    EXPECT_FALSE(draw_image(&canvas, {0, 0, 10, 10}, temp_path("gradient_32x16.png").substr(0, 5),
                            0, &error));
}

TEST(dash_pictures, previews_are_written) {
    draw_canvas canvas = open_view(0);
    std::string error;
    draw_fill(&canvas, {0, 0, 10, 10}, {255, 0, 0});
    ASSERT_TRUE(canvas_png(canvas, temp_path("canvas.png"), &error)) << error;
    std::vector<uint8_t> frame = frame_of(&canvas, 0);
    ASSERT_TRUE(frame_png(frame.data(), 0, temp_path("frame.png"), &error)) << error;
    // Reading the file back with cairo shows that it is a complete PNG and, unturned, as wide as
    // the board.
    surface_ptr read(cairo_image_surface_create_from_png(temp_path("frame.png").c_str()));
    ASSERT_EQ(cairo_surface_status(read.get()), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(read.get()), 800);
    // The folder does not exist, so the failure to write must come back as false.
    EXPECT_FALSE(canvas_png(canvas, "/nonexistent/folder/x.png", &error));
    // 99 is not one of the four turns, so it is refused even though the path could be written.
    EXPECT_FALSE(frame_png(frame.data(), 99, temp_path("bad.png"), &error));
}
