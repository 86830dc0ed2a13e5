// One connection at a time per board, as a claimed USB device.
#include "sim_test.h"

#include "format.h"

#include <unistd.h>

#include <set>
#include <thread>

static std::string busy_line(const std::string& dir) {
    return "quorl-sim: the simulated board in " + dir + " is busy: another program has it open\n";
}

TEST_F(sim_test, a_second_program_finds_the_board_busy_until_the_first_closes) {
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    std::thread holder([&] {
        in_child([&] {
            if (CH341OpenDevice(0) == no_board) return 1;
            char byte = 'y';
            if (write(ready[1], &byte, 1) != 1 || read(release[0], &byte, 1) != 1) return 1;
            CH341CloseDevice(0);
            return 0;
        });
    });
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    quorl_run r = run_quorl(work, {"--fill", "1,2,3"}, simboard_library());
    EXPECT_EQ(r.out, cannot_open);
    EXPECT_EQ(r.err, busy_line(dir));
    EXPECT_EQ(r.trace, (std::vector<std::string>{"load", "open 0", "unload"}));
    // In this process too: the lock is the folder's, not the program's.
    testing::internal::CaptureStderr();
    EXPECT_EQ(CH341OpenDevice(0), no_board);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), busy_line(dir));

    ASSERT_EQ(write(release[1], "x", 1), 1);
    holder.join();
    r = run_quorl(work, {"--fill", "1,2,3"}, simboard_library());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(file("frame.bin") == filled(1, 2, 3));
    for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

TEST_F(sim_test, an_index_opened_again_in_one_process_gives_the_same_handle) {
    void* handle = CH341OpenDevice(0);
    ASSERT_NE(handle, no_board);
    ASSERT_TRUE(write1(0, 0x30));
    EXPECT_EQ(CH341OpenDevice(0), handle);
    // The same connection: nothing was reloaded or reset.
    EXPECT_TRUE(write0(0, "ab"));
    EXPECT_EQ(registers(dir), std::make_pair(0x30u, 2u));
    // One close ends it, as the bridge's does.
    CH341CloseDevice(0);
    EXPECT_FALSE(write0(0, "ab"));
    EXPECT_EQ(CH341GetDeviceName(0), nullptr);
}

TEST_F(sim_test, runs_at_once_never_leave_the_picture_apart_from_the_state) {
    const int runs = 20;
    std::vector<quorl_run> results(runs);
    std::vector<std::thread> threads;
    std::vector<std::string> works;
    for (int i = 0; i < runs; ++i) works.push_back(workspace_make());
    for (int i = 0; i < runs; ++i)
        threads.emplace_back([&, i] {
            std::string colour = std::to_string(i * 12) + ",0," + std::to_string(255 - i * 12);
            results[i] = run_quorl(works[i], {"--fill", colour}, simboard_library(),
                                   {{"QUORL_SIM_DIR", dir}});
        });
    for (auto& t : threads) t.join();

    const std::string ok = "Open USB->PAR device...\n" + board_name(dir) + "\n\r\n\r\nfilling" +
                           dots(234) + "ok\r\nclosing usb device......\nprogram quit.\n";
    std::set<std::string> frames_sent;
    for (int i = 0; i < runs; ++i) {
        const quorl_run& r = results[i];
        EXPECT_EQ(r.status, 0) << i;
        if (r.out == ok) {
            EXPECT_EQ(r.err, "") << i;
            frames_sent.insert(
                filled(static_cast<uint8_t>(i * 12), 0, static_cast<uint8_t>(255 - i * 12)));
        } else {
            EXPECT_EQ(r.out, cannot_open) << i;
            EXPECT_EQ(r.err, busy_line(dir)) << i;
        }
        workspace_remove(works[i]);
    }
    ASSERT_FALSE(frames_sent.empty());
    EXPECT_EQ(frames_sent.count(file("frame.bin")), 1u) << "the frame is none that was sent whole";
    EXPECT_EQ(registers(dir), std::make_pair(0u, 960000u));
    EXPECT_EQ(screen_problem(dir), "");
}
