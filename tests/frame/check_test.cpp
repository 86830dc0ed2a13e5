// Raw frames told from pictures, from outside: quorl-frame info takes no frame for a picture by its
// first pixels.
#include "running.h"

#include <string>

using frame_cli_check = frame_folder;

TEST_F(frame_cli_check, frames_whose_first_pixels_read_as_a_signature) {
    for (const char* colour : {"72,168,16", "216,28,248"}) {
        SCOPED_TRACE(colour);
        std::string frame = "\"" + path("a.bin") + "\"";
        ASSERT_EQ(run_frame(std::string("pattern ") + colour + " " + frame, folder).status, 0);
        run_result info = run_frame("info " + frame, folder);
        EXPECT_EQ(info.status, 0) << info.out;
        EXPECT_EQ(info.out.find("starts like"), std::string::npos) << info.out;
    }
}
