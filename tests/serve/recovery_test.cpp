// A board that goes away and comes back: the server closes it, looks for it (when the bridge
// says a device came, and on a pause that grows), and once it is back sends the attribute and
// then the last frame again.
#include "serve_test.h"

#include <chrono>
#include <filesystem>
#include <thread>

TEST_F(serve_test, a_lost_board_is_found_again_and_sent_its_attribute_and_last_frame) {
    setenv("QUORL_SIM_BOARDS", "2", 1);
    setenv("QUORL_SIM_FAIL", "0:unplugged", 1);
    start();
    std::string a = test_frame(21), b = test_frame(22);
    EXPECT_EQ(request("PUT", "/api/boards/0/frame", a).status, 202);
    ASSERT_TRUE(wait_idle(0, 1));
    EXPECT_EQ(request("PUT", "/api/boards/0/attribute", R"({"attribute":"RGB2GRAY"})").status, 202);
    ASSERT_TRUE(wait_until([&] { return board_register() == (4u << 4); }));

    // Unplugged: the next frame fails, the board is closed and said to be lost.
    write_file(board_dir() + "/unplugged", "");
    EXPECT_EQ(request("PUT", "/api/boards/0/frame", b).status, 202);
    ASSERT_TRUE(wait_until([&] { return !json_flag(board_json(0), "open"); }));
    std::string lost = board_json(0);
    EXPECT_NE(lost.find("\"last_error\":\""), std::string::npos) << lost;
    // The other board is not held up.
    EXPECT_EQ(request("PUT", "/api/boards/1/fill", R"({"rgb":[5,5,5]})").status, 202);
    ASSERT_TRUE(wait_idle(1, 1));
    // A frame sent meanwhile is the last one, to be sent once the board is back.
    std::string c = test_frame(23);
    EXPECT_EQ(request("PUT", "/api/boards/0/frame", c).status, 202);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_FALSE(json_flag(board_json(0), "open"));

    // Plugged back in, under its own name: found within a few seconds.
    size_t trace_before = read_file(work + "/trace").size();
    std::filesystem::remove(board_dir() + "/unplugged");
    ASSERT_TRUE(wait_until([&] { return json_flag(board_json(0), "open"); }, 10));
    ASSERT_TRUE(wait_idle(0, 2));
    EXPECT_TRUE(board_file("frame.bin") == c);
    EXPECT_EQ(board_register(), 4u << 4);
    // After the reopen: the register first (the attribute), then the frame's clear pulse.
    std::string after = read_file(work + "/trace").substr(trace_before);
    size_t attribute = after.find("write1 0 1 [40] -> 1 ok");
    size_t pulse = after.find("write1 0 1 [42] -> 1 ok");
    EXPECT_NE(attribute, std::string::npos) << after.substr(0, 400);
    EXPECT_LT(attribute, pulse);
    std::lock_guard<std::mutex> hold(log_lock);
    bool said_lost = false, said_back = false;
    for (const std::string& line : log) {
        said_lost = said_lost || line.find("board 0: lost") != std::string::npos;
        said_back = said_back || line.find("board 0: back as device 0") != std::string::npos;
    }
    EXPECT_TRUE(said_lost && said_back);
}

TEST_F(serve_test, a_board_back_with_nothing_new_gets_its_last_frame_again) {
    setenv("QUORL_SIM_FAIL", "unplugged", 1);
    start();
    std::string a = test_frame(31);
    EXPECT_EQ(request("PUT", "/api/boards/0/frame", a).status, 202);
    ASSERT_TRUE(wait_idle(0, 1));
    write_file(board_dir() + "/unplugged", "");
    EXPECT_EQ(request("PUT", "/api/boards/0/attribute", R"({"attribute":"ONLY_G"})").status, 202);
    ASSERT_TRUE(wait_until([&] { return !json_flag(board_json(0), "open"); }));
    // Its memory lost meanwhile, as a board unplugged loses it.
    write_file(board_dir() + "/frame.bin", std::string(960000, '\0'));
    std::filesystem::remove(board_dir() + "/unplugged");
    ASSERT_TRUE(wait_idle(0, 2, 15));
    EXPECT_TRUE(board_file("frame.bin") == a);
    EXPECT_EQ(board_register(), 2u << 4);
}

TEST_F(serve_test, a_board_asked_for_that_is_not_there_yet_is_found_when_it_comes) {
    serve_settings settings;
    settings.boards = {1};
    start(settings);
    EXPECT_FALSE(json_flag(board_json(0), "open"));
    EXPECT_EQ(request("PUT", "/api/boards/0/fill", R"({"rgb":[7,7,7]})").status, 202);
    // Two boards from now on: board 1 is plugged in.
    setenv("QUORL_SIM_BOARDS", "2", 1);
    ASSERT_TRUE(wait_until([&] { return json_flag(board_json(0), "open"); }, 10));
    ASSERT_TRUE(wait_idle(0, 1));
    EXPECT_NE(board_json(0).find("/board/1/screen.png"), std::string::npos);
}

TEST_F(serve_test, a_board_plugged_in_later_is_adopted) {
    start();
    EXPECT_EQ(board_json(1), "");
    setenv("QUORL_SIM_BOARDS", "2", 1);
    ASSERT_TRUE(wait_until([&] { return json_flag(board_json(1), "open"); }, 10));
    EXPECT_EQ(request("PUT", "/api/boards/1/fill", R"({"rgb":[7,7,7]})").status, 202);
    ASSERT_TRUE(wait_idle(1, 1));
}
