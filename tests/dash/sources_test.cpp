// Values and their states, what is taken from a text, the system from fixture folders, and a
// file source as its file changes.
#include "source.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>

namespace {

const std::string fixtures = QUORL_DASH_FIXTURES "/system/";

std::map<std::string, value> by_name(const std::vector<value>& values) {
    std::map<std::string, value> named;
    for (const value& v : values) named[v.name] = v;
    return named;
}

TEST(dash_values, text_becomes_a_number_only_when_all_of_it_is_one) {
    struct row {
        const char* text;
        bool numeric;
        double number;
    } rows[] = {{"42", true, 42},        {" 3.5\n", true, 3.5}, {"-1e3", true, -1000},
                {"nan", false, 0},       {"inf", false, 0},     {"0x10", false, 0},
                {"12 apples", false, 0}, {"", false, 0},        {"1.2.3", false, 0},
                {"1e999", false, 0}};
    for (const row& r : rows) {
        value v = value_parsed("x", r.text, 7);
        EXPECT_EQ(v.numeric, r.numeric) << r.text;
        EXPECT_EQ(v.state, value_fresh) << r.text;
        EXPECT_EQ(v.read_at, 7);
        if (r.numeric) {
            EXPECT_DOUBLE_EQ(v.number, r.number) << r.text;
        } else {
            EXPECT_EQ(v.text, r.text);
        }
    }
}

TEST(dash_values, a_change_is_told_once_and_ageing_makes_values_stale) {
    value_set set;
    auto changes =
        values_merge(&set, {value_number("a", 1, 0), value_missing("b", value_failed, "gone", 0)});
    ASSERT_EQ(changes.size(), 2u); // new names, whatever their state
    EXPECT_FALSE(changes[0].known_before);
    // The same states and reasons again, new figures: nothing to tell.
    EXPECT_TRUE(
        values_merge(&set, {value_number("a", 2, 1), value_missing("b", value_failed, "gone", 1)})
            .empty());
    EXPECT_EQ(value_find(set, "a")->number, 2);
    changes = values_merge(&set, {value_missing("b", value_failed, "still gone", 2)});
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].reason, "still gone");
    changes = values_merge(&set, {value_number("b", 5, 3)});
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].before, value_failed);
    EXPECT_EQ(changes[0].after, value_fresh);

    changes = values_expire(&set, 5, 2.5); // a read at 1, b at 3
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].name, "a");
    EXPECT_EQ(value_find(set, "a")->state, value_stale);
    EXPECT_EQ(value_find(set, "a")->reason, "not updated for 4 s");
    EXPECT_TRUE(values_expire(&set, 5, 2.5).empty());
    EXPECT_EQ(value_find(set, "c"), nullptr);
}

source opened(const source_setup& setup) {
    source s;
    std::string error;
    EXPECT_TRUE(source_open(setup, &s, &error)) << error;
    return s;
}

source_setup command_setup(std::vector<source_field> fields) {
    source_setup setup;
    setup.kind = source_command;
    setup.name = "w";
    setup.argv = {"true"};
    setup.fields = std::move(fields);
    return setup;
}

TEST(dash_values, fields_are_taken_by_first_line_regex_or_json_pointer) {
    const std::string json = R"({"main": {"temp": 21.5, "sky": "rain"}, "ok": true, "list": [1]})";
    struct row {
        source_field field;
        std::string text;
        std::string name;
        value_state state;
        std::string shown; // the text, or the reason when failed
    } rows[] = {
        {{"", extract_first_line, "", -1}, "17\nsecond\n", "w", value_fresh, "17"},
        {{"", extract_first_line, "", -1}, "dos line\r\n", "w", value_fresh, "dos line"},
        {{"", extract_first_line, "", -1}, "", "w", value_failed, "empty"},
        {{"t", extract_regex, "temp=(\\d+)", -1}, "city\ntemp=19 C\n", "w.t", value_fresh, "19"},
        {{"t", extract_regex, "temp=\\d+", -1}, "temp=19", "w.t", value_fresh, "temp=19"},
        {{"t", extract_regex, "(a)|(b)", 2}, "b", "w.t", value_fresh, "b"},
        {{"t", extract_regex, "temp=(\\d+)", -1},
         "none",
         "w.t",
         value_failed,
         "no line matches the regular expression"},
        {{"t", extract_json, "/main/temp", -1}, json, "w.t", value_fresh, "21.5"},
        {{"s", extract_json, "/main/sky", -1}, json, "w.s", value_fresh, "rain"},
        {{"o", extract_json, "/ok", -1}, json, "w.o", value_fresh, "1"},
        {{"l", extract_json, "/list", -1}, json, "w.l", value_fresh, "[1]"},
        {{"m", extract_json, "/main/wind", -1}, json, "w.m", value_failed, "nothing at /main/wind"},
        {{"m", extract_json, "/list/7", -1}, json, "w.m", value_failed, "nothing at /list/7"},
        {{"m", extract_json, "/a", -1}, "{not json", "w.m", value_failed, "not JSON"},
        // Either would take the stack with it.
        {{"m", extract_json, "/a", -1},
         std::string(30000, '[') + std::string(30000, ']'),
         "w.m",
         value_failed,
         "JSON nested too deeply"},
        {{"m", extract_json, "/a", -1}, "[\"[[[[\"]", "w.m", value_failed, "nothing at /a"},
        {{"t", extract_regex, "((?:x|y)*)", -1},
         std::string(65536, 'x'),
         "w.t",
         value_fresh,
         std::string(2048, 'x')},
    };
    for (const row& r : rows) {
        source s = opened(command_setup({r.field}));
        std::vector<value> values = source_extract(s, r.text, 1);
        ASSERT_EQ(values.size(), 1u);
        EXPECT_EQ(values[0].name, r.name) << r.field.pattern;
        EXPECT_EQ(values[0].state, r.state) << r.field.pattern;
        EXPECT_EQ(r.state == value_failed ? values[0].reason : values[0].text, r.shown)
            << r.field.pattern;
    }
}

TEST(dash_values, a_source_that_cannot_be_is_refused_with_what_is_wrong) {
    struct row {
        source_setup setup;
        const char* expected;
    };
    source_setup no_name = command_setup({});
    no_name.name = "";
    source_setup no_program = command_setup({});
    no_program.argv = {};
    source_setup two_lines = command_setup({});
    two_lines.shell = true;
    two_lines.argv = {"echo", "a"};
    source_setup no_time = command_setup({});
    no_time.timeout = 0;
    source_setup no_path;
    no_path.kind = source_file;
    no_path.name = "f";
    row rows[] = {
        {no_name, "a command or file source needs a name"},
        {no_program, "command: the program to run was expected"},
        {two_lines, "command: with shell, one line for /bin/sh -c was expected"},
        {no_time, "timeout: a number of seconds above 0 was expected"},
        {no_path, "path: the file to read was expected"},
        {command_setup({{"t", extract_regex, "(", -1}}), "field 'w.t': not a regular expression"},
        {command_setup({{"t", extract_regex, "(a)", 2}}),
         "field 'w.t': the regular expression has 1 groups, not 2"},
        {command_setup({{"t", extract_json, "main/temp", -1}}),
         "field 'w.t': a JSON pointer (\"/a/0/b\") was expected, not 'main/temp'"},
    };
    for (const row& r : rows) {
        source s;
        std::string error;
        EXPECT_FALSE(source_open(r.setup, &s, &error)) << r.expected;
        EXPECT_EQ(error.substr(0, strlen(r.expected)), r.expected);
    }
}

source system_source(const std::string& root) {
    source_setup setup;
    setup.root = root;
    setup.space = [](const std::string& mount, disk_space* space, std::string* error) {
        if (mount == "/mnt/my disk") {
            *error = "cannot tell /mnt/my disk's space: Permission denied";
            return false;
        }
        space->total_bytes = 1000;
        space->used_bytes = 200;
        space->free_bytes = 600; // what root keeps back is neither
        return true;
    };
    return opened(setup);
}

struct expected_value {
    const char* name;
    value_state state;
    double number; // when fresh
};

void expect_values(const std::map<std::string, value>& got,
                   const std::vector<expected_value>& expected) {
    for (const expected_value& e : expected) {
        auto found = got.find(e.name);
        ASSERT_NE(found, got.end()) << e.name;
        EXPECT_EQ(found->second.state, e.state) << e.name << ": " << found->second.reason;
        if (e.state == value_fresh) {
            EXPECT_NEAR(found->second.number, e.number, 1e-9) << e.name;
        }
    }
}

TEST(dash_system, the_first_reading_gives_levels_and_no_rates_yet) {
    source s = system_source(fixtures + "first");
    auto got = by_name(source_read(&s, 100));
    expect_values(got, {
                           {"cpu.percent", value_stale, 0},
                           {"cpu.0.percent", value_stale, 0},
                           {"cpu.count", value_fresh, 2},
                           {"load.1", value_fresh, 0.52},
                           {"load.15", value_fresh, 0.59},
                           {"memory.total_bytes", value_fresh, 8192000000},
                           {"memory.used_percent", value_fresh, 25},
                           {"swap.used_percent", value_fresh, 25},
                           {"swap.free_bytes", value_fresh, 1536000000},
                           {"uptime.seconds", value_fresh, 12345.67},
                           {"disk./.used_percent", value_fresh, 25},
                           {"disk./.total_bytes", value_fresh, 1000},
                           {"disk./mnt/my disk.used_percent", value_failed, 0},
                           {"disk.sda.read_bytes_per_s", value_stale, 0},
                           {"net.eth0.rx_bytes_per_s", value_stale, 0},
                           {"temp.coretemp.Package_id_0", value_fresh, 45},
                           {"temp.coretemp.temp2", value_fresh, 43.5},
                           {"temp.nvme.Composite", value_fresh, 38.85},
                           {"temp.nvme_hwmon2.temp1", value_fresh, 40},
                           {"fan.thinkpad.fan1", value_fresh, 2100},
                           {"battery.percent", value_fresh, 87},
                           {"battery.BAT0.percent", value_fresh, 87},
                       });
    EXPECT_EQ(got["cpu.percent"].reason, "a rate needs a second reading");
    EXPECT_EQ(got["battery.status"].text, "Discharging");
    EXPECT_EQ(got["disk./mnt/my disk.used_percent"].reason,
              "cannot tell /mnt/my disk's space: Permission denied");
    // Pseudo filesystems and devices are left out; a limit file is no sensor.
    for (const char* absent : {"disk./proc.used_percent", "disk./run.used_percent",
                               "disk.loop0.read_bytes_per_s", "temp.coretemp.temp1_crit"})
        EXPECT_EQ(got.count(absent), 0u) << absent;
}

TEST(dash_system, the_second_reading_gives_rates_over_the_time_between) {
    source s = system_source(fixtures + "first");
    source_read(&s, 100);
    s.system.root = fixtures + "second";
    auto got = by_name(source_read(&s, 102));
    expect_values(got, {
                           {"cpu.percent", value_fresh, 27.5},
                           {"cpu.0.percent", value_fresh, 50},
                           {"cpu.1.percent", value_fresh, 5},
                           {"disk.sda.read_bytes_per_s", value_fresh, 2000 * 512 / 2.0},
                           {"disk.sda.write_bytes_per_s", value_fresh, 4000 * 512 / 2.0},
                           {"disk.sda1.read_bytes_per_s", value_fresh, 0},
                           {"net.eth0.rx_bytes_per_s", value_fresh, 100000},
                           {"net.eth0.tx_bytes_per_s", value_fresh, 20000},
                           {"net.lo.rx_bytes_per_s", value_fresh, 0},
                           {"net.wlan0.rx_bytes_per_s", value_failed, 0},
                           {"battery.percent", value_fresh, 86},
                       });
    EXPECT_EQ(got["net.wlan0.rx_bytes_per_s"].reason, "not reported any more");
    // Gone once said: the next reading names it no more.
    EXPECT_EQ(by_name(source_read(&s, 104)).count("net.wlan0.rx_bytes_per_s"), 0u);
    // Counters that went back (a reboot between, the first snapshot again): stale, not huge.
    s.system.root = fixtures + "first";
    got = by_name(source_read(&s, 106));
    EXPECT_EQ(got["disk.sda.read_bytes_per_s"].state, value_stale);
    EXPECT_EQ(got["disk.sda.read_bytes_per_s"].reason, "the counter went back");
    EXPECT_EQ(got["cpu.percent"].state, value_stale);
}

TEST(dash_system, what_cannot_be_read_is_failed_with_the_reason) {
    source_setup setup;
    setup.root = fixtures + "nowhere";
    source s = opened(setup);
    auto got = by_name(source_read(&s, 1));
    for (const char* name :
         {"cpu.percent", "load.1", "memory.used_percent", "swap.used_percent", "uptime.seconds"}) {
        EXPECT_EQ(got[name].state, value_failed) << name;
        EXPECT_NE(got[name].reason.find("No such file or directory"), std::string::npos) << name;
    }
    // Under a folder that is not the real root, statvfs would tell the machine's disks.
    s = opened(setup);
    s.system.root = fixtures + "first";
    got = by_name(source_read(&s, 1));
    EXPECT_EQ(got["disk./.used_percent"].state, value_failed);
    EXPECT_EQ(got["disk./.used_percent"].reason, "disk space is read under the real root only");
}

TEST(dash_system, garbled_files_give_failures_and_no_more) {
    const std::string root = ::testing::TempDir() + "dash_garbled_" + std::to_string(getpid());
    const std::pair<const char*, const char*> files[] = {
        {"/proc/stat", "cpu\ncpu0 1 x\ncpu1 99999999999999999999999\n"},
        {"/proc/loadavg", "high\n"},
        {"/proc/meminfo", "MemTotal: lots\nMemAvailable: 99 kB\n"},
        {"/proc/uptime", ""},
        {"/proc/diskstats", "8 0\n   8 0 sda 1 2 3\n\n"},
        {"/proc/net/dev", "eth0: 1 2 3\n:\nlo 1 2 3 4 5 6 7 8 9\n"},
        {"/proc/self/mounts", "/dev/sda1\n\\\n/dev/x /a\\04\n"},
        {"/sys/class/hwmon/hwmon0/temp1_input", "hot\n"},
        {"/sys/class/power_supply/BAT0/type", "Battery"},
    };
    for (const auto& [name, text] : files) {
        std::string path = root + name;
        ASSERT_EQ(system(("mkdir -p '" + path.substr(0, path.rfind('/')) + "'").c_str()), 0);
        std::ofstream(path) << text;
    }
    source_setup setup;
    setup.root = root;
    source s = opened(setup);
    auto got = by_name(source_read(&s, 1));
    got = by_name(source_read(&s, 2));
    EXPECT_EQ(got["load.1"].state, value_failed);
    EXPECT_EQ(got["uptime.seconds"].state, value_failed);
    EXPECT_EQ(got["memory.used_percent"].state, value_fresh);
    EXPECT_EQ(got["memory.used_percent"].number, 0);
    EXPECT_EQ(got["temp.hwmon0.temp1"].state, value_failed);
    EXPECT_EQ(got["cpu.percent"].state, value_stale);
    EXPECT_EQ(got.count("battery.percent"), 0u); // no capacity told
    EXPECT_EQ(system(("rm -rf '" + root + "'").c_str()), 0);
}

TEST(dash_system, the_real_machine_reads_without_failures) {
    source s = opened(source_setup{});
    auto got = by_name(source_read(&s, 1));
    for (const char* name :
         {"cpu.count", "memory.used_percent", "uptime.seconds", "disk./.used_percent"})
        EXPECT_EQ(got[name].state, value_fresh) << name << ": " << got[name].reason;
}

struct file_source_test : ::testing::Test {
    std::string path = ::testing::TempDir() + "dash_file_" + std::to_string(getpid());
    void write(const std::string& text, const std::string& to = "") {
        std::ofstream(to.empty() ? path : to, std::ios::trunc) << text;
    }
    void TearDown() override { remove(path.c_str()); }
};

TEST_F(file_source_test, is_read_again_when_it_changes_and_failed_when_gone) {
    source_setup setup;
    setup.kind = source_file;
    setup.name = "room";
    setup.path = path;
    setup.fields = {{"temp", extract_json, "/temp", -1}};
    source s = opened(setup);
    write(R"({"temp": 20})");
    EXPECT_EQ(source_read(&s, 1)[0].number, 20);
    EXPECT_EQ(source_read(&s, 2)[0].read_at, 2); // unchanged: the same, still fresh
    write(R"({"temp": 21.5})");
    EXPECT_EQ(source_read(&s, 3)[0].number, 21.5);
    // Replaced by rename with a file of the same size: another inode, read again.
    std::string other = path + ".new";
    write(R"({"temp": 22.5})", other);
    ASSERT_EQ(rename(other.c_str(), path.c_str()), 0);
    EXPECT_EQ(source_read(&s, 4)[0].number, 22.5);

    remove(path.c_str());
    value gone = source_read(&s, 5)[0];
    EXPECT_EQ(gone.state, value_failed);
    EXPECT_EQ(gone.reason, "cannot read " + path + ": No such file or directory");
    EXPECT_EQ(gone.number, 22.5); // the last figure kept beside the marker
    write(R"({"temp": 23})");
    EXPECT_EQ(source_read(&s, 6)[0].state, value_fresh);
    EXPECT_EQ(source_read(&s, 6)[0].number, 23);
}

// Rewritten in place, the same size, and its time left as it was, as a coarse clock (FAT, some
// network file systems) leaves it within one tick: a reading that came that soon after a write
// proves nothing, and the file is read again.
TEST_F(file_source_test, a_write_within_the_tick_of_the_last_reading_is_seen) {
    source_setup setup;
    setup.kind = source_file;
    setup.name = "room";
    setup.path = path;
    source s = opened(setup);
    write("20");
    struct stat first;
    ASSERT_EQ(stat(path.c_str(), &first), 0);
    EXPECT_EQ(source_read(&s, 1)[0].number, 20);
    write("21");
    struct timespec times[2] = {first.st_atim, first.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    EXPECT_EQ(source_read(&s, 2)[0].number, 21);
}

TEST(dash_file, a_proc_file_is_read_every_time) {
    // Size 0 and a fixed time, whatever it says: no change would ever be seen.
    source_setup setup;
    setup.kind = source_file;
    setup.name = "up";
    setup.path = "/proc/uptime";
    setup.fields = {{"", extract_regex, "^(\\S+)", -1}};
    source s = opened(setup);
    double first = source_read(&s, 1)[0].number;
    usleep(50000); // five of its hundredths
    EXPECT_GT(source_read(&s, 2)[0].number, first);
}

} // namespace
