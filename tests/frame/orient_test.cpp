// EXIF orientation from outside: what info says of it, and how --rotate, --no-orient and
// standard input treat it.
#include "codecs.h"
#include "running.h"

using frame_orientation_cli = frame_folder;

TEST_F(frame_orientation_cli, info_says_format_size_and_orientation) {
    jpeg_options jpeg;
    jpeg.exif = exif_block(6);
    write_all(path("phone.jpg"), jpeg_file(cells(), jpeg));
    run_result info = run_frame("info \"" + path("phone.jpg") + "\"", folder);
    EXPECT_EQ(info.status, 1);
    EXPECT_NE(info.out.find("a JPEG picture of 24x16 pixels, orientation 6 (shown turned 90 "
                            "degrees clockwise)"),
              std::string::npos)
        << info.out;
    write_all(path("a.gif"), gif_file(test_picture{2, 2, 1, {0, 1, 1, 0}}, {0, 0, 0, 9, 9, 9}, {}));
    info = run_frame("info \"" + path("a.gif") + "\"", folder);
    EXPECT_NE(info.out.find("a GIF picture of 2x2 pixels, orientation 1 (as stored)"),
              std::string::npos)
        << info.out;
}

TEST_F(frame_orientation_cli, standard_input_and_no_orient) {
    jpeg_options jpeg;
    jpeg.exif = exif_block(8);
    write_all(path("phone.jpg"), jpeg_file(cells(), jpeg));
    std::string in = "\"" + path("phone.jpg") + "\"";
    ASSERT_EQ(run_frame("encode " + in + " \"" + path("file.bin") + "\"", folder).status, 0);
    run_result piped = run_frame("encode - \"" + path("piped.bin") + "\" < " + in, folder);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(read_all(path("piped.bin")), read_all(path("file.bin")));
    ASSERT_EQ(
        run_frame("encode --no-orient " + in + " \"" + path("stored.bin") + "\"", folder).status,
        0);
    ASSERT_EQ(
        run_frame("encode --rotate 90 " + in + " \"" + path("turned.bin") + "\"", folder).status,
        0);
    // Sideways by the tag; turned back upright by a further 90 degrees.
    EXPECT_NE(read_all(path("stored.bin")), read_all(path("file.bin")));
    EXPECT_EQ(read_all(path("stored.bin")), read_all(path("turned.bin")));
    // Nothing on standard input: refused by that name.
    write_all(path("nothing"), {});
    run_result empty =
        run_frame("encode - \"" + path("none.bin") + "\" < \"" + path("nothing") + "\"", folder);
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.err, "quorl-frame: standard input: the file is empty\n");
    EXPECT_FALSE(fs::exists(path("none.bin")));
}
