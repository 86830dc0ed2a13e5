// Figures for the drawing library: a system monitor's full render into a frame, and a clock's
// redraw with the compare that finds the prefix to send. Prints; asserts nothing.
#include "draw.h"
#include "text.h"

#include <quorl.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The font must be installed at this path; without it the first draw_text fails and the program
// ends with 1.
const std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// The box ends at row 44, which sets the band that the measured prefix is compared with at the
// end.
const draw_box clock_box{20, 4, 300, 40};

// steady_clock never steps back when the system time is set, so the difference of two readings is
// a true duration.
double now_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// error is taken by reference, so a call that fills it can stand in the same argument list: the
// text is read only after that call has returned.
bool check(bool ok, const std::string& error) {
    if (!ok) fprintf(stderr, "dash_draw_bench: %s\n", error.c_str());
    return ok;
}

bool draw_clock(draw_canvas* canvas, font_cache* fonts, int second) {
    char text[16];
    snprintf(text, sizeof text, "12:34:%02d", second % 60);
    text_set set;
    std::string error;
    // The background is put back first; otherwise the new digits would be drawn over the old ones.
    draw_clear(canvas, clock_box);
    return check(draw_text(canvas, fonts, clock_box, text,
                           {font, 34, {255, 255, 255}, text_align::left, true}, &set, &error),
                 error);
}

// A clock at the top, eight cores' bars, memory and swap, two gauges, two graphs and labels.
bool draw_monitor(draw_canvas* canvas, font_cache* fonts, int tick) {
    std::string error;
    text_set set;
    text_style label{font, 16, {200, 200, 200}, text_align::left, true};
    // The whole canvas is cleared on each tick, so every round pays for a full render and not for
    // the changes alone.
    draw_clear(canvas, {0, 0, canvas->width, canvas->height});
    if (!draw_clock(canvas, fonts, tick)) return false;
    draw_meter meter;
    meter.thresholds = {{60, {250, 180, 0}}, {85, {230, 40, 40}}};
    for (int core = 0; core < 8; ++core) {
        // The sine keeps use between 5 and 95, a range that spans both thresholds, 60 and 85.
        double use = 50 + 45 * std::sin(tick + core);
        draw_box row{20, 60 + core * 28, 360, 22};
        std::string name = "cpu" + std::to_string(core);
        if (!check(
                draw_text(canvas, fonts, {row.x, row.y, 60, row.height}, name, label, &set, &error),
                error))
            return false;
        draw_bar(canvas, {row.x + 70, row.y + 3, 290, 16}, meter, false, use);
    }
    draw_bar(canvas, {420, 60, 360, 24}, meter, false, 62);
    draw_bar(canvas, {420, 100, 360, 24}, meter, false, 8);
    draw_gauge(canvas, {420, 140, 170, 170}, meter, 14, 40 + tick % 50);
    draw_gauge(canvas, {610, 140, 170, 170}, meter, 14, 70);
    std::vector<double> values;
    // Adding tick shifts the wave by one sample per round, as a graph does when a new value
    // arrives.
    for (int i = 0; i < 300; ++i) values.push_back(50 + 40 * std::sin((i + tick) / 9.0));
    draw_plot plot;
    plot.area = true;
    draw_graph(canvas, {20, 320, 370, 140}, plot, values, 0);
    draw_graph(canvas, {410, 320, 370, 140}, plot, values, 120);
    for (int i = 0; i < 6; ++i) {
        // The labels fill two columns and three rows: i = 5 lands at x 410, y 552.
        std::string line = "eth0 rx " + std::to_string(100 + i * 37) + " kB/s  disk / " +
                           std::to_string(40 + i) + "%";
        if (!check(draw_text(canvas, fonts, {20 + (i % 2) * 390, 480 + (i / 2) * 36, 370, 30}, line,
                             label, &set, &error),
                   error))
            return false;
    }
    return true;
}

} // namespace

int main() {
    draw_canvas canvas;
    font_cache fonts;
    std::string error;
    // The canvas must be open before its background is set, and || keeps that order and stops at
    // the first failure.
    if (!check(canvas_open(&canvas, QUORL_WIDTH, QUORL_HEIGHT, &error), error) ||
        !check(canvas_background(&canvas, {16, 24, 32}, "", 0, &error), error))
        return 1;
    std::vector<uint8_t> before(QUORL_FRAME_BYTES), after(QUORL_FRAME_BYTES);
    if (!draw_monitor(&canvas, &fonts, 0)) return 1; // fonts opened, caches warm
    const int rounds = 50;

    double start = now_ms();
    for (int i = 0; i < rounds; ++i)
        if (!draw_monitor(&canvas, &fonts, i)) return 1;
    double drawn = (now_ms() - start) / rounds;
    // The canvas stays unchanged here, so only the conversion is timed. This loop also leaves the
    // last monitor picture, tick 49, in before, which the clock loop needs as its first frame to
    // compare with.
    start = now_ms();
    for (int i = 0; i < rounds; ++i)
        if (!check(canvas_frame(&canvas, 0, before.data(), &error), error)) return 1;
    double framed = (now_ms() - start) / rounds;
    printf("system monitor, full render: %.2f ms (drawing %.2f ms, into the frame %.2f ms)\n",
           drawn + framed, drawn, framed);

    size_t prefix = 0;
    start = now_ms();
    for (int i = 1; i <= rounds; ++i) {
        if (!draw_clock(&canvas, &fonts, i) ||
            !check(canvas_frame(&canvas, 0, after.data(), &error), error))
            return 1;
        // Each round overwrites prefix, so the figure printed is that of the last one, from
        // 12:34:49 to 12:34:50.
        prefix = quorl_changed_prefix(before.data(), after.data(), QUORL_FRAME_BYTES);
        // The swap exchanges the buffers without copying, and the newest frame becomes the one the
        // next round compares with.
        before.swap(after);
    }
    double clocked = (now_ms() - start) / rounds;
    // This is the size of all rows from the top down to the clock box's bottom, 44 rows of two
    // bytes a pixel. A ratio of at most 1 means the change did not reach below the box.
    double band = double(clock_box.y + clock_box.height) * QUORL_WIDTH * 2;
    printf("clock redraw + frame + compare: %.3f ms; changed prefix %zu bytes (its box's rows: "
           "%.0f bytes, %.2fx)\n",
           clocked, prefix, band, prefix / band);
    return 0;
}
