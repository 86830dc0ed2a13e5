// Small scenes drawn as the board shows them, against pictures in golden/. Run with
// QUORL_DASH_GOLDEN_WRITE=1 to write those pictures again (then look at them before committing).
// The tolerance is golden_compare.h's.
#include "draw.h"
#include "golden_compare.h"
#include "text.h"

#include <gtest/gtest.h>
#include <quorl.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

const std::string dejavu = "/usr/share/fonts/truetype/dejavu/";

// The name is also the PNG's file name in golden/, so renaming a scene needs its picture renamed.
// The drawing is in the view's coordinates, already turned by `rotation` degrees.
struct scene {
    const char* name;
    unsigned rotation;
    std::function<void(draw_canvas*, font_cache*)> draw;
};

// A failed assertion leaves this helper but not the scene, so the texts after it are still drawn
// and the test fails at the end.
void text(draw_canvas* canvas, font_cache* fonts, draw_box box, const std::string& words,
          text_style style) {
    text_set set;
    std::string error;
    ASSERT_TRUE(draw_text(canvas, fonts, box, words, style, &set, &error)) << error;
}

text_style sans(double size, text_align align = text_align::left,
                const char* file = "DejaVuSans.ttf") {
    return {dejavu + file, size, {240, 240, 240}, align, true};
}

// Computed from the index alone, so every run draws the same curve. The values stay within 10 and
// 102: the sine gives 10 to 90 and the remainder adds up to 12.
std::vector<double> wave(int count) {
    std::vector<double> values;
    for (int i = 0; i < count; ++i) values.push_back(50 + 40 * std::sin(i / 6.0) + (i % 7) * 2);
    return values;
}

void draw_meters(draw_canvas* c) {
    draw_meter meter;
    meter.thresholds = {{60, {250, 180, 0}}, {85, {230, 40, 40}}};
    // One value for each side of the thresholds: 25 is below both, 70 lies between 60 and 85, 95
    // is above both.
    double values[] = {25, 70, 95};
    for (int i = 0; i < 3; ++i) {
        draw_bar(c, {20, 20 + i * 50, 360, 30}, meter, false, values[i]);
        draw_bar(c, {420 + i * 60, 20, 30, 150}, meter, true, values[i]);
        draw_gauge(c, {20 + i * 260, 220, 220, 220}, meter, 18, values[i]);
    }
}

const std::vector<scene> scenes = {
    {"text", 0,
     [](draw_canvas* c, font_cache* f) {
         text(c, f, {20, 20, 760, 50}, "CPU 42% \u2014 caf\u00e9 12:34", sans(40));
         text(c, f, {20, 90, 760, 40}, "centred", sans(30, text_align::centre));
         text(c, f, {20, 140, 760, 40}, "right, bold",
              sans(30, text_align::right, "DejaVuSans-Bold.ttf"));
         // The box is 300 wide where the others have 760, to show what happens to text that does
         // not fit.
         text(c, f, {20, 200, 300, 40}, "a line far too long for its box", sans(28));
         // One direction a line: right to left from its first letter.
         text(c, f, {20, 260, 760, 50}, "\u0645\u0631\u062d\u0628\u0627 \u05e9\u05dc\u05d5\u05dd",
              sans(36, text_align::right));
         text(c, f, {20, 400, 760, 50},
              "\u041f\u0440\u0438\u0432\u0435\u0442 \u0393\u03b5\u03b9\u03ac", sans(36));
         text(c, f, {20, 330, 760, 60}, "mono 0123456789",
              sans(44, text_align::left, "DejaVuSansMono.ttf"));
     }},
    {"meters", 0, [](draw_canvas* c, font_cache*) { draw_meters(c); }},
    {"graphs", 0,
     [](draw_canvas* c, font_cache*) {
         draw_plot line;
         draw_graph(c, {20, 20, 360, 160}, line, wave(60), 60);
         draw_plot area;
         area.area = true;
         area.colour = {60, 140, 255};
         area.background = {20, 20, 40};
         draw_graph(c, {420, 20, 360, 160}, area, wave(200), 0);
         // Copied from the first plot to keep its defaults. On a scale of 0 to 200 the wave, at
         // most 102, fills about the lower half.
         draw_plot fixed = line;
         fixed.fixed_scale = true;
         fixed.min = 0, fixed.max = 200;
         fixed.line_width = 3;
         std::vector<double> gaps = wave(40);
         // Two neighbouring NaNs stand for readings that are missing.
         gaps[10] = gaps[11] = NAN;
         draw_graph(c, {20, 220, 760, 160}, fixed, gaps, 40);
     }},
    {"shapes", 0,
     [](draw_canvas* c, font_cache*) {
         draw_rgb grey{80, 80, 80}, yellow{250, 210, 0};
         draw_rect(c, {20, 20, 200, 120}, &grey, nullptr, 0);
         draw_rect(c, {240, 20, 200, 120}, &grey, &yellow, 4);
         draw_rect(c, {460, 20, 200, 120}, nullptr, &yellow, 1);
         // The end points are in view coordinates, not relative to the box: the box spans x 20 to
         // 780 and y 170 to 370, so this line runs from corner to corner.
         draw_line(c, {20, 170, 760, 200}, 20, 170, 780, 370, {255, 255, 255}, 3);
         draw_line(c, {20, 170, 760, 200}, 20, 270, 780, 270, {255, 80, 80}, 1);
         draw_marker(c, {680, 20, 100, 120}, {255, 60, 60});
     }},
    {"turned", 90,
     [](draw_canvas* c, font_cache* f) {
         // The view is 600 wide and 800 tall; its top is the board's right side.
         text(c, f, {20, 20, 560, 60}, "turned 90\u00b0", sans(44));
         draw_meter meter;
         draw_bar(c, {20, 120, 560, 40}, meter, false, 70);
         draw_gauge(c, {150, 200, 300, 300}, meter, 20, 35);
     }},
};

} // namespace

TEST(dash_golden, scenes_look_as_they_did) {
    // Just the first character is looked at; unset, empty or "0" all mean compare.
    bool write = getenv("QUORL_DASH_GOLDEN_WRITE") && *getenv("QUORL_DASH_GOLDEN_WRITE") == '1';
    font_cache fonts;
    for (const scene& s : scenes) {
        SCOPED_TRACE(s.name);
        int width = 0, height = 0;
        // Gives the canvas the view's sides, which swap for the turned scene; canvas_frame below
        // turns the drawing back to the board's own shape.
        view_size(s.rotation, &width, &height);
        draw_canvas canvas;
        std::string error;
        ASSERT_TRUE(canvas_open(&canvas, width, height, &error)) << error;
        // The comparison takes the picture's first pixel as the ground colour, so a scene has to
        // leave the board's first pixel undrawn, whichever corner of the view the rotation puts
        // there.
        ASSERT_TRUE(canvas_background(&canvas, {16, 24, 32}, "", 0, &error));
        s.draw(&canvas, &fonts);
        std::vector<uint8_t> frame(QUORL_FRAME_BYTES);
        ASSERT_TRUE(canvas_frame(&canvas, s.rotation, frame.data(), &error)) << error;

        std::string golden = std::string(QUORL_DASH_GOLDEN) + "/" + s.name + ".png";
        std::string made = testing::TempDir() + "quorl_dash_golden_" + s.name + ".png";
        // When writing, the frame goes straight over the golden picture and nothing is compared.
        ASSERT_TRUE(frame_png(frame.data(), 0, write ? golden : made, &error)) << error;
        if (write) continue;

        // A mismatch is recorded without ending the loop, so one run reports all the scenes that
        // changed. The small scenes need just over 1000 inked pixels.
        expect_like_golden(golden, made, 1000);
    }
    // Skipped rather than passed, so a run that wrote the pictures cannot be mistaken for one that
    // checked them.
    if (write) GTEST_SKIP() << "golden pictures written to " << QUORL_DASH_GOLDEN;
}
