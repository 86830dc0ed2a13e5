// Settings it cannot read stop the run: a typo must never run a fault-free test.
#include "sim_test.h"

#include <stdlib.h>

TEST_F(sim_test, a_setting_it_cannot_read_fails_the_open_naming_it) {
    struct bad_case {
        const char* name;
        const char* value;
        const char* named; // the part of it the line quotes
    };
    const bad_case cases[] = {
        {"QUORL_SIM_FAIL", "wirte0@3", "wirte0@3"},
        {"QUORL_SIM_FAIL", "write0@", "write0@"},
        {"QUORL_SIM_FAIL", "write0@-1", "write0@-1"},
        {"QUORL_SIM_FAIL", "write0@0", "write0@0"},
        {"QUORL_SIM_FAIL", "write0@1=4294967296", "write0@1=4294967296"},
        {"QUORL_SIM_FAIL", "write0@3=", "write0@3="},
        {"QUORL_SIM_FAIL", "write1@+2", "write1@+2"},
        {"QUORL_SIM_FAIL", "name,opne", "opne"},
        {"QUORL_SIM_FAIL", "open,", ""},
        {"QUORL_SIM_FAIL", " open", " open"},
        {"QUORL_SIM_FAIL", "1:open", "1:open"}, // there is one board, 0
        {"QUORL_SIM_FAIL", "x:open", "x:open"},
        {"QUORL_SIM_BOARDS", "abc", "abc"},
        {"QUORL_SIM_BOARDS", "0", "0"},
        {"QUORL_SIM_BOARDS", "17", "17"},
        {"QUORL_SIM_BOARDS", "-1", "-1"},
        {"QUORL_SIM_BOARDS", "2x", "2x"},
        {"QUORL_SIM_FAIL", "unplug", "unplug"},
        {"QUORL_SIM_DELAY_US", "fast", "fast"},
        {"QUORL_SIM_DELAY_US", "-5", "-5"},
        {"QUORL_SIM_DELAY_US", "10000001", "10000001"},
    };
    for (const bad_case& c : cases) {
        quorl_run r = run_quorl(work, {"--fill", "1,2,3"}, simboard_library(), {{c.name, c.value}});
        std::string what = std::string(c.name) + "=" + c.value;
        EXPECT_EQ(r.out, cannot_open) << what;
        std::string start =
            "quorl-sim: " + std::string(c.name) + ": cannot read \"" + c.named + "\"";
        EXPECT_EQ(r.err.rfind(start, 0), 0u) << what << ": " << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << what << ": " << r.err;
        EXPECT_EQ(r.trace, (std::vector<std::string>{"load", "open 0", "unload"})) << what;
    }
}

TEST_F(sim_test, settings_it_can_read_are_taken_as_they_say) {
    const std::string third_write = "write0 0 4096 @8192 -> 4096 ok";
    const std::pair<env_list, std::string> cases[] = {
        {{{"QUORL_SIM_FAIL", ""}}, third_write},
        {{{"QUORL_SIM_BOARDS", ""}}, third_write},
        {{{"QUORL_SIM_BOARDS", "16"}, {"QUORL_SIM_FAIL", "15:open,1:write0@3"}}, third_write},
        {{{"QUORL_SIM_FAIL", "write0@4294967295"}}, third_write},
        {{{"QUORL_SIM_FAIL", "0:write0@3=100"}}, "write0 0 4096 @8192 -> 100 ok"},
        {{{"QUORL_SIM_FAIL", "write0@03=4294967295"}}, "write0 0 4096 @8192 -> 4294967295 ok"},
        {{{"QUORL_SIM_FAIL", "name,write0@3"}}, "write0 0 4096 @8192 -> 0 fail"},
    };
    for (auto& [env, expected] : cases) {
        quorl_run r = run_quorl(work, {"--fill", "1,2,3"}, simboard_library(), env);
        std::string what = env.back().first + "=" + env.back().second;
        EXPECT_EQ(r.err, "") << what;
        ASSERT_GT(r.trace.size(), 7u) << what;
        EXPECT_EQ(r.trace[7], expected) << what;
    }
}

TEST_F(sim_test, without_a_state_folder_setting_the_state_goes_to_the_user_state_folder) {
    unsetenv("QUORL_SIM_DIR");
    const char* saved = getenv("HOME");
    const std::string kept_home = saved ? saved : "", home = work + "/home";
    // A relative XDG_STATE_HOME is invalid and ignored.
    for (const char* xdg : {"", "relative/state"}) {
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_STATE_HOME", xdg, 1);
        ASSERT_NE(CH341OpenDevice(0), no_board) << xdg;
        EXPECT_EQ(static_cast<const char*>(CH341GetDeviceName(0)),
                  board_name(home + "/.local/state/quorl-sim"))
            << xdg;
        CH341CloseDevice(0);
    }
    setenv("XDG_STATE_HOME", (work + "/xdg").c_str(), 1);
    ASSERT_NE(CH341OpenDevice(0), no_board);
    EXPECT_EQ(static_cast<const char*>(CH341GetDeviceName(0)), board_name(work + "/xdg/quorl-sim"));
    CH341CloseDevice(0);
    unsetenv("XDG_STATE_HOME");
    setenv("HOME", kept_home.c_str(), 1);
}
