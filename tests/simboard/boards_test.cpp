// Several boards side by side, each in a folder of its own.
#include "sim_test.h"

#include <stdlib.h>

#include <chrono>
#include <filesystem>

namespace fs = std::filesystem;

static std::string name_of(unsigned index) {
    const char* name = static_cast<const char*>(CH341GetDeviceName(index));
    return name ? name : "(none)";
}

TEST_F(sim_test, two_boards_side_by_side_keep_apart) {
    setenv("QUORL_SIM_BOARDS", "2", 1);
    // Writes to a board not open fail and move nothing.
    uint32_t length = 1;
    uint8_t byte = 0x30;
    EXPECT_FALSE(CH341MemWriteAddr1(1, &byte, &length));
    EXPECT_EQ(length, 0u);

    void* first = CH341OpenDevice(0);
    void* second = CH341OpenDevice(1);
    ASSERT_NE(first, no_board);
    ASSERT_NE(second, no_board);
    EXPECT_NE(first, second);
    EXPECT_EQ(name_of(0), board_name(dir));
    EXPECT_EQ(name_of(1), board_name(dir + "/1"));

    // Interleaved, so that one board's writes cannot land on the other.
    const std::string a = pattern(10), b = pattern(11);
    ASSERT_TRUE(write1(0, 0x02) && write1(1, 0x12) && write1(0, 0x00) && write1(1, 0x10));
    for (size_t k = 0; k < 100; ++k) {
        ASSERT_TRUE(write0(0, a.substr(k * 4096, 4096)));
        ASSERT_TRUE(write0(1, b.substr(k * 4096, 4096)));
    }
    // Closing one leaves the other open.
    CH341CloseDevice(0);
    EXPECT_FALSE(write0(0, "x"));
    EXPECT_EQ(name_of(0), "(none)");
    for (size_t k = 100; k < 235; ++k) ASSERT_TRUE(write0(1, b.substr(k * 4096, 4096)));
    EXPECT_EQ(registers(board_dir(1)), std::make_pair(0x10u, 960000u));
    EXPECT_EQ(screen_problem(board_dir(1)), "");
    CH341CloseDevice(1);

    EXPECT_TRUE(file("frame.bin", 1) == b);
    std::string expected = a.substr(0, 409600);
    expected.resize(960000, '\0');
    EXPECT_TRUE(file("frame.bin") == expected);
    EXPECT_EQ(registers(dir), std::make_pair(0u, 409600u));
    EXPECT_EQ(screen_problem(dir), "");
}

TEST_F(sim_test, an_index_the_board_count_leaves_out_is_not_plugged_in) {
    const std::pair<const char*, uint32_t> cases[] = {{"", 1}, {"3", 3}, {"16", 16}};
    for (auto& [count, index] : cases) {
        setenv("QUORL_SIM_BOARDS", count, 1);
        testing::internal::CaptureStderr();
        EXPECT_EQ(CH341OpenDevice(index), no_board) << count;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.rfind("quorl-sim: there is no simulated board " + std::to_string(index), 0),
                  0u)
            << err;
        EXPECT_NE(CH341OpenDevice(index - 1), no_board) << count;
        CH341CloseDevice(index - 1);
    }
    EXPECT_EQ(CH341OpenDevice(0xFFFFFFFF), no_board);
}

TEST_F(sim_test, a_fault_names_its_board_or_counts_each_board_on_its_own) {
    setenv("QUORL_SIM_BOARDS", "3", 1);
    setenv("QUORL_SIM_FAIL", "1:write0@2,write0@3,2:open,1:name", 1);
    ASSERT_NE(CH341OpenDevice(0), no_board);
    ASSERT_NE(CH341OpenDevice(1), no_board);
    EXPECT_EQ(CH341OpenDevice(2), no_board);
    EXPECT_NE(name_of(0), "(none)");
    EXPECT_EQ(name_of(1), "(none)");
    // Board 0 meets only the fault of every board; board 1 both, counted apart.
    const bool expected[2][4] = {{true, true, false, true}, {true, false, false, true}};
    for (int call = 0; call < 4; ++call)
        for (unsigned index = 0; index < 2; ++index)
            EXPECT_EQ(write0(index, "data"), expected[index][call]) << index << " " << call;
    // A new connection counts from 1 again.
    CH341CloseDevice(0);
    ASSERT_NE(CH341OpenDevice(0), no_board);
    EXPECT_TRUE(write0(0, "data"));
    EXPECT_TRUE(write0(0, "data"));
    EXPECT_FALSE(write0(0, "data"));
}

TEST_F(sim_test, an_unplugged_board_fails_while_its_folder_holds_the_file_and_comes_back) {
    setenv("QUORL_SIM_BOARDS", "2", 1);
    setenv("QUORL_SIM_FAIL", "1:unplugged", 1);
    ASSERT_NE(CH341OpenDevice(0), no_board);
    ASSERT_NE(CH341OpenDevice(1), no_board);
    EXPECT_TRUE(write0(1, "data"));
    write_file(board_dir(1) + "/unplugged", "");
    write_file(board_dir(0) + "/unplugged", ""); // board 0 has no such fault
    EXPECT_FALSE(write0(1, "data"));
    EXPECT_FALSE(write1(1, 0));
    EXPECT_TRUE(write0(0, "data"));
    CH341CloseDevice(1);
    EXPECT_EQ(CH341OpenDevice(1), no_board);
    fs::remove(board_dir(1) + "/unplugged");
    ASSERT_NE(CH341OpenDevice(1), no_board);
    EXPECT_TRUE(write0(1, "data"));
}

TEST_F(sim_test, a_write_delay_slows_every_frame_write) {
    setenv("QUORL_SIM_DELAY_US", "20000", 1);
    ASSERT_NE(CH341OpenDevice(0), no_board);
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(write0(0, "data"));
    // A lower bound only: the pauses are at least what was asked.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_EQ(file("frame.bin").substr(0, 20), "datadatadatadatadata");
}
