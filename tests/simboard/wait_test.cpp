// QuorlBridgeWait: what makes a board come or go wakes the waiter; what a board does while it is
// there does not.
#include "sim_test.h"

#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <future>

namespace fs = std::filesystem;

// Ours, not the vendor's, so not among the entries ch341.h declares.
extern "C" int CH341_CALL QuorlBridgeWait(uint32_t timeout_ms);

// Each case starts from two boards, board 1 with the unplugged fault and its folder made.
struct change_case {
    const char* what;
    std::function<void(const std::string& root)> make;
};

TEST_F(sim_test, whatever_makes_a_board_come_or_go_ends_the_wait) {
    const change_case cases[] = {
        {"board 1 unplugged",
         [](const std::string& root) { write_file(root + "/1/unplugged", ""); }},
        {"a board more", [](const std::string&) { setenv("QUORL_SIM_BOARDS", "3", 1); }},
        {"a board less", [](const std::string&) { setenv("QUORL_SIM_BOARDS", "1", 1); }},
        {"board 0 fails to open",
         [](const std::string&) { setenv("QUORL_SIM_FAIL", "1:unplugged,0:open", 1); }},
        {"another state folder",
         [](const std::string& root) { setenv("QUORL_SIM_DIR", (root + "/other").c_str(), 1); }},
        {"settings an open refuses",
         [](const std::string&) { setenv("QUORL_SIM_BOARDS", "many", 1); }},
    };
    for (const change_case& c : cases) {
        SCOPED_TRACE(c.what);
        setenv("QUORL_SIM_DIR", dir.c_str(), 1);
        setenv("QUORL_SIM_BOARDS", "2", 1);
        setenv("QUORL_SIM_FAIL", "1:unplugged", 1);
        fs::create_directories(board_dir(1));
        fs::remove(board_dir(1) + "/unplugged");
        QuorlBridgeWait(0);
        EXPECT_EQ(QuorlBridgeWait(0), 0);
        c.make(dir);
        EXPECT_EQ(QuorlBridgeWait(20000), 1);
        // Told once: the next wait starts from what this one saw.
        EXPECT_EQ(QuorlBridgeWait(0), 0);
    }
}

// A waiter already waiting is woken, and a board back is a change as its leaving was.
TEST_F(sim_test, an_unplugged_board_wakes_a_waiter_and_so_does_its_return) {
    setenv("QUORL_SIM_FAIL", "unplugged", 1);
    ASSERT_NE(CH341OpenDevice(0), no_board);
    QuorlBridgeWait(0);
    for (bool away : {true, false}) {
        SCOPED_TRACE(away ? "unplugged" : "back");
        std::future<int> waiter =
            std::async(std::launch::async, [] { return QuorlBridgeWait(20000); });
        if (away)
            write_file(dir + "/unplugged", "");
        else
            fs::remove(dir + "/unplugged");
        EXPECT_EQ(waiter.get(), 1);
    }
}

// Frames, registers and pictures change the state folder, the fault's file stays: no change.
TEST_F(sim_test, a_board_at_work_leaves_the_wait_alone) {
    setenv("QUORL_SIM_FAIL", "unplugged", 1);
    std::string trace = work + "/trace";
    setenv("QUORL_SIM_TRACE", trace.c_str(), 1);
    ASSERT_NE(CH341OpenDevice(0), no_board);
    QuorlBridgeWait(0);
    std::future<int> waiter = std::async(std::launch::async, [] { return QuorlBridgeWait(1000); });
    ASSERT_TRUE(send_frame(0, pattern(3)));
    CH341CloseDevice(0);
    ASSERT_NE(CH341OpenDevice(0), no_board);
    EXPECT_EQ(waiter.get(), 0);
    // Only a wait that ends in a change is traced.
    EXPECT_EQ(read_file(trace).find("wait 1000"), std::string::npos);
    write_file(dir + "/unplugged", "");
    EXPECT_EQ(QuorlBridgeWait(20000), 1);
    EXPECT_NE(read_file(trace).find("wait 20000 -> changed\n"), std::string::npos);
}
