// What each command reads and writes, from outside: "-" for standard input and output, the
// picture format decode writes by its output's name, frames never named as pictures, and no
// command writing over its own input.
#include "codecs.h"
#include "running.h"

#include "files.h"
#include "shown.h"

#include <algorithm>

using frame_cli_files = frame_folder;

// Double quotes keep a path with spaces in it as one argument, since run_frame takes the whole
// command as one string. Nothing inside the path is escaped.
static std::string quoted(const std::string& path) { return "\"" + path + "\""; }

// What the board shows for a frame, as 8-bit RGB.
static std::vector<uint8_t> shown(const std::vector<uint8_t>& frame) {
    // A frame holds two bytes a pixel and the picture three: 960000 bytes are 480000 pixels, which
    // become 1440000 bytes of RGB.
    std::vector<uint8_t> rgb(frame.size() / 2 * 3);
    picture_render(frame.data(), frame.size() / 2, 0, rgb.data());
    return rgb;
}

// Captured standard output arrives as a string; as bytes it can be compared with what read_all
// gives for a file.
static std::vector<uint8_t> bytes_of(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The size is tested first, because std::equal would read past the end of a file shorter than the
// magic. The cast matters where char is signed: the first byte of "\x89PNG" would be negative
// there and never equal to the file's 0x89.
static bool starts_with(const std::vector<uint8_t>& file, const std::string& magic) {
    return file.size() >= magic.size() &&
           std::equal(magic.begin(), magic.end(), file.begin(),
                      [](char a, uint8_t b) { return uint8_t(a) == b; });
}

TEST_F(frame_cli_files, decode_writes_the_format_its_name_or_format_says) {
    ASSERT_EQ(run_frame("pattern ramps " + quoted(path("a.bin")), folder).status, 0);
    // One frame serves every case below, so rgb is the expected picture for all of them, whichever
    // format carries it.
    std::vector<uint8_t> frame = read_all(path("a.bin")), rgb = shown(frame);
    const std::string png = "\x89PNG", jpeg = "\xff\xd8\xff", webp = "RIFF", bmp = "BM", ppm = "P6";
    struct format_case {
        std::string options, name; // name "-": standard output
        std::string magic;
        bool lossless;
    } cases[] = {
        {"", "a.png", png, true},
        {"", "b.PNG", png, true},
        {"", "c.jpg", jpeg, false},
        {"", "d.JPEG", jpeg, false},
        {"", "e.webp", webp, true},
        {"", "f.bmp", bmp, true},
        {"", "g.ppm", ppm, true},
        {"", "-", png, true},
        {"--format ppm", "-", ppm, true},
        // --format wins over the name.
        {"--format jpeg", "h.png", jpeg, false},
        {"--format bmp", "i", bmp, true},
    };
    for (const format_case& c : cases) {
        SCOPED_TRACE(c.options + " " + c.name);
        // "-" must reach the command as it stands; passed through path() it would name a file in
        // the folder.
        std::string target = c.name == "-" ? "-" : quoted(path(c.name));
        run_result r =
            run_frame("decode " + c.options + " " + quoted(path("a.bin")) + " " + target, folder);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // For "-" the picture itself is what run_frame captured from standard output, so any
        // message printed there would spoil the magic and the decode.
        std::vector<uint8_t> file = c.name == "-" ? bytes_of(r.out) : read_all(path(c.name));
        EXPECT_TRUE(starts_with(file, c.magic));
        rgb_image back = decoded(file);
        ASSERT_TRUE(back.rgb);
        // The loop below indexes both buffers by rgb's size, so the dimensions have to agree
        // before it runs: 800 * 600 * 3 is 1440000 on both sides.
        ASSERT_EQ(size_t{back.width} * back.height * 3, rgb.size());
        // The worst single channel decides, not an average: one channel off by 16 fails a JPEG,
        // and one off by 1 fails a lossless format.
        int largest = 0;
        for (size_t i = 0; i < rgb.size(); ++i)
            largest = std::max(largest, abs(int(back.rgb.get()[i]) - int(rgb[i])));
        if (c.lossless) {
            EXPECT_EQ(largest, 0);
        } else {
            EXPECT_LT(largest, 16);
        }
    }
    // The same drawing, whatever the name's case.
    EXPECT_EQ(read_all(path("a.png")), read_all(path("b.PNG")));
}

TEST_F(frame_cli_files, decode_refuses_a_name_of_no_format_it_writes) {
    ASSERT_EQ(run_frame("pattern bars " + quoted(path("a.bin")), folder).status, 0);
    // Shared by the unknown extension and the missing one, which must both offer the same choice
    // of names.
    const char* list = ".png, .jpg, .jpeg, .webp, .bmp or .ppm, or give --format";
    struct refusal {
        std::string arguments, says;
        // 1 is for an output name that cannot be used, 2 for a --format value outside the accepted
        // list. In that last case the good name out.png does not rescue the command.
        int status;
    } cases[] = {
        {quoted(path("out.xyz")),
         ".xyz is not a format decode writes; name it " + std::string(list), 1},
        // Read, but not written: a GIF of a frame would lose colours.
        {quoted(path("out.gif")), ".gif is not a format decode writes", 1},
        {quoted(path("out.tga")), ".tga is not a format decode writes", 1},
        {quoted(path("out")),
         "no extension to tell the picture's format; name it " + std::string(list), 1},
        {quoted(path("dotted.d/out")), "no extension", 1},
        {quoted(path("out.")), "no extension", 1},
        {"--format gif " + quoted(path("out.png")), "--format: gif not in", 2},
    };
    // The folder has to exist, or "dotted.d/out" could fail for want of it. Its dot belongs to the
    // folder and not to the file, so the name still counts as having no extension.
    fs::create_directories(path("dotted.d"));
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.arguments);
        // The input comes first here, so the --format case also has an option standing between the
        // two file names.
        run_result r = run_frame("decode " + quoted(path("a.bin")) + " " + c.arguments, folder);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        // rfind with position 0 can match only at the start, so this asks that the message begin
        // with the program's name.
        EXPECT_EQ(r.err.rfind("quorl-frame: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // A refusal must come before the output is created: even an empty file left behind would
        // change the listing. The subfolder is looked into separately.
        EXPECT_EQ(listing(), std::vector<std::string>({"a.bin", "dotted.d"}));
        EXPECT_TRUE(fs::is_empty(path("dotted.d")));
    }
}

TEST_F(frame_cli_files, encode_and_pattern_refuse_a_frame_named_as_a_picture) {
    // The picture is stored without an extension, so encode has only the file's bytes to tell it
    // what format it reads.
    write_all(path("photo"), picture_file(varied_picture(40, 30, 3, 4), "png"));
    std::string in = quoted(path("photo")) + " ";
    // The refused names go beyond the formats decode writes: .gif, .tga, .pgm, .pnm and .tiff are
    // here too, and upper case counts the same.
    for (const char* name : {"out.png", "OUT.JPG", "out.jpeg", "out.gif", "out.webp", "out.bmp",
                             "out.tga", "out.ppm", "out.pgm", "out.pnm", "out.tiff"}) {
        SCOPED_TRACE(name);
        run_result r = run_frame("encode " + in + quoted(path(name)), folder);
        EXPECT_EQ(r.status, 1);
        // Everything before the last dot is kept, folder and letter case included, so for OUT.JPG
        // the message suggests the same path ending in OUT.bin.
        std::string stem = path(name).substr(0, path(name).rfind('.'));
        EXPECT_EQ(r.err, "quorl-frame: " + path(name) +
                             ": looks like a picture's name, but a frame is raw 5-6-5 pixels: "
                             "name it " +
                             stem + ".bin, say, or write a picture with quorl-frame decode\n");
        EXPECT_EQ(listing(), std::vector<std::string>({"photo"}));
        // pattern reads no picture, yet must give the very message encode gave, so the two are
        // compared with each other and the text is spelled out once.
        run_result made = run_frame("pattern bars " + quoted(path(name)), folder);
        EXPECT_EQ(made.status, 1);
        EXPECT_EQ(made.err, r.err);
        EXPECT_EQ(listing(), std::vector<std::string>({"photo"}));
    }
    // Any other name, none, or standard output.
    for (const char* name : {"out.bin", "out.raw", "out", ".png"}) {
        // ".png" is accepted because a leading dot starts a hidden file's name and is not an
        // extension.
        SCOPED_TRACE(name);
        run_result r = run_frame("encode " + in + quoted(path(name)), folder);
        EXPECT_EQ(r.status, 0) << r.err;
        // 800 * 600 pixels of two bytes each.
        EXPECT_EQ(fs::file_size(path(name)), 960000u);
    }
    // Compared below with out.bin, which the loop above wrote from the same photo, so this has to
    // stay after the loop.
    run_result out = run_frame("encode " + in + "-", folder);
    EXPECT_EQ(out.status, 0) << out.err;
    EXPECT_EQ(bytes_of(out.out), read_all(path("out.bin")));
}

TEST_F(frame_cli_files, no_command_writes_over_its_input) {
    std::vector<uint8_t> photo = picture_file(varied_picture(40, 30, 3, 4), "png");
    write_all(path("photo"), photo);
    // A frame under a picture's name, as one made elsewhere may be.
    ASSERT_EQ(run_frame("pattern grid " + quoted(path("frame.bin")), folder).status, 0);
    fs::rename(path("frame.bin"), path("frame.bmp"));
    std::vector<uint8_t> frame = read_all(path("frame.bmp"));
    fs::create_hard_link(path("photo"), path("photo.bin"));
    fs::create_hard_link(path("frame.bmp"), path("hard.bmp"));
    std::vector<std::string> names = {"frame.bmp", "hard.bmp", "photo", "photo.bin"};
    struct overwrite {
        std::string arguments, says;
    } cases[] = {
        {"encode " + quoted(path("photo")) + " " + quoted(path("photo")),
         path("photo") + ": is the file being read; write to another name, so that it is kept"},
        {"encode " + quoted(path("photo")) + " " + quoted(path("photo.bin")),
         path("photo.bin") + ": is " + path("photo") + ", the file being read"},
        {"encode - " + quoted(path("photo.bin")) + " < " + quoted(path("photo")),
         path("photo.bin") + ": is standard input, the file being read"},
        {"decode " + quoted(path("frame.bmp")) + " " + quoted(path("frame.bmp")),
         path("frame.bmp") + ": is the file being read"},
        {"decode " + quoted(path("frame.bmp")) + " " + quoted(path("hard.bmp")),
         path("hard.bmp") + ": is " + path("frame.bmp") + ", the file being read"},
        {"decode - " + quoted(path("hard.bmp")) + " < " + quoted(path("frame.bmp")),
         path("hard.bmp") + ": is standard input, the file being read"},
    };
    for (const overwrite& c : cases) {
        SCOPED_TRACE(c.arguments);
        // Wine gives a standard input redirected by a POSIX shell no file identity to compare
        // (GetFileInformationByHandle fails on it); Windows' own redirection does.
        if (frame_is_windows_build() && c.arguments.find('<') != std::string::npos) continue;
        run_result r = run_frame(c.arguments, folder);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("quorl-frame: " + c.says, 0), 0u) << r.err;
        EXPECT_EQ(read_all(path("photo")), photo);
        EXPECT_EQ(read_all(path("frame.bmp")), frame);
        EXPECT_EQ(listing(), names);
    }
}

#ifndef _WIN32
TEST_F(frame_cli_files, no_command_writes_over_its_input_by_a_symbolic_link) {
    SKIP_UNLESS_POSIX_PROGRAM();
    // A frame under a picture's name, as one made elsewhere may be.
    ASSERT_EQ(run_frame("pattern grid " + quoted(path("frame.bin")), folder).status, 0);
    fs::rename(path("frame.bin"), path("frame.bmp"));
    std::vector<uint8_t> frame = read_all(path("frame.bmp"));
    fs::create_symlink(path("frame.bmp"), path("link.bmp"));
    run_result r =
        run_frame("decode " + quoted(path("frame.bmp")) + " " + quoted(path("link.bmp")), folder);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quorl-frame: " + path("link.bmp") + ": is " + path("frame.bmp") +
                         ", the file being read; write to another name, so that it is kept\n");
    EXPECT_EQ(read_all(path("frame.bmp")), frame);
    EXPECT_TRUE(fs::is_symlink(path("link.bmp")));
}
#endif

TEST_F(frame_cli_files, standard_input_for_every_command_that_reads) {
    ASSERT_EQ(run_frame("pattern bars " + quoted(path("a.bin")), folder).status, 0);
    // Larger than the first bytes info reads, so that it reads the picture again.
    test_picture noisy = varied_picture(300, 200, 3, 6);
    write_all(path("a.png"), picture_file(noisy, "png"));
    ASSERT_GT(fs::file_size(path("a.png")), 4096u);
    struct input_case {
        std::string arguments;
        int status;
        // Empty for decode and encode, where find matches at once and so checks nothing; their
        // results are compared as files after the loop.
        std::string says; // on standard output
    } cases[] = {
        {"info - < " + quoted(path("a.bin")), 0,
         "standard input: 960000 bytes, the size of a frame for 800x600\n"},
        {"info - < " + quoted(path("a.png")), 1,
         "standard input: a PNG picture of 300x200 pixels, orientation 1 (as stored)\n"},
        {"decode - " + quoted(path("out.png")) + " < " + quoted(path("a.bin")), 0, ""},
        {"encode - " + quoted(path("out.bin")) + " < " + quoted(path("a.png")), 0, ""},
    };
    for (const input_case& c : cases) {
        SCOPED_TRACE(c.arguments);
        run_result r = run_frame(c.arguments, folder);
        // info gives 1 for a picture, though it describes it on standard output and leaves
        // standard error empty: the status tells whether the input is a frame.
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err, "");
        std::string out = r.out;
        // A Windows build may end its lines with \r\n, while the expected texts end in \n alone.
        out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
    }
    // What was read from standard input is what the file by its name gives.
    ASSERT_EQ(run_frame("decode " + quoted(path("a.bin")) + " " + quoted(path("named.png")), folder)
                  .status,
              0);
    // out.png and out.bin were left by the table's last two cases, so these comparisons depend on
    // the loop having run.
    EXPECT_EQ(read_all(path("out.png")), read_all(path("named.png")));
    ASSERT_EQ(run_frame("encode " + quoted(path("a.png")) + " " + quoted(path("named.bin")), folder)
                  .status,
              0);
    EXPECT_EQ(read_all(path("out.bin")), read_all(path("named.bin")));
    // A frame of the wrong size on standard input is named as such.
    run_result wrong =
        run_frame("decode - " + quoted(path("x.png")) + " < " + quoted(path("a.png")), folder);
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.err.rfind("quorl-frame: standard input: ", 0), 0u) << wrong.err;
    EXPECT_FALSE(fs::exists(path("x.png")));
}

TEST_F(frame_cli_files, info_names_every_format_it_reads) {
    test_picture p = varied_picture(20, 10, 3, 9);
    struct picture_case {
        const char* name;
        std::vector<uint8_t> file;
        const char* says;
    } cases[] = {
        {"a.png", picture_file(p, "png"), "a PNG picture of 20x10 pixels"},
        {"a.jpg", picture_file(p, "jpg"), "a JPEG picture of 20x10 pixels"},
        {"a.gif", gif_file(varied_picture(20, 10, 1, 9), varied_picture(256, 1, 3, 2).pixels, {}),
         "a GIF picture of 20x10 pixels"},
        {"a.webp", webp_file(p, true), "a WebP picture of 20x10 pixels"},
        {"a.bmp", picture_file(p, "bmp"), "a BMP picture of 20x10 pixels"},
        {"a.tga", picture_file(p, "tga"), "a TGA picture of 20x10 pixels"},
        // Uncompressed grey, top row first: a kind of TGA no library here writes.
        {"grey.tga",
         {0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 8, 0x20, 1, 2, 3, 4},
         "a TGA picture of 2x2 pixels"},
        {"a.pnm", picture_file(p, "pnm"), "a PNM picture of 20x10 pixels"},
        // Over the limits: still a picture of that format and size, refused for its size.
        {"wide.png", picture_file(varied_picture(16385, 1, 3, 9), "png"),
         "a PNG picture of 16385x1 pixels, orientation 1 (as stored); the picture is 16385x1"},
        {"wide.jpg", picture_file(varied_picture(16385, 1, 3, 9), "jpg"),
         "a JPEG picture of 16385x1 pixels, orientation 1 (as stored); the picture is 16385x1"},
    };
    for (const picture_case& c : cases) {
        SCOPED_TRACE(c.name);
        write_all(path(c.name), c.file);
        run_result r = run_frame("info " + quoted(path(c.name)), folder);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("not raw pixels; make a frame with quorl-frame encode"),
                  std::string::npos)
            << r.out;
    }
}
