// The finder against the simulated board's trace, one line a bridge call: it leaves the bridge
// alone at idle, asks for a lost board on a pause that grows, opens it again as soon as the
// bridge says something changed, and where the bridge cannot say, polls on that growing pause.
#include "serve_test.h"

#include <quorl.h>

#include <chrono>
#include <filesystem>
#include <thread>

// The trace from byte `from` on, and how many of its lines start with `prefix`.
static std::string trace_since(const std::string& work, size_t from) {
    return read_file(work + "/trace").substr(from);
}

static unsigned lines_starting(const std::string& text, const std::string& prefix) {
    unsigned count = 0;
    for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
        count += text.compare(at, prefix.size(), prefix) == 0;
        if (text.find('\n', at) == std::string::npos) break;
    }
    return count;
}

// Index 15 never has a board in these tests: each listing asks for it once.
const std::string listing = "open 15";

TEST_F(serve_test, at_idle_the_finder_leaves_the_bridge_alone) {
    for (bool named : {false, true}) {
        SCOPED_TRACE(named ? "--board 0" : "every board");
        serve_settings settings;
        if (named) settings.boards = {0};
        start(settings);
        ASSERT_TRUE(json_flag(board_json(0), "open"));
        size_t before = read_file(work + "/trace").size();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        // At most 10 calls a minute holds: none in two seconds. Listing every second made 17 a
        // second.
        EXPECT_EQ(trace_since(work, before), "");
        stop();
    }
}

TEST_F(serve_test, a_lost_board_is_asked_for_on_a_growing_pause_and_back_once_the_bridge_says) {
    setenv("QUORL_SIM_FAIL", "unplugged", 1);
    start();
    std::string a = test_frame(41), b = test_frame(42);
    EXPECT_EQ(request("PUT", "/api/boards/0/frame", a).status, 202);
    ASSERT_TRUE(wait_idle(0, 1));
    write_file(board_dir() + "/unplugged", "");
    EXPECT_EQ(request("PUT", "/api/boards/0/frame", b).status, 202);
    ASSERT_TRUE(wait_until([&] { return !json_flag(board_json(0), "open"); }));
    size_t lost = read_file(work + "/trace").size();
    std::this_thread::sleep_for(std::chrono::milliseconds(4500));
    // Asked for 1 s and 3 s after the loss, the next time at 7 s; every second would be 4 times.
    unsigned asked = lines_starting(trace_since(work, lost), listing);
    EXPECT_GE(asked, 1u);
    EXPECT_LE(asked, 3u);

    // Plugged in again: the bridge's wait tells, and the board opens before the next pause ends.
    size_t back = read_file(work + "/trace").size();
    std::filesystem::remove(board_dir() + "/unplugged");
    ASSERT_TRUE(wait_until([&] { return json_flag(board_json(0), "open"); }, 10));
    std::string after = trace_since(work, back);
    size_t told = after.find(" -> changed\n"), opened = after.find("open 0\n");
    EXPECT_NE(told, std::string::npos) << after.substr(0, 400);
    EXPECT_LT(told, opened) << after.substr(0, 400);
    ASSERT_TRUE(wait_idle(0, 2));
    EXPECT_TRUE(board_file("frame.bin") == b);
}

// Run as serve_finder.without_a_wait against the simulated board as the vendor's DLL would show
// it, without our entries; skipped against the board that has them.
TEST_F(serve_test, without_a_wait_the_finder_polls_on_a_growing_pause) {
    if (quorl_wait_for_change(0) != QUORL_ERROR_UNSUPPORTED)
        GTEST_SKIP() << "the bridge can wait: this runs as serve_finder.without_a_wait";
    start();
    // A board plugged in later is still adopted, at the first pause's end.
    setenv("QUORL_SIM_BOARDS", "2", 1);
    ASSERT_TRUE(wait_until([&] { return json_flag(board_json(1), "open"); }, 10));
    size_t found = read_file(work + "/trace").size();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    // Found, the pause starts again at 1 s: asked at 1 s and 3 s, the next time at 7 s.
    unsigned asked = lines_starting(trace_since(work, found), listing);
    EXPECT_GE(asked, 1u);
    EXPECT_LE(asked, 3u);
}
