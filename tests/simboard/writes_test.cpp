// Every write lands in the state folder when it is made, and the picture follows the frame.
#include "sim_test.h"

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

TEST_F(sim_test, a_program_killed_mid_frame_leaves_what_the_board_holds) {
    const std::string old_frame = pattern(1), new_frame = pattern(2);
    for (size_t blocks : {1, 121, 234}) {
        ASSERT_NE(CH341OpenDevice(0), no_board);
        ASSERT_TRUE(send_frame(0, old_frame));
        CH341CloseDevice(0);
        int status = in_child([&] {
            if (CH341OpenDevice(0) == no_board || !send_frame(0, new_frame, blocks)) return 1;
            kill(getpid(), SIGKILL);
            return 2;
        });
        ASSERT_EQ(status, 128 + SIGKILL) << blocks;
        size_t landed = blocks * 4096;
        std::string frame = file("frame.bin");
        ASSERT_EQ(frame.size(), 960000u) << blocks;
        EXPECT_TRUE(frame.compare(0, landed, new_frame, 0, landed) == 0) << blocks;
        EXPECT_TRUE(frame.compare(landed, std::string::npos, old_frame, landed) == 0) << blocks;
        EXPECT_EQ(registers(dir), std::make_pair(0u, unsigned(landed))) << blocks;
        // The next connection finds the picture stale and shows what the board holds.
        ASSERT_NE(CH341OpenDevice(0), no_board);
        EXPECT_EQ(screen_problem(dir), "") << blocks;
        CH341CloseDevice(0);
    }
}

TEST_F(sim_test, the_picture_follows_each_frame_and_attribute_while_open) {
    ASSERT_NE(CH341OpenDevice(0), no_board);
    ASSERT_TRUE(send_frame(0, pattern(3)));
    EXPECT_EQ(screen_problem(dir), "") << "after a whole frame";
    ASSERT_TRUE(write1(0, 0x50));
    EXPECT_EQ(screen_problem(dir), "") << "after an attribute";
    // A prefix is shown when the next frame starts, or at close; until then the picture is the
    // last whole frame's.
    std::string shown = file("screen.png");
    ASSERT_TRUE(send_frame(0, pattern(4), 10, 0x50));
    EXPECT_TRUE(file("screen.png") == shown) << "the picture changed";
    ASSERT_TRUE(send_frame(0, pattern(5), 0, 0x50));
    EXPECT_EQ(screen_problem(dir), "") << "after the next clear pulse";
    EXPECT_FALSE(file("screen.png") == shown) << "the prefix is not shown";
    shown = file("screen.png");
    ASSERT_TRUE(send_frame(0, pattern(6), 20, 0x50));
    CH341CloseDevice(0);
    EXPECT_EQ(screen_problem(dir), "") << "after close";
    EXPECT_FALSE(file("screen.png") == shown) << "the second prefix is not shown";
    EXPECT_EQ(registers(dir), std::make_pair(0x50u, 81920u));
}

// frame.bin is written in place, never mapped: a program that cuts it short while the board is
// open costs nothing but the file's length, which the board's writes and next open repair.
TEST_F(sim_test, frame_bin_cut_short_under_an_open_board) {
    ASSERT_NE(CH341OpenDevice(0), no_board);
    ASSERT_TRUE(send_frame(0, pattern(8), 100));
    fs::resize_file(dir + "/frame.bin", 0);
    ASSERT_TRUE(send_frame(0, pattern(9), 235));
    uint8_t back[4] = {};
    uint32_t length = 4;
    ASSERT_TRUE(write1(0, 0x02) && write1(0, 0x00));
    ASSERT_NE(CH341MemReadAddr0(0, back, &length), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 4), pattern(9).substr(0, 4));
    CH341CloseDevice(0);
    EXPECT_TRUE(file("frame.bin") == pattern(9));
    fs::resize_file(dir + "/frame.bin", 1000);
    ASSERT_NE(CH341OpenDevice(0), no_board);
    CH341CloseDevice(0);
    EXPECT_EQ(file("frame.bin").size(), 960000u);
}

TEST_F(sim_test, a_state_folder_of_earlier_versions_loads) {
    // They kept "control address" alone in board.txt, and frame.bin was read as far as it went.
    const std::pair<size_t, const char*> sizes[] = {
        {960000, "whole"}, {1000, "short"}, {970000, "long"}};
    for (auto& [size, what] : sizes) {
        workspace_remove(dir);
        std::filesystem::create_directories(dir);
        std::string old_frame = pattern(5).substr(0, std::min<size_t>(size, 960000));
        old_frame.resize(size, 'x');
        write_file(dir + "/frame.bin", old_frame);
        write_file(dir + "/board.txt", "80 4096\n");
        write_file(dir + "/screen.png", "not the picture");
        ASSERT_NE(CH341OpenDevice(0), no_board) << what;
        EXPECT_EQ(screen_problem(dir), "") << what;
        ASSERT_TRUE(write0(0, "abcd"));
        CH341CloseDevice(0);
        std::string expected = old_frame.substr(0, 960000);
        expected.resize(960000, '\0');
        expected.replace(4096, 4, "abcd");
        EXPECT_TRUE(file("frame.bin") == expected) << what;
        EXPECT_EQ(registers(dir), std::make_pair(80u, 4100u)) << what;
        // Its first line is still all that an earlier version reads.
        std::istringstream lines(file("board.txt"));
        std::string first;
        std::getline(lines, first);
        EXPECT_EQ(first, "80 4100") << what;
    }
}

TEST_F(sim_test, reads_and_writes_past_the_end_move_the_address_no_further) {
    ASSERT_NE(CH341OpenDevice(0), no_board);
    ASSERT_TRUE(send_frame(0, pattern(6)));
    std::string shown = file("screen.png");
    uint32_t length = 4096;
    char block[4096] = {};
    EXPECT_TRUE(CH341MemWriteAddr0(0, block, &length));
    EXPECT_EQ(length, 4096u);
    EXPECT_TRUE(CH341MemReadAddr0(0, block, &length));
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(registers(dir), std::make_pair(0u, 960000u));
    EXPECT_TRUE(file("frame.bin") == pattern(6));
    EXPECT_TRUE(file("screen.png") == shown) << "the picture changed";
    // A read from the start gives the frame back and moves the address on.
    ASSERT_TRUE(write1(0, 0x02));
    length = 4096;
    EXPECT_TRUE(CH341MemReadAddr0(0, block, &length));
    EXPECT_EQ(std::string(block, length), pattern(6).substr(0, 4096));
    EXPECT_EQ(registers(dir), std::make_pair(2u, 4096u));
}

TEST_F(sim_test, a_missing_length_or_buffer_fails_without_a_crash) {
    ASSERT_NE(CH341OpenDevice(0), no_board);
    uint8_t byte = 0;
    EXPECT_FALSE(CH341MemWriteAddr0(0, &byte, nullptr));
    EXPECT_FALSE(CH341MemWriteAddr1(0, &byte, nullptr));
    EXPECT_FALSE(CH341MemReadAddr0(0, &byte, nullptr));
    uint32_t length = 4;
    EXPECT_FALSE(CH341MemWriteAddr0(0, nullptr, &length));
    EXPECT_EQ(length, 0u);
    length = 4;
    EXPECT_FALSE(CH341MemWriteAddr1(0, nullptr, &length));
    length = 4;
    EXPECT_FALSE(CH341MemReadAddr0(0, nullptr, &length));
    EXPECT_EQ(registers(dir), std::make_pair(0u, 0u));
}
