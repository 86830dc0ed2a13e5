// The run without threads or sleeps: the schedule as a function of the time and the last draws,
// alerts and blanking judged turn by turn, and the loop over a fake clock, feed and board; then
// the idle reader against a system bus of the test's own.
#include "alert.h"
#include "blank.h"
#include "run.h"

#include <gtest/gtest.h>
#include <quorl.h>
#include <systemd/sd-bus.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

namespace {

// 2027-01-05T12:34:56Z, in milliseconds.
constexpr int64_t noon = 1799152496000;

dash_layout parsed(const std::string& text) {
    dash_layout layout;
    std::vector<layout_error> errors;
    EXPECT_TRUE(layout_parse(text, "test.yaml", &layout, &errors))
        << (errors.empty() ? "" : errors[0].message);
    return layout;
}

const char* fonts = "fonts: {sans: /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf}\n";

// A clock at the top, a bar each half second, a graph each 2 s, a panel drawn once.
dash_layout three() {
    return parsed(std::string(fonts) +
                  "widgets:\n"
                  "  - {type: clock, x: 0, y: 0, width: 800, height: 48, format: '%H:%M:%S', "
                  "font: sans}\n"
                  "  - {type: bar, x: 10, y: 100, width: 780, height: 20, value: cpu.percent, "
                  "interval: 500ms}\n"
                  "  - {type: graph, x: 0, y: 500, width: 800, height: 100, value: cpu.percent, "
                  "interval: 2s}\n"
                  "  - {type: rect, x: 0, y: 300, width: 800, height: 10}\n");
}

render_values cpu(double percent) {
    render_values values;
    values.current["cpu.percent"] = value_number("cpu.percent", percent, 0);
    return values;
}

class UtcZone : public ::testing::Test {
  protected:
    // Blank windows are in local time: the tests' is UTC.
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

} // namespace

TEST(dash_run_schedule, each_widget_is_due_on_the_wall_clocks_multiples_of_its_interval) {
    dash_layout layout = three();
    const dash_widget &clock = layout.widgets[0], &bar = layout.widgets[1],
                      &graph = layout.widgets[2], &rect = layout.widgets[3];
    struct {
        const dash_widget* widget;
        int64_t drawn, due;
    } cases[] = {
        {&clock, run_not_drawn, run_not_drawn}, // never drawn: now
        {&clock, noon, noon + 1000},
        {&clock, noon + 999, noon + 1000}, // drawn late in a second: the next second still
        {&clock, noon + 1000, noon + 2000},
        {&bar, noon + 120, noon + 500},
        {&bar, noon + 500, noon + 1000},
        {&graph, noon + 10, noon + 2000}, // 2 s steps from the epoch
        {&rect, noon, run_never},
        {&rect, run_not_drawn, run_never},
    };
    for (const auto& c : cases)
        EXPECT_EQ(widget_due(*c.widget, c.drawn), c.due) << c.widget->name << " drawn " << c.drawn;
}

TEST(dash_run_schedule, due_widgets_are_drawn_together_and_clocks_never_early) {
    dash_layout layout = three();
    std::vector<int64_t> drawn(4, run_not_drawn);
    // The first turn draws everything but the panel, which the canvas has already.
    EXPECT_EQ(widgets_due(layout, drawn, noon, 0), (std::vector<size_t>{0, 1, 2}));
    drawn = {noon, noon, noon, run_not_drawn};
    EXPECT_EQ(next_due(layout, drawn), noon + 500);
    EXPECT_TRUE(widgets_due(layout, drawn, noon + 499, 0).empty());
    EXPECT_EQ(widgets_due(layout, drawn, noon + 500, 0), (std::vector<size_t>{1}));
    // 15 ms before the second: the bar may join early, the clock may not.
    drawn[1] = noon + 500;
    EXPECT_EQ(widgets_due(layout, drawn, noon + 985, 20), (std::vector<size_t>{1}));
    EXPECT_EQ(widgets_due(layout, drawn, noon + 1000, 20), (std::vector<size_t>{0, 1}));
    // Woken long after: each is due once, not once a missed interval.
    EXPECT_EQ(widgets_due(layout, drawn, noon + 60000, 0), (std::vector<size_t>{0, 1, 2}));
    // Nothing but rect and line: nothing is ever due.
    dash_layout still = parsed("widgets: [{type: line, x: 0, y: 0, width: 10, height: 2}]\n");
    EXPECT_EQ(next_due(still, {run_not_drawn}), run_never);
}

TEST(dash_run_alerts, an_alert_holds_for_its_time_and_the_first_active_wins) {
    dash_layout layout = parsed("widgets: []\n"
                                "alerts:\n"
                                "  - {when: '{cpu.percent} > 90', attribute: REVERSE, for: 10s}\n"
                                "  - {when: '{cpu.percent} >= 50', attribute: ONLY_R}\n");
    std::vector<int64_t> since;
    int64_t wake = 0;
    struct {
        int64_t at;
        double cpu;
        int attribute;
        int64_t wake;
    } steps[] = {
        {0, 10, -1, INT64_MAX},
        {1000, 95, QUORL_ATTR_ONLY_R, 11000}, // the second at once; the first in 10 s
        {10999, 95, QUORL_ATTR_ONLY_R, 11000},
        {11000, 95, QUORL_ATTR_REVERSE, INT64_MAX},
        {12000, 60, QUORL_ATTR_ONLY_R, INT64_MAX}, // back when it stops holding
        {13000, 95, QUORL_ATTR_ONLY_R, 23000},     // and its time counts from the start again
        {14000, 20, -1, INT64_MAX},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(alerts_judge(layout.alerts, cpu(s.cpu).current, s.at, &since, &wake), s.attribute)
            << "at " << s.at;
        EXPECT_EQ(wake, s.wake) << "at " << s.at;
    }
    // A value missing, failed or a string never holds; a stale one does.
    value_set values;
    EXPECT_FALSE(alert_holds(layout.alerts[1], values));
    values["cpu.percent"] = value_missing("cpu.percent", value_failed, "gone", 0);
    values["cpu.percent"].numeric = true;
    values["cpu.percent"].number = 99;
    EXPECT_FALSE(alert_holds(layout.alerts[1], values));
    values["cpu.percent"].state = value_stale;
    EXPECT_TRUE(alert_holds(layout.alerts[1], values));
    values["cpu.percent"] = value_text("cpu.percent", "high", 0);
    EXPECT_FALSE(alert_holds(layout.alerts[1], values));
}

TEST(dash_run_blank, windows_run_over_midnight_and_idle_takes_its_time) {
    std::vector<dash_blank_window> windows = {{23 * 60, 7 * 60}, {12 * 60 + 30, 13 * 60}};
    struct {
        unsigned minute;
        bool blank;
    } minutes[] = {{0, true},
                   {6 * 60 + 59, true},
                   {7 * 60, false},
                   {12 * 60 + 29, false},
                   {12 * 60 + 30, true},
                   {13 * 60, false},
                   {22 * 60 + 59, false},
                   {23 * 60, true}};
    for (const auto& m : minutes)
        EXPECT_EQ(blank_window_at(windows, m.minute), m.blank) << m.minute;
    EXPECT_FALSE(blank_window_at({}, 0));

    idle_status away{true, true, 600, ""}, here{true, false, 0, ""},
        unknown{false, false, 0, "no bus"};
    idle_status on_windows{true, false, 700, ""}; // no screen saver: its idle time alone
    EXPECT_TRUE(idle_blank(dash_ms(0), away));
    EXPECT_FALSE(idle_blank(dash_ms(0), here));
    EXPECT_TRUE(idle_blank(dash_ms(600000), away));
    EXPECT_FALSE(idle_blank(dash_ms(600001), away));
    EXPECT_TRUE(idle_blank(dash_ms(600000), on_windows));
    EXPECT_FALSE(idle_blank(dash_ms(0), unknown));
    EXPECT_FALSE(idle_blank(std::nullopt, away));
}

TEST_F(UtcZone, a_blank_board_is_dark_draws_nothing_and_comes_back_attribute_first) {
    dash_layout layout = three();
    layout.blank = {{13 * 60, 14 * 60}};
    run_engine engine;
    std::string error;
    ASSERT_TRUE(engine_open(&engine, layout, &error)) << error;
    idle_status idle;
    turn_result turn = engine_turn(&engine, noon, cpu(40), idle, 0);
    EXPECT_FALSE(turn.blank);
    EXPECT_TRUE(turn.frame);
    EXPECT_EQ(turn.attribute, QUORL_ATTR_NO_CHANGE);
    EXPECT_EQ(turn.next, noon + 500);
    std::vector<uint8_t> before = engine.frame;
    // 13:00 to 14:00 local (UTC here): dark, nothing drawn, woken each minute to look again.
    const int64_t one = noon + 1504000; // 13:00:00
    turn = engine_turn(&engine, one + 5000, cpu(50), idle, 0);
    EXPECT_TRUE(turn.blank);
    EXPECT_FALSE(turn.frame);
    EXPECT_TRUE(turn.drawn.empty());
    EXPECT_EQ(turn.attribute, QUORL_ATTR_NOT_DISPLAY);
    EXPECT_EQ(turn.next, one + 60000);
    EXPECT_EQ(engine.frame, before);
    // Idle alone blanks too, as blank_when_idle asks.
    dash_layout idle_layout = three();
    idle_layout.blank_when_idle = dash_ms(60000);
    run_engine away;
    ASSERT_TRUE(engine_open(&away, idle_layout, &error)) << error;
    EXPECT_TRUE(engine_turn(&away, noon, cpu(40), {true, true, 61, ""}, 0).blank);
    EXPECT_FALSE(engine_turn(&away, noon + 1000, cpu(40), {true, false, 0, ""}, 0).blank);
    // 14:00: the picture back, everything due drawn at once.
    turn = engine_turn(&engine, one + 3600000, cpu(50), idle, 0);
    EXPECT_FALSE(turn.blank);
    EXPECT_EQ(turn.attribute, QUORL_ATTR_NO_CHANGE);
    EXPECT_EQ(turn.drawn, (std::vector<size_t>{0, 1, 2}));
    EXPECT_TRUE(turn.frame);
}

TEST_F(UtcZone, a_redrawn_clock_changes_only_its_rows_of_the_frame) {
    dash_layout layout = three();
    run_engine engine;
    std::string error;
    ASSERT_TRUE(engine_open(&engine, layout, &error)) << error;
    ASSERT_TRUE(engine_turn(&engine, noon, cpu(40), {}, 0).frame);
    std::vector<uint8_t> first = engine.frame;
    turn_result turn = engine_turn(&engine, noon + 1000, cpu(40), {}, 0);
    ASSERT_EQ(turn.drawn, (std::vector<size_t>{0, 1}));
    size_t prefix = quorl_changed_prefix(first.data(), engine.frame.data(), first.size());
    EXPECT_GT(prefix, 0u);
    EXPECT_LE(prefix, 48u * 1600); // the clock's band; the bar drew the same
}

TEST_F(UtcZone, a_turn_keeps_to_the_schedule_when_joined_early_or_the_clock_is_set) {
    dash_layout layout = three();
    run_engine engine;
    std::string error;
    ASSERT_TRUE(engine_open(&engine, layout, &error)) << error;
    ASSERT_EQ(engine_turn(&engine, noon, cpu(40), {}, 20).drawn, (std::vector<size_t>{0, 1, 2}));
    // The bar joins a turn 15 ms before its half second: drawn for that half second, not again
    // when it comes.
    turn_result turn = engine_turn(&engine, noon + 485, cpu(40), {}, 20);
    EXPECT_EQ(turn.drawn, (std::vector<size_t>{1}));
    EXPECT_EQ(turn.next, noon + 1000);
    EXPECT_TRUE(engine_turn(&engine, noon + 500, cpu(40), {}, 20).drawn.empty());
    // The wall clock set back an hour: what was drawn "later" is drawn again now, and the next
    // turn is a second away, not an hour.
    const int64_t back = noon - 3600000;
    turn = engine_turn(&engine, back, cpu(40), {}, 20);
    EXPECT_EQ(turn.drawn, (std::vector<size_t>{0, 1, 2}));
    EXPECT_EQ(turn.next, back + 500);
    // Set forward a day: each due once, then on the new time's multiples.
    const int64_t ahead = noon + 86400000 + 250;
    EXPECT_EQ(engine_turn(&engine, ahead, cpu(40), {}, 20).drawn, (std::vector<size_t>{0, 1, 2}));
    EXPECT_EQ(engine_turn(&engine, ahead + 250, cpu(40), {}, 20).drawn, (std::vector<size_t>{1}));
}

TEST_F(UtcZone, a_layout_of_static_widgets_alone_is_framed_once) {
    for (const char* widgets :
         {"widgets: []\n", "widgets: [{type: rect, x: 0, y: 0, width: 800, height: 20, "
                           "colour: '#ff0000'}]\n"}) {
        run_engine engine;
        std::string error;
        ASSERT_TRUE(
            engine_open(&engine, parsed(std::string("background: '#406080'\n") + widgets), &error))
            << error;
        turn_result turn = engine_turn(&engine, noon, cpu(40), {}, 0);
        EXPECT_TRUE(turn.drawn.empty()) << widgets;
        EXPECT_TRUE(turn.frame) << widgets; // the background and the panel reach the board
        EXPECT_EQ(turn.next, run_never) << widgets;
        EXPECT_NE(engine.frame, std::vector<uint8_t>(QUORL_FRAME_BYTES, 0)) << widgets;
        EXPECT_FALSE(engine_turn(&engine, noon + 1000, cpu(40), {}, 0).frame) << widgets;
    }
}

namespace {

std::string text_of(FILE* file) {
    std::string text(size_t(ftell(file)), '\0');
    rewind(file);
    text.resize(fread(&text[0], 1, text.size(), file));
    return text;
}

// The loop over a clock that moves only when it waits, a feed of fixed values, and a board
// that records what it is asked; the engine on the three widgets.
class RunLoop : public UtcZone {
  protected:
    int64_t clock = noon;
    int turns = 0, stop_after = 0;
    std::vector<int64_t> posts; // the time of each frame posted
    std::vector<value_change> pending;
    run_hooks hooks;
    run_engine engine;

    void SetUp() override {
        UtcZone::SetUp();
        std::string error;
        ASSERT_TRUE(engine_open(&engine, three(), &error)) << error;
        hooks.now = [this] { return clock; };
        hooks.wait = [this](int64_t until) {
            ++turns;
            clock = std::max(clock, until);
        };
        hooks.take = [this](render_values* out, std::vector<value_change>* changes) {
            *out = cpu(40);
            *changes = pending;
            pending.clear();
        };
        hooks.stopped = [this] { return turns >= stop_after ? 143 : 0; };
        hooks.post = [this](const std::vector<uint8_t>* frame, int) {
            if (frame) posts.push_back(clock);
        };
        hooks.failed = [] { return 0; };
    }
    // The loop to its stop: its status, and what it said into *said.
    int loop(std::string* said) {
        FILE* err = tmpfile();
        int status = run_loop(&engine, hooks, err);
        *said = text_of(err);
        fclose(err);
        return status;
    }
};

} // namespace

TEST_F(RunLoop, turns_come_when_due_changes_are_logged_once_and_the_stop_ends_it) {
    stop_after = 12;
    value_change gone;
    gone.name = "cpu.percent";
    gone.known_before = true;
    gone.before = value_fresh;
    gone.after = value_failed;
    gone.reason = "cannot read /proc/stat";
    value_change first_rate = gone; // a rate's first reading is stale: not news
    first_rate.name = "net.lo.rx_bytes_per_s";
    first_rate.known_before = false;
    first_rate.after = value_stale;
    pending = {gone, first_rate};
    std::string said;
    EXPECT_EQ(loop(&said), 143);
    EXPECT_EQ(said, "quorl-dash: value cpu.percent failed: cannot read /proc/stat\n");
    // Frames at start and at each half second after: the waits end when the next is due, never
    // later than a stop's poll.
    ASSERT_GE(posts.size(), 4u);
    EXPECT_EQ(posts[0], noon);
    EXPECT_EQ(posts[1], noon + 500);
    for (size_t k = 1; k < posts.size(); ++k) EXPECT_EQ(posts[k] % 500, 0) << k;
}

TEST_F(RunLoop, a_reloaded_layout_takes_the_engine_but_the_board_stays) {
    stop_after = 6;
    int polls = 0;
    hooks.reload = [&](dash_layout* layout) {
        if (++polls != 2) return false;
        *layout = parsed(std::string(fonts) +
                         "board: {index: 3}\n"
                         "widgets: [{type: text, x: 0, y: 0, width: 100, height: 20, text: hi, "
                         "font: sans}]\n");
        return true;
    };
    std::string said;
    EXPECT_EQ(loop(&said), 143);
    EXPECT_EQ(engine.layout.widgets.size(), 1u);
    EXPECT_EQ(engine.layout.board, 0u);
    EXPECT_NE(said.find("names board 3; the run stays on board 0"), std::string::npos) << said;
    EXPECT_NE(said.find("layout read again"), std::string::npos) << said;
}

TEST_F(RunLoop, a_reload_starts_the_new_sources_only_for_a_layout_that_can_be_drawn) {
    stop_after = 8;
    std::string ground = ::testing::TempDir() + "dash_run_not_a_picture.png";
    FILE* file = fopen(ground.c_str(), "w");
    ASSERT_NE(file, nullptr);
    fputs("not a picture\n", file);
    fclose(file);
    std::vector<std::string> layouts = {
        // A background that cannot be read: neither its sources nor its widgets taken.
        "background: {picture: '" + ground +
            "'}\n"
            "widgets: [{type: text, x: 0, y: 0, width: 100, height: 20, text: a, font: sans}]\n",
        // Drawn, but its sources cannot start: the old layout stays with its sources.
        "widgets: [{type: text, x: 0, y: 0, width: 100, height: 20, text: b, font: sans}]\n",
        "widgets: [{type: text, x: 0, y: 0, width: 100, height: 20, text: c, font: sans},\n"
        "          {type: text, x: 0, y: 40, width: 100, height: 20, text: d, font: sans}]\n"};
    size_t polls = 0;
    hooks.reload = [&](dash_layout* layout) {
        if (polls >= layouts.size()) return false;
        *layout = parsed(std::string(fonts) + layouts[polls++]);
        return true;
    };
    std::vector<size_t> started; // the widgets of each layout whose sources were started
    hooks.sources = [&](const dash_layout& layout) {
        started.push_back(layout.widgets.size());
        return started.size() != 1;
    };
    std::string said;
    EXPECT_EQ(loop(&said), 143);
    EXPECT_EQ(started, (std::vector<size_t>{1, 2}));
    EXPECT_NE(said.find("cannot be drawn"), std::string::npos) << said;
    ASSERT_EQ(engine.layout.widgets.size(), 2u);
    // The new count of widgets drawn whole, with a frame of its own.
    EXPECT_EQ(engine.drawn.size(), 2u);
    EXPECT_NE(engine.drawn[1], run_not_drawn);
    remove(ground.c_str());
}

TEST(dash_run_wait, a_wait_is_never_longer_than_a_stops_poll) {
    struct {
        int64_t until, now, wait;
    } cases[] = {
        {noon + 150, noon, 150},
        {noon, noon, 0},
        {noon, noon + 5, 0},                        // the wall clock set forward
        {noon + 200, noon - 3600000, stop_poll_ms}, // set back an hour since `until` was set
        {run_never, noon, stop_poll_ms},
    };
    for (const auto& c : cases) EXPECT_EQ(run_wait_ms(c.until, c.now), c.wait) << c.until - c.now;
}

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

// A system bus of our own on which logind's name is held by a connection that never answers: a
// reading costs the run a moment, not sd-bus's 25 s with the clocks stopped, and logind is then
// left alone a while.
TEST(dash_run_idle, a_logind_that_never_answers_holds_the_run_up_a_moment) {
    const char* daemon = "/usr/bin/dbus-daemon";
    if (access(daemon, X_OK) != 0) GTEST_SKIP() << "no " << daemon;
    namespace fs = std::filesystem;
    fs::path folder = ::testing::TempDir() + "dash_idle_" + std::to_string(getpid());
    fs::create_directories(folder);
    std::string socket = (folder / "socket").string();
    std::ofstream(folder / "bus.conf")
        << "<busconfig><type>custom</type><listen>unix:path=" << socket
        << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow "
           "send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow "
           "own=\"*\"/></policy></busconfig>\n";
    std::string config = "--config-file=" + (folder / "bus.conf").string();
    pid_t bus = fork();
    ASSERT_GE(bus, 0);
    if (bus == 0) {
        int null = open("/dev/null", O_RDWR);
        for (int fd : {0, 1, 2}) dup2(null, fd);
        execl(daemon, daemon, config.c_str(), "--nofork", static_cast<char*>(nullptr));
        _exit(127);
    }
    auto start = std::chrono::steady_clock::now();
    while (!fs::exists(socket) && seconds_since(start) < 30) usleep(20000);
    ASSERT_TRUE(fs::exists(socket));
    const char* before = getenv("DBUS_SYSTEM_BUS_ADDRESS");
    std::string kept = before ? before : "";
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + socket).c_str(), 1);
    sd_bus* silent = nullptr;
    ASSERT_GE(sd_bus_open_system(&silent), 0);
    ASSERT_GE(sd_bus_request_name(silent, "org.freedesktop.login1", 0), 0);

    idle_reader* reader = idle_open();
    start = std::chrono::steady_clock::now();
    idle_status status = idle_read(reader);
    EXPECT_LT(seconds_since(start), 10); // far below the 25 s it waited before
    EXPECT_FALSE(status.known);
    EXPECT_EQ(status.why, "logind cannot be asked: Connection timed out");
    // Gone now, but not asked again yet: the same reason, and no wait.
    kill(bus, SIGTERM);
    waitpid(bus, nullptr, 0);
    status = idle_read(reader);
    EXPECT_EQ(status.why, "logind cannot be asked: Connection timed out");
    idle_close(reader);
    sd_bus_flush_close_unref(silent);

    if (before)
        setenv("DBUS_SYSTEM_BUS_ADDRESS", kept.c_str(), 1);
    else
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    fs::remove_all(folder);
}
