// Colours as hex and by name, on the command line and in sequence files, on the board.
#include "show_sim.h"

#include "expected_frames.h"

TEST_F(show_sim, hex_colours_and_colour_names_are_colours_and_a_file_is_written_as_a_path) {
    if (windows_program()) GTEST_SKIP() << "a shell runs the program in the test's folder";
    // A raw frame in a file called red: ./red is the file, red the colour.
    std::string file = colour_frame(1, 2, 3);
    write_file(path("red"), file);
    write_file(path("quoted.txt"), "\"#00ff00\" 0 # green, in quotes since # starts a comment\n");
    const struct {
        std::vector<std::string> args;
        std::string frame;
    } cases[] = {
        {{"#ff8000"}, colour_frame(255, 128, 0)},
        {{"#F80"}, colour_frame(255, 136, 0)},
        {{"orange"}, colour_frame(255, 128, 0)},
        {{"cyan"}, colour_frame(0, 255, 255)},
        {{"red"}, colour_frame(255, 0, 0)},
        {{"./red"}, file},
        {{"--sequence", path("quoted.txt")}, colour_frame(0, 255, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        quorl_run r = show_in_shell("cd \"$WORK\" && exec \"$0\" \"$@\"", c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.trace, library_connection(whole_frames(1)));
        EXPECT_TRUE(frame() == c.frame);
    }
    // A bad hex colour, even one that names a file, is a command-line error.
    write_file(path("#abc.png"), "not read");
    for (std::string bad : {"#12", "#abc.png", "#ggg"}) {
        SCOPED_TRACE(bad);
        quorl_run r = show_in_shell("cd \"$WORK\" && exec \"$0\" \"$@\"", {bad});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(
            r.err,
            "quorl-show: colour " + bad +
                ": give three numbers 0 to 255 as R,G,B, or #RRGGBB, #RGB or a colour's name\n");
        EXPECT_EQ(r.trace, std::vector<std::string>{});
    }
    // In a sequence file, a bad one names its line.
    write_file(path("bad.txt"), "bars\n\"#12345\" 1\n");
    quorl_run r = show({"--sequence", path("bad.txt")});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("line 2: colour #12345"), std::string::npos) << r.err;
}
