// quorl-dash from outside: its exit codes, its help and version, and what check and plan print.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace {
// status holds the exit code, or -1 when the shell did not end by exiting; out and err hold the
// whole of each stream.
struct run_result {
    int status;
    std::string out, err;
};

// Each test works in a folder of its own, named by process id and test name, so tests running side
// by side do not overwrite each other's files.
class dash_cli : public ::testing::Test {
  protected:
    fs::path folder;
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("quorl-dash-cli-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids come round again, so a folder left by an earlier run that was cut short is
        // emptied before use.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
    std::string write(const std::string& name, const std::string& text) {
        // Binary mode keeps the bytes as given. The unnamed stream closes at the end of this
        // statement, so the file is complete before its path is returned.
        std::ofstream(folder / name, std::ios::binary) << text;
        return (folder / name).string();
    }
    // The arguments are pasted into a shell command, so the shell splits them into words and
    // callers must quote paths themselves. Each run overwrites the files "out" and "err" in the
    // test's folder, so a test must not use these names for its own files.
    run_result run(const std::string& arguments) {
        std::string out = (folder / "out").string(), err = (folder / "err").string();
        std::string command = std::string("\"") + QUORL_DASH_EXE + "\" " + arguments + " >\"" +
                              out + "\" 2>\"" + err + "\"";
        int status = system(command.c_str());
        // The streams are read only after system() has returned, when the program has finished
        // writing. A failed system() call also gives -1, which no expected status matches.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read(out), read(err)};
    }
    // A file that cannot be opened reads as an empty string.
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};
} // namespace

static const std::string three = std::string(QUORL_DASH_LAYOUTS) + "/three.yaml";

TEST_F(dash_cli, help_version_and_bad_command_lines) {
    run_result help = run("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("check"), std::string::npos);
    EXPECT_NE(help.out.find("plan"), std::string::npos);
    run_result plan_help = run("plan --help");
    EXPECT_EQ(plan_help.status, 0);
    EXPECT_NE(plan_help.out.find("--json"), std::string::npos);
    run_result version = run("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("quorl-dash ") + QUORL_EXPECTED_VERSION + "\n");

    struct usage_case {
        const char* arguments;
        const char* said;
    };
    // Where said is null the wording is left open and only the shared rules below are checked:
    // status 2, nothing on stdout, and one line on stderr that begins with the program's name.
    const usage_case cases[] = {
        {"", "quorl-dash: A subcommand is required (see quorl-dash --help)\n"},
        {"check", "quorl-dash: FILE is required (see quorl-dash --help)\n"},
        {"draw a.yaml", nullptr},
        {"plan --jsn a.yaml", nullptr},
        {"check a.yaml b.yaml", nullptr},
    };
    for (const usage_case& c : cases) {
        SCOPED_TRACE(c.arguments);
        run_result got = run(c.arguments);
        EXPECT_EQ(got.status, 2);
        EXPECT_EQ(got.out, "");
        // rfind with position 0 can match only at the start, so this asks whether the text begins
        // with the prefix.
        EXPECT_EQ(got.err.rfind("quorl-dash: ", 0), 0u) << got.err;
        EXPECT_EQ(std::count(got.err.begin(), got.err.end(), '\n'), 1) << got.err;
        if (c.said) {
            EXPECT_EQ(got.err, c.said);
        }
    }
}

TEST_F(dash_cli, check_says_good_or_every_error) {
    run_result good = run("check \"" + three + "\"");
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_EQ(good.out, three + ": a layout of 3 widgets for board 0, turned 0\n");
    EXPECT_EQ(good.err, "");

    std::string bad = write("bad.yaml", "board: {rotation: 45}\nwidgets:\n  - {type: dial}\n");
    run_result broken = run("check \"" + bad + "\"");
    EXPECT_EQ(broken.status, 1);
    EXPECT_EQ(broken.out, "");
    EXPECT_EQ(broken.err,
              bad + ":1:19: board rotation: expected 0, 90, 180 or 270, found '45'\n" + bad +
                  ":3:12: widget 1 type: expected text, clock, bar, gauge, graph, image, rect or "
                  "line, found 'dial'\nquorl-dash: " +
                  bad + ": 2 errors, not a layout\n");

    // Read well, but naming a value no source gives.
    std::string unsourced =
        write("unsourced.yaml", "widgets:\n  - {type: text, x: 0, y: 0, width: 100, height: 20, "
                                "text: \"{wether.temp}\"}\n");
    // The error is placed at 2:5, the opening brace of the widget, rather than at its text. One
    // error also takes the singular in the closing line.
    run_result unknown = run("check \"" + unsourced + "\"");
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.out, "");
    EXPECT_NE(unknown.err.find(unsourced + ":2:5: "), std::string::npos) << unknown.err;
    EXPECT_NE(unknown.err.find("wether"), std::string::npos) << unknown.err;
    EXPECT_NE(unknown.err.find(unsourced + ": 1 error, not a layout\n"), std::string::npos)
        << unknown.err;

    // A control character from the file is shown, not sent to the terminal.
    std::string escape = write("escape.yaml", "\"\x1b[2J\": 1\n");
    run_result shown = run("check \"" + escape + "\"");
    EXPECT_EQ(shown.status, 1);
    EXPECT_NE(shown.err.find("unknown field '\\x1b[2J'"), std::string::npos) << shown.err;

    run_result missing = run("check \"" + (folder / "none.yaml").string() + "\"");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err,
              "quorl-dash: " + (folder / "none.yaml").string() + ": cannot be opened\n");
    // A file that cannot be read is status 1, like a bad layout, and not the 2 of a bad command
    // line; no part of a table is printed.
    run_result plan_missing = run("plan \"" + (folder / "none.yaml").string() + "\"");
    EXPECT_EQ(plan_missing.status, 1);
    EXPECT_EQ(plan_missing.out, "");
}

TEST_F(dash_cli, plan_as_a_table_and_as_json) {
    run_result table = run("plan \"" + three + "\"");
    EXPECT_EQ(table.status, 0) << table.err;
    EXPECT_EQ(table.err, "");
    // Bytes run from board row 0 to the widget's last row, at 1600 a row: cpu ends at row 119, so
    // 120 * 1600 = 192000. Load is bus time over interval: 188.9 ms every 500 ms is 37.8%. Whole
    // frames cost 944.6 ms for each update, and 1 + 2 + 0.5 updates a second make 330.6%. At the
    // top, cpu's 20 rows would be 32000 bytes, hence 6.3%.
    EXPECT_EQ(table.out,
              "board 0, rotation 0: the board's first rows are at the view's top\n"
              "widget           type   rows      interval    bytes   bus ms  max rate   load\n"
              "clock            clock  0-47            1s    76800     75.6    13.2/s   7.6%\n"
              "cpu              bar    100-119      500ms   192000    188.9     5.3/s  37.8%\n"
              "history          graph  500-599         2s   960000    944.6     1.1/s  47.2%\n"
              "load 92.6% of the bus, each widget sent alone as run --partial sends it (a full "
              "frame: 960000 bytes, 944.6 ms)\n"
              "whole frames (run without --partial): 330.6% of the bus\n"
              "warning: cpu (every 500ms) takes 37.8% of the bus at board rows 100-119; at the "
              "view's top edge (board rows 0-19) it would take 6.3%: move fast widgets toward the "
              "top\n"
              "warning: history (every 2s) takes 47.2% of the bus at board rows 500-599; at the "
              "view's top edge (board rows 0-99) it would take 7.9%: move fast widgets toward the "
              "top\n");
    run_result json = run("plan --json \"" + three + "\"");
    EXPECT_EQ(json.status, 0) << json.err;
    nlohmann::json document = nlohmann::json::parse(json.out);
    EXPECT_EQ(document["widgets"].size(), 3u);
    // The widgets keep the table's order, so index 2 is history. It reaches the last row, 599,
    // which makes its bytes equal to a full frame's.
    EXPECT_EQ(document["widgets"][2]["bytes"], 960000);
    EXPECT_EQ(document["frame"]["bytes"], 960000);
}
