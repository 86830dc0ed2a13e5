// What needs no source: an attribute set alone, and the list of boards there are.
#include "show_sim.h"

TEST_F(show_sim, an_attribute_alone_is_one_register_write_with_an_honest_status) {
    quorl_run r = show({"--attribute", "REVERSE", "--log", path("log.txt")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.trace, library_connection({attribute_write(QUORL_REVERSE)}));
    std::vector<std::string> log = lines_of(read_file(path("log.txt")));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("\t--attribute\t0\tok, attribute REVERSE"), std::string::npos) << log[0];

    // The board does not open, or refuses the write: status 1 and one line.
    const struct {
        const char* fail;
        const char* mention;
    } failures[] = {
        {"0:open", "board 0 cannot be opened"},
        {"write1@1", "attribute REVERSE not set"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.fail);
        r = show({"--attribute", "REVERSE"}, {{"QUORL_SIM_FAIL", f.fail}});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
        EXPECT_NE(r.err.find(f.mention), std::string::npos) << r.err;
    }

    // Still refused with nothing to do, and alone it runs once.
    const struct {
        std::vector<std::string> args;
        const char* mention;
    } refused[] = {
        {{}, "give a SOURCE, --sequence FILE or -, or --attribute NAME alone"},
        {{"--attribute", "REVERSE", "--loop", "2"}, "no --loop or --forever"},
        {{"--attribute", "REVERSE", "--forever"}, "no --loop or --forever"},
        {{"--list", "bars"}, "--list takes no SOURCE"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.mention);
        r = show(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.mention), std::string::npos) << r.err;
        EXPECT_EQ(r.trace, std::vector<std::string>{});
    }
}

TEST_F(show_sim, the_list_names_each_board_that_opens_and_nothing_else) {
    quorl_run r = show({"--list"}, {{"QUORL_SIM_BOARDS", "3"}, {"QUORL_SIM_FAIL", "1:open"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines[0].rfind("0\t", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("2\t", 0), 0u) << lines[1];
    EXPECT_NE(lines[0].find("Simulated board"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0], lines[1]);

    r = show({"--list"}, {{"QUORL_SIM_FAIL", "0:open"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "quorl-show: no board opens\n");
}
