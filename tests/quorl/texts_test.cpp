// Runs that print a text and never touch the bridge.
#include "board_test.h"

static const std::string usage =
    "Usage: quorl [--help] [--version] [--fill] [--download] [--set]\n";
static const std::string help =
    "\nUsage: quorl [--help] [--version] [--fill] [--download] [--set]\n\n\n1. fill: fill RGB "
    "color to screen.\n\t e.g. quorl --fill 128,25,22;\n\n2. download: download image to "
    "screen.\n\t e.g. quorl --download a.bin;\n\n3. set: set display "
    "attribute.\n\tparameter:\n\tNO_CHANGE,\n\tONLY_R,\n\tONLY_G,\n\tONLY_B,\n\tREVERSE,"
    "\n\tRGB2GRAY,"
    "\n\tNOT_DISPLAY;\n\te.g. quorl --set ONLY_B.\n";

struct text_case {
    std::vector<std::string> args;
    std::string out;
};

TEST_F(board_test, texts_are_printed_byte_for_byte_without_loading_the_bridge) {
    const text_case cases[] = {
        {{}, usage},
        {{"-h"}, usage},
        {{"--HELP"}, usage},
        {{"help"}, usage},
        {{""}, usage},
        {{"--fil", "1,2,3"}, usage},
        {{"--help"}, help},
        {{"--help", "--version"}, help},
        {{"--set", "only_b"}, "parameter error!"},
        {{"--set", "ONLY_B."}, "parameter error!"},
        {{"--set", ""}, "parameter error!"},
        {{"--set"}, "parameter error!"},
        {{"--fill", "10,20"}, ""},
        {{"--fill", "10"}, ""},
        {{"--fill"}, ""},
    };
    for (const text_case& c : cases) {
        std::string shown;
        for (auto& a : c.args) shown += " [" + a + "]";
        quorl_run r = run(c.args);
        EXPECT_EQ(r.out, c.out) << shown;
        EXPECT_EQ(r.status, 0) << shown;
        EXPECT_EQ(r.err, "") << shown;
        EXPECT_TRUE(r.trace.empty()) << shown << ": the bridge library was loaded";
    }
}

TEST_F(board_test, version_banner_has_its_fixed_lines) {
    quorl_run r = run({"--version", "extra"});
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.out.rfind("\nQuorl,", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\n\nVersion: 0.01 / 2009.6.28.\n\nBy "), std::string::npos) << r.out;
    // One description line, and an author line closed by a full stop and a line feed.
    size_t by = r.out.find("\n\nBy ");
    EXPECT_EQ(r.out.find('\n', 1), r.out.find("\n\nVersion"));
    EXPECT_EQ(r.out.find('\n', by + 2), r.out.size() - 1);
    EXPECT_EQ(r.out.substr(r.out.size() - 2), ".\n");
    EXPECT_TRUE(r.trace.empty());
}
