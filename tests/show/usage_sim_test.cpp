// Bad command lines, sources and files: one line, the status, and the board never opened.
#include "show_sim.h"

#include "codecs.h"

TEST_F(show_sim, bad_command_lines_and_sources_leave_the_board_alone) {
    write_file(path("steps.txt"), "bars\n");
    write_file(path("short.bin"), std::string(1000, '\x01'));
    write_file(path("broken.png"), "\x89PNG\r\n\x1a\n and then nothing of a picture");
    write_file(path("fake.png"),
               std::string(QUORL_FRAME_BYTES - 8, 'x').insert(0, "\x89PNG\r\n\x1a\n"));
    // Wider than any picture that is read: refused for its size, padded to a frame's or not.
    std::vector<uint8_t> wide = png_file(varied_picture(20000, 1, 3, 7), {});
    write_file(path("wide.png"), std::string(wide.begin(), wide.end()));
    wide.resize(QUORL_FRAME_BYTES, 0);
    write_file(path("padded.png"), std::string(wide.begin(), wide.end()));
    const std::string too_wide = "20000x1 pixels; at most 16384 a side";
    const struct {
        std::vector<std::string> args;
        int status;
        std::string mention;
    } cases[] = {
        {{}, 2, "give a SOURCE"},
        {{"1,2"}, 2, "colour 1,2"},
        {{"bars", "256,0,0"}, 2, "colour 256,0,0"},
        {{"123"}, 2, "colour 123"},
        {{"bars", "-"}, 2, "standard input alone"},
        {{"--loop", "2", "-"}, 2, "standard input alone"},
        {{"--forever", "-"}, 2, "standard input alone"},
        {{"--sequence", path("steps.txt"), "bars"}, 2, "not both"},
        {{"--sequence", path("missing.txt")}, 2, "missing.txt"},
        {{"--interval", "-1", "bars"}, 2, "--interval"},
        {{"--interval", "soon", "bars"}, 2, "--interval soon"},
        {{"--loop", "0", "bars"}, 2, "--loop 0: give a count from 1 to 1000000"},
        {{"--loop", "-1", "bars"}, 2, "--loop -1: give a count from 1 to 1000000"},
        {{"--loop", "99999999999999999999999", "bars"}, 2, "--loop 99999999999999999999999"},
        {{"--loop", "1000001", "bars"}, 2, "--loop 1000001"},
        {{"--loop", "2", "--forever", "bars"}, 2, "--forever"},
        {{"--attribute", "reverse", "bars"}, 2, "reverse"},
        {{"--device", "16", "bars"}, 2, "--device"},
        {{"--fit", "zoom", "bars"}, 2, "zoom"},
        {{"--rotate", "45", "bars"}, 2, "45"},
        {{"--colour", "bars"}, 2, "--colour"},
        {{"--max-memory", "lots", "bars"}, 2, "--max-memory lots"},
        {{"--max-memory", "0", "bars"}, 2, "--max-memory 0"},
        {{"bars", path("missing.png")}, 1, "missing.png"},
        {{path("short.bin")}, 1, "nor is it a raw frame: 1000 bytes"},
        {{"--raw", "bars", path("short.bin")},
         1,
         "short.bin: 1000 bytes, not the 960000 of a raw frame (--raw)"},
        {{path("broken.png")}, 1, "broken.png"},
        {{path("fake.png")}, 1, "fake.png"},
        {{path("wide.png")}, 1, "wide.png: the picture is " + too_wide},
        {{path("padded.png")}, 1, "padded.png: the picture is " + too_wide},
        {{path("")}, 1, ""},
        {{"--log", path("no/such/folder/log.txt"), "bars"}, 1, "log.txt"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const std::string& word : c.args) line += word + " ";
        SCOPED_TRACE(line);
        quorl_run r = show(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
        EXPECT_EQ(r.err.rfind("quorl-show: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.mention), std::string::npos) << r.err;
        EXPECT_EQ(r.trace, std::vector<std::string>{});
    }
}
