// What a file is, from outside: quorl-frame info takes a picture over the limits for a picture
// refused for its size, padded to a frame's size or not, never for a frame.
#include "codecs.h"
#include "format.h"
#include "running.h"

using frame_cli_classify = frame_folder;

TEST_F(frame_cli_classify, info_takes_a_wide_png_for_a_picture_refused_for_its_size) {
    std::vector<uint8_t> png = png_file(varied_picture(20000, 1, 3, 7), {});
    write_all(path("wide.png"), png);
    png.resize(frame_bytes, 0);
    write_all(path("padded.png"), png);
    for (const char* name : {"wide.png", "padded.png"}) {
        SCOPED_TRACE(name);
        run_result info = run_frame("info \"" + path(name) + "\"", folder);
        EXPECT_EQ(info.status, 1) << info.out << info.err;
        EXPECT_NE(info.out.find("it starts like a PNG picture, not raw pixels"), std::string::npos)
            << info.out;
        EXPECT_NE(info.out.find("20000x1 pixels; at most 16384 a side"), std::string::npos)
            << info.out;
    }
}
