// The feed with real commands and files: values arrive, a hanging command holds up no other
// source, a file changing under it is seen, a stop ends a command in flight, histories stay
// bounded. Every wait is on the feed itself, bounded far beyond what the work needs.
#include "feed.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <functional>

namespace {

// Far beyond what any of these waits takes, however loaded the machine.
constexpr double bound = 30;

std::string temp(const std::string& name) {
    return ::testing::TempDir() + "dash_feed_" + std::to_string(getpid()) + "_" + name;
}

source_setup command(const std::string& name, const std::string& line, double interval = 0.05,
                     double timeout = 20) {
    source_setup setup;
    setup.kind = source_command;
    setup.name = name;
    setup.argv = {line};
    setup.shell = true;
    setup.interval = interval;
    setup.timeout = timeout;
    return setup;
}

source_setup file(const std::string& name, const std::string& path, double interval = 0.02) {
    source_setup setup;
    setup.kind = source_file;
    setup.name = name;
    setup.path = path;
    setup.interval = interval;
    return setup;
}

feed* started(const feed_settings& settings) {
    std::string error;
    feed* f = feed_start(settings, &error);
    EXPECT_NE(f, nullptr) << error;
    return f;
}

// Takes until `done` holds, waiting between takes (a twentieth at most, for what time alone
// changes: staleness); false past the bound. The changes taken are added to *changes.
bool take_until(feed* f, const std::function<bool(const render_values&)>& done, render_values* now,
                std::vector<value_change>* changes = nullptr) {
    double until = feed_clock() + bound;
    for (;;) {
        std::vector<value_change> taken;
        uint64_t seen = feed_take(f, now, &taken);
        if (changes) changes->insert(changes->end(), taken.begin(), taken.end());
        if (done(*now)) return true;
        if (feed_clock() > until) return false;
        feed_wait(f, seen, 0.05);
    }
}

const value* find(const render_values& values, const std::string& name) {
    return value_find(values.current, name);
}

bool has(const render_values& values, const std::string& name, value_state state) {
    const value* v = find(values, name);
    return v && v->state == state;
}

void expect_no_child_left() {
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(dash_feed, values_arrive_and_each_change_is_told_once) {
    std::string path = temp("arrive");
    std::ofstream(path) << "{\"state\": \"running\"}\n";
    feed_settings settings;
    settings.sources = {command("hello", "echo 42"), file("rig", path),
                        command("bad", "echo no such city >&2; exit 1")};
    settings.sources[1].fields = {{"state", extract_json, "/state", -1}};
    feed* f = started(settings);
    ASSERT_NE(f, nullptr);
    render_values now;
    std::vector<value_change> changes;
    ASSERT_TRUE(take_until(
        f,
        [](const render_values& v) {
            return has(v, "hello", value_fresh) && has(v, "rig.state", value_fresh) &&
                   has(v, "bad", value_failed);
        },
        &now, &changes));
    EXPECT_EQ(find(now, "hello")->number, 42);
    EXPECT_EQ(find(now, "rig.state")->text, "running");
    EXPECT_EQ(find(now, "bad")->reason, "exited with status 1: no such city");
    // Read again and again, each name told once: when it came.
    ASSERT_TRUE(take_until(
        f, [&](const render_values&) { return feed_counts(f)[0] >= 3; }, &now, &changes));
    std::map<std::string, int> told;
    for (const value_change& change : changes) {
        ++told[change.name];
        EXPECT_FALSE(change.known_before) << change.name;
    }
    EXPECT_EQ(told, (std::map<std::string, int>{{"bad", 1}, {"hello", 1}, {"rig.state", 1}}));
    feed_stop(f);
    expect_no_child_left();
    remove(path.c_str());
}

// One worker a source: a command that hangs until its timeout leaves the others to their pace,
// and the stop ends it within its grace, however long its timeout, SIGTERM heeded or not.
TEST(dash_feed, a_hanging_command_holds_up_no_other_source_and_a_stop_ends_it) {
    std::string path = temp("steady");
    std::ofstream(path) << "7\n";
    const char* hangs[] = {"sleep 60", "trap '' TERM; while :; do sleep 0.05; done"};
    for (const char* hang : hangs) {
        SCOPED_TRACE(hang);
        feed_settings settings;
        settings.sources = {command("hang", hang, 0.05, 100), file("steady", path)};
        settings.sources[0].grace = 0.2;
        feed* f = started(settings);
        ASSERT_NE(f, nullptr);
        render_values now;
        ASSERT_TRUE(take_until(
            f, [&](const render_values&) { return feed_counts(f)[1] >= 5; }, &now));
        EXPECT_EQ(feed_counts(f)[0], 0u); // still in its first reading
        EXPECT_EQ(find(now, "steady")->number, 7);
        EXPECT_EQ(find(now, "hang"), nullptr);
        double before = feed_clock();
        feed_stop(f);
        // Its timeout is 100 s: only the stop can have ended it. The grace is 0.2 s.
        EXPECT_LT(feed_clock() - before, bound);
        expect_no_child_left();
    }
    remove(path.c_str());
}

// Output without end, from the command itself or from what it left behind holding the pipe:
// its timeout and a stop still end it, with the output cut at its limit.
TEST(dash_feed, a_command_that_floods_without_end_is_held_to_its_timeout_and_a_stop) {
    const char* floods[] = {"cat /dev/zero", "yes flood", "(cat /dev/zero &) ; exec >&-; sleep 60"};
    for (const char* flood : floods) {
        SCOPED_TRACE(flood);
        feed_settings settings;
        settings.sources = {command("flood", flood, 0.05, 0.3)};
        settings.sources[0].grace = 0.2;
        feed* f = started(settings);
        ASSERT_NE(f, nullptr);
        render_values now;
        ASSERT_TRUE(take_until(
            f, [](const render_values& v) { return has(v, "flood", value_failed); }, &now));
        EXPECT_EQ(find(now, "flood")->reason, "killed after its 0.3 s timeout");
        settings.sources[0].timeout = 100; // only the stop can end it now
        feed_stop(f);
        f = started(settings);
        ASSERT_NE(f, nullptr);
        feed_wait(f, 0, 0.2); // a moment to flood in: the stop holds whether it did or not
        double before = feed_clock();
        feed_stop(f);
        EXPECT_LT(feed_clock() - before, bound);
        expect_no_child_left();
    }
}

TEST(dash_feed, a_value_not_read_again_turns_stale) {
    // Its first reading answers, every later one hangs: the value ages past 3 intervals.
    std::string flag = temp("flag");
    remove(flag.c_str());
    feed_settings settings;
    settings.sources = {command(
        "once", "if [ -e '" + flag + "' ]; then sleep 60; else touch '" + flag + "'; echo 5; fi",
        0.05, 100)};
    feed* f = started(settings);
    ASSERT_NE(f, nullptr);
    render_values now;
    std::vector<value_change> changes;
    ASSERT_TRUE(take_until(
        f, [](const render_values& v) { return has(v, "once", value_stale); }, &now, &changes));
    EXPECT_EQ(find(now, "once")->number, 5); // the figure is kept
    EXPECT_EQ(find(now, "once")->reason.compare(0, 16, "not updated for "), 0)
        << find(now, "once")->reason;
    ASSERT_EQ(changes.size(), 2u); // came fresh, went stale
    EXPECT_EQ(changes[1].before, value_fresh);
    EXPECT_EQ(changes[1].after, value_stale);
    feed_take(f, &now, &changes);
    EXPECT_TRUE(changes.empty());
    feed_stop(f);
    remove(flag.c_str());
}

TEST(dash_feed, a_file_changing_under_the_feed_is_read_again) {
    std::string path = temp("changing"), aside = path + ".new";
    std::ofstream(path) << "1\n";
    feed_settings settings;
    settings.sources = {file("level", path)};
    feed* f = started(settings);
    ASSERT_NE(f, nullptr);
    render_values now;
    auto reads = [&](double number) {
        return take_until(
            f,
            [&](const render_values& v) {
                const value* level = find(v, "level");
                return level && level->state == value_fresh && level->number == number;
            },
            &now);
    };
    ASSERT_TRUE(reads(1));
    std::ofstream(path) << "22\n"; // rewritten in place
    ASSERT_TRUE(reads(22));
    std::ofstream(aside) << "3\n"; // replaced whole, as editors and writers of status files do
    ASSERT_EQ(rename(aside.c_str(), path.c_str()), 0);
    ASSERT_TRUE(reads(3));
    remove(path.c_str());
    ASSERT_TRUE(take_until(
        f, [](const render_values& v) { return has(v, "level", value_failed); }, &now));
    EXPECT_EQ(find(now, "level")->reason, "cannot read " + path + ": No such file or directory");
    EXPECT_EQ(find(now, "level")->number, 3); // the last figure, beside the marker
    feed_stop(f);
}

TEST(dash_feed, histories_keep_the_last_readings_oldest_first_with_gaps) {
    feed_settings settings;
    settings.sources = {command("t", "date +%s%N", 0.01), command("bad", "exit 1", 0.01)};
    settings.history = {{"t", 3}, {"bad", 2}};
    feed* f = started(settings);
    ASSERT_NE(f, nullptr);
    render_values now;
    ASSERT_TRUE(take_until(
        f,
        [&](const render_values&) {
            std::vector<uint64_t> counts = feed_counts(f);
            return counts[0] >= 6 && counts[1] >= 4;
        },
        &now));
    feed_stop(f);
    const std::vector<double>& t = now.history["t"];
    ASSERT_EQ(t.size(), 3u);
    EXPECT_LT(t[0], t[1]);
    EXPECT_LT(t[1], t[2]);
    ASSERT_EQ(now.history["bad"].size(), 2u);
    for (double gap : now.history["bad"]) EXPECT_TRUE(std::isnan(gap));
    EXPECT_EQ(now.history.count("x"), 0u);
}

TEST(dash_feed, a_source_that_cannot_be_opened_is_refused) {
    feed_settings settings;
    settings.sources = {command("w", "true")};
    settings.sources[0].argv.clear();
    std::string error;
    EXPECT_EQ(feed_start(settings, &error), nullptr);
    EXPECT_EQ(error, "source w: command: the program to run was expected");
    // No sources at all: a feed that never reads.
    feed* f = started(feed_settings{});
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(feed_wait(f, 0, 0.01));
    render_values now;
    EXPECT_EQ(feed_take(f, &now, nullptr), 0u);
    feed_stop(f);
    feed_stop(nullptr);
}

TEST(dash_feed, settings_from_a_layout) {
    const std::string sources =
        "sources:\n  system: {interval: 2s}\n  rig: {file: /run/rig, interval: 500ms}\n";
    struct settings_case {
        std::string widgets;
        bool system;
        std::map<std::string, unsigned> history;
    };
    const settings_case cases[] = {
        {"  - {type: clock, x: 0, y: 0, width: 10, height: 10}\n", false, {}},
        {"  - {type: text, x: 0, y: 0, width: 10, height: 10, text: \"{load.1}\"}\n", true, {}},
        {"  - {type: graph, x: 0, y: 0, width: 120, height: 10, value: rig}\n"
         "  - {type: graph, x: 0, y: 0, width: 10, height: 10, value: rig, points: 300}\n"
         "  - {type: graph, x: 0, y: 0, width: 50, height: 10, value: cpu.percent}\n",
         true,
         {{"rig", 300}, {"cpu.percent", 50}}},
    };
    for (const settings_case& c : cases) {
        SCOPED_TRACE(c.widgets);
        dash_layout layout;
        std::vector<layout_error> errors;
        ASSERT_TRUE(layout_parse(sources + "widgets:\n" + c.widgets, "f.yaml", &layout, &errors))
            << errors[0].message;
        feed_settings settings = feed_settings_for(layout);
        ASSERT_EQ(settings.sources.size(), c.system ? 2u : 1u);
        if (c.system) {
            EXPECT_EQ(settings.sources[0].interval, 2);
        }
        EXPECT_EQ(settings.sources.back().name, "rig");
        EXPECT_EQ(settings.sources.back().interval, 0.5);
        EXPECT_EQ(settings.history, c.history);
    }
}

} // namespace
