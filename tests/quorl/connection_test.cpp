// The board connection: opening, naming, the control register, and closing.
#include "board_test.h"

TEST_F(board_test, set_writes_each_attribute_code_once) {
    // Codes are table positions: REVERSE is 5 and RGB2GRAY 4, whatever order the help lists.
    const std::pair<const char*, const char*> cases[] = {
        {"NO_CHANGE", "00"}, {"ONLY_R", "10"},  {"ONLY_G", "20"},      {"ONLY_B", "30"},
        {"RGB2GRAY", "40"},  {"REVERSE", "50"}, {"NOT_DISPLAY", "60"},
    };
    for (auto& [name, byte] : cases) {
        quorl_run r = run({"--set", name, "--fill"});
        EXPECT_EQ(r.out, opened() + closed) << name;
        EXPECT_EQ(r.trace, connection({control(byte)})) << name;
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(board_test, a_device_that_does_not_open_ends_the_run) {
    for (auto args : std::vector<std::vector<std::string>>{
             {"--set", "ONLY_B"}, {"--fill", "1,2,3"}, {"--download", "missing.bin"}}) {
        quorl_run r = run(args, {{"QUORL_SIM_FAIL", "open"}});
        EXPECT_EQ(r.out, cannot_open) << args[0];
        EXPECT_EQ(r.trace, (std::vector<std::string>{"load", "open 0", "unload"})) << args[0];
        EXPECT_EQ(r.status, 0);
    }
}

TEST_F(board_test, no_bridge_library_is_a_device_that_does_not_open) {
    quorl_run r = run_quorl(work, {"--set", "ONLY_B"}, "");
    EXPECT_EQ(r.out, cannot_open);
    EXPECT_EQ(r.status, 0);
}

TEST_F(board_test, a_library_lacking_one_entry_is_released_and_never_called) {
    quorl_run r = run_quorl(work, {"--fill", "1,2,3"}, partial_library());
    EXPECT_EQ(r.out, cannot_open);
    EXPECT_EQ(r.trace, (std::vector<std::string>{"load", "unload"}));
    EXPECT_EQ(r.status, 0);
}

TEST_F(board_test, a_library_in_the_current_folder_is_never_loaded) {
    quorl_run r =
        run_quorl(work, {"--set", "ONLY_B"}, simboard_library(), {}, bridge_in_current_folder);
    EXPECT_EQ(r.out, cannot_open);
    EXPECT_TRUE(r.trace.empty());
}

TEST_F(board_test, the_run_path_finds_the_library_beside_the_program_or_in_lib) {
    if (windows_program())
        GTEST_SKIP() << "Windows has no run path; beside the .exe is bridge_found";
#ifdef QUORL_SANITIZED
    // The sanitizer runtime's dlopen is the caller the loader sees, so it reads that run path.
    GTEST_SKIP() << "needs a build without sanitizers (scripts/test runs one)";
#endif
    for (bridge_place place : {bridge_beside_program, bridge_in_lib_folder}) {
        quorl_run r = run_quorl(work, {"--set", "ONLY_B"}, simboard_library(), {}, place);
        EXPECT_EQ(r.out, opened() + closed) << place;
        EXPECT_EQ(r.trace, connection({control("30")})) << place;
    }
}

TEST_F(board_test, a_device_without_a_name_prints_an_empty_line) {
    quorl_run r = run({"--set", "ONLY_G"}, {{"QUORL_SIM_FAIL", "name"}});
    EXPECT_EQ(r.out, std::string("Open USB->PAR device...\n\n") + closed);
    EXPECT_EQ(r.trace, connection({control("20")}));
}

TEST_F(board_test, the_device_name_is_printed_character_for_character) {
    // The simulated board's name holds its folder; a folder full of format directives.
    std::string dir = work + "/%s%n%d%%x";
    quorl_run r = run({"--set", "ONLY_R"}, {{"QUORL_SIM_DIR", dir}});
    EXPECT_EQ(r.out, "Open USB->PAR device...\n" + board_name(dir) + "\n" + closed);
}

TEST_F(board_test, a_failed_attribute_write_is_reported) {
    for (const char* fault : {"write1@1", "write1@1=0"}) {
        quorl_run r = run({"--set", "REVERSE"}, {{"QUORL_SIM_FAIL", fault}});
        EXPECT_EQ(r.out, opened() + "Can not set the display attribute!\r\n" + closed) << fault;
        ASSERT_EQ(r.trace.size(), 6u) << fault;
        EXPECT_EQ(r.trace[3].rfind("write1 0 1 [50] -> 0 ", 0), 0u) << r.trace[3];
        EXPECT_EQ(r.trace[4], "close 0");
    }
}
