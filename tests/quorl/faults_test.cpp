// A bridge that fails or miscounts: the run stops sending and says so, never "ok".
#include "board_test.h"

// The first `n` data writes of a frame, as the trace shows them when all went well.
static std::vector<std::string> first_writes(size_t n) {
    std::vector<std::string> all = frame_writes();
    return {all.begin(), all.begin() + static_cast<long>(n)};
}

TEST_F(board_test, a_failed_or_short_data_write_stops_the_frame) {
    struct fault_case {
        const char* fault;
        size_t dots, writes; // dots printed, data writes made
        const char* last;    // the trace of the write that stopped it
        const char* message;
    };
    const fault_case cases[] = {
        {"write0@3=100", 2, 3, "write0 0 4096 @8192 -> 100 ok",
         "failed: 8292 of 960000 bytes sent.\r\n"},
        {"write0@5", 4, 5, "write0 0 4096 @16384 -> 0 fail",
         "failed: 16384 of 960000 bytes sent.\r\n"},
        {"write0@1=0", 0, 1, "write0 0 4096 @0 -> 0 ok", "failed: 0 of 960000 bytes sent.\r\n"},
        {"write0@235=1535", 234, 235, "write0 0 1536 @958464 -> 1535 ok",
         "failed: 959999 of 960000 bytes sent.\r\n"},
    };
    for (const char* command : {"--fill", "--download"}) {
        write_file(work + "/a.bin", std::string(960000, '\x55'));
        std::string value = command == std::string("--fill") ? "1,2,3" : work + "/a.bin";
        std::string title = command == std::string("--fill") ? "filling" : "Downloading img";
        for (const fault_case& c : cases) {
            quorl_run r = run({command, value}, {{"QUORL_SIM_FAIL", c.fault}});
            EXPECT_EQ(r.out, opened() + "\r\n\r\n" + title + dots(c.dots) + c.message + closed)
                << command << " " << c.fault;
            std::vector<std::string> writes = first_writes(c.writes - 1);
            writes.push_back(c.last);
            EXPECT_EQ(r.trace, connection(clear_pulse() + writes)) << command << " " << c.fault;
        }
    }
}

TEST_F(board_test, a_count_larger_than_the_block_does_not_size_the_next_one) {
    // Were the count kept, the next write would read 8,192 bytes from a 4,096-byte block.
    quorl_run r = run({"--fill", "9,9,9"}, {{"QUORL_SIM_FAIL", "write0@1=8192"}});
    EXPECT_EQ(r.out, opened() + "\r\n\r\nfilling" + dots(234) + "ok\r\n" + closed);
    std::vector<std::string> writes = frame_writes();
    writes[0] = "write0 0 4096 @0 -> 8192 ok";
    EXPECT_EQ(r.trace, connection(clear_pulse() + writes));
    EXPECT_EQ(r.err, "");
}

TEST_F(board_test, a_failed_clear_pulse_sends_no_frame) {
    write_file(work + "/a.bin", "x");
    for (const char* fault : {"write1@1", "write1@2", "write1@2=0"}) {
        for (auto args : std::vector<std::vector<std::string>>{{"--fill", "1,2,3"},
                                                               {"--download", work + "/a.bin"}}) {
            quorl_run r = run(args, {{"QUORL_SIM_FAIL", fault}});
            EXPECT_EQ(r.out, opened() + "Can not clear the frame address!\r\n" + closed)
                << fault << " " << args[0];
            // Both halves of the pulse are tried, so the clear bit is never left raised.
            ASSERT_EQ(r.trace.size(), 7u) << fault << " " << args[0];
            EXPECT_EQ(r.trace[3].rfind("write1 0 1 [02]", 0), 0u);
            EXPECT_EQ(r.trace[4].rfind("write1 0 1 [00]", 0), 0u);
            EXPECT_EQ(r.trace[5], "close 0");
        }
    }
}
