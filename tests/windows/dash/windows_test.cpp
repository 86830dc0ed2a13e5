// quorl-dash.exe under Wine against this build's quorl-dash on the same layouts: its renders like
// Linux's by the golden pictures' rule (golden_compare.h), and check and plan saying what Linux's
// say. Each platform is given its own form of the paths (..\layout\board.yaml on Windows), and a
// Windows console program ends its lines in CR LF: the text is compared past those two. The fonts
// and the picture go beside the layouts, where a Windows user would put them, and the zones come
// from Wine's Z: drive. QUORL_TEST_DASH names the .exe; the harness runs it through
// QUORL_TEST_WRAPPER with QUORL_TEST_DLLS beside it (tests/windows). Without it the tests skip.
#include "golden_compare.h"
#include "harness.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const values =
    "{\"cpu.percent\": 73.4, \"memory.percent\": 41, \"uptime.hours\": 26.2, \"rig\": 3, "
    "\"site\": \"Llanfairpwllgwyngyll\", \"load.1\": [0.5, 0.7, 1.2, 1.1, 0.9, 1.6, 2.1, 1.8, "
    "1.4, 1.0, 0.8, 0.6, 0.9, 1.3]}";
const char* const at = "2027-01-05T12:34:56Z";

struct dash_output {
    int status = -1;
    std::string out, err;
};

std::string shell_word(const std::string& word) {
    std::string text = "'";
    for (char c : word) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

void replace_all(std::string* text, const std::string& from, const std::string& to) {
    for (size_t at = text->find(from); at != std::string::npos;
         at = text->find(from, at + to.size()))
        text->replace(at, from.size(), to);
}

class dash_windows : public testing::Test {
  protected:
    static std::string work;

    // The layouts, DejaVu and a picture in work/layout; the runs beside it, so that
    // "../layout/..." (Linux) and "..\layout\..." (Windows) name them.
    static void SetUpTestSuite() {
        work = workspace_make();
        fs::path layout = fs::path(work) / "layout";
        fs::create_directories(layout);
        fs::create_directories(fs::path(work) / "linux");
        for (const char* name : {"board.yaml", "words.yaml", "turned.yaml", "broken.yaml"})
            fs::copy_file(fs::path(QUORL_DASH_WINDOWS_FIXTURES) / name, layout / name);
        for (const char* name : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf"})
            fs::copy_file(fs::path("/usr/share/fonts/truetype/dejavu") / name, layout / name);
        cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 64, 48);
        cairo_t* cr = cairo_create(picture);
        cairo_set_source_rgb(cr, 0.9, 0.6, 0.1);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 0.1, 0.3, 0.8);
        cairo_arc(cr, 32, 24, 18, 0, 6.2832);
        cairo_fill(cr);
        cairo_destroy(cr);
        cairo_surface_write_to_png(picture, (layout / "picture.png").c_str());
        cairo_surface_destroy(picture);
    }
    static void TearDownTestSuite() { workspace_remove(work); }

    void SetUp() override {
        const char* exe = getenv("QUORL_TEST_DASH");
        if (!exe || !*exe) GTEST_SKIP() << "QUORL_TEST_DASH names no quorl-dash.exe";
        windows = exe;
    }

    // `args` with "LAYOUT/" for the layouts' folder, run by this build's quorl-dash in
    // work/linux.
    dash_output run_linux(std::vector<std::string> args) const {
        std::string command = "cd " + shell_word(work + "/linux") +
                              " && TZDIR=/usr/share/zoneinfo " + shell_word(QUORL_DASH_EXE);
        for (std::string& arg : args) {
            replace_all(&arg, "LAYOUT/", "../layout/");
            command += " " + shell_word(arg);
        }
        command += " >out 2>err";
        dash_output result;
        int status = system(command.c_str());
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = read_file(work + "/linux/out");
        result.err = read_file(work + "/linux/err");
        return result;
    }

    // The same by quorl-dash.exe in a run folder of work, its output in Linux's form.
    dash_output run_windows(std::vector<std::string> args) const {
        for (std::string& arg : args) replace_all(&arg, "LAYOUT/", "..\\layout\\");
        quorl_run run =
            run_other_program(windows, work, args, "", {{"TZDIR", "Z:\\usr\\share\\zoneinfo"}});
        dash_output result{run.status, run.out, run.err};
        for (std::string* text : {&result.out, &result.err}) {
            replace_all(text, "\r\n", "\n");
            replace_all(text, "..\\\\layout\\\\", "../layout/"); // in JSON's strings
            replace_all(text, "..\\layout\\", "../layout/");
        }
        return result;
    }

    std::string windows;
};

std::string dash_windows::work;

TEST_F(dash_windows, renders_like_linux) {
    for (const char* name : {"board", "words", "turned"}) {
        SCOPED_TRACE(name);
        std::string layout = std::string("LAYOUT/") + name + ".yaml";
        dash_output reference =
            run_linux({"render", layout, std::string("../linux-") + name + ".png", "--at", at,
                       "--values", values});
        ASSERT_EQ(reference.status, 0) << reference.err;
        dash_output tried =
            run_windows({"render", layout, std::string("..\\windows-") + name + ".png", "--at", at,
                         "--values", values});
        ASSERT_EQ(tried.status, 0) << tried.err;
        EXPECT_EQ(tried.err, reference.err);
        expect_like_golden(work + "/linux-" + name + ".png", work + "/windows-" + name + ".png",
                           5000);
    }
}

TEST_F(dash_windows, check_and_plan_say_what_linux_says) {
    const std::vector<std::vector<std::string>> commands = {
        {"check", "LAYOUT/board.yaml"},
        {"check", "LAYOUT/broken.yaml"},
        {"plan", "LAYOUT/board.yaml"},
        {"plan", "LAYOUT/board.yaml", "--json"},
        {"plan", "LAYOUT/turned.yaml", "--json"},
        {"plan", "LAYOUT/broken.yaml"}};
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command[0] + " " + command[1] + (command.size() > 2 ? " " + command[2] : ""));
        dash_output reference = run_linux(command), tried = run_windows(command);
        EXPECT_EQ(tried.status, reference.status);
        EXPECT_EQ(tried.out, reference.out);
        EXPECT_EQ(tried.err, reference.err);
    }
}

} // namespace
