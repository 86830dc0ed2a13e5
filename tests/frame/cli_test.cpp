// The program from outside: the photo-to-frame run, checks of files, and bad input of all kinds,
// which must end with one line on standard error, a failing status, and no file left behind.
#include "codecs.h"
#include "message.h"
#include "running.h"

#include <algorithm>

#ifndef _WIN32
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#endif

using frame_cli = frame_folder;

static std::string quoted(const std::string& path) { return "\"" + path + "\""; }

static size_t line_count(const std::string& text) {
    return size_t(std::count(text.begin(), text.end(), '\n'));
}

TEST_F(frame_cli, photo_to_frame_and_back) {
    write_all(path("photo.jpg"), picture_file(varied_picture(1024, 768, 3, 3), "jpg"));
    run_result encode =
        run_frame("encode " + quoted(path("photo.jpg")) + " " + quoted(path("a.bin")), folder);
    EXPECT_EQ(encode.status, 0) << encode.err;
    EXPECT_EQ(encode.out + encode.err, "");
    EXPECT_EQ(fs::file_size(path("a.bin")), 960000u);
    // Again over the frame just written: replaced whole, nothing left beside it.
    std::vector<uint8_t> first = read_all(path("a.bin"));
    write_all(path("a.bin"), {1, 2, 3});
    run_result again =
        run_frame("encode " + quoted(path("photo.jpg")) + " " + quoted(path("a.bin")), folder);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(read_all(path("a.bin")), first);
    run_result decode = run_frame(
        "decode --attribute ONLY_G " + quoted(path("a.bin")) + " " + quoted(path("a.png")), folder);
    EXPECT_EQ(decode.status, 0) << decode.err;
    rgb_image picture = decoded(read_all(path("a.png")));
    EXPECT_EQ(picture.width, 800u);
    EXPECT_EQ(picture.rgb.get()[0], 0); // only green shows
    EXPECT_EQ(listing(), std::vector<std::string>({"a.bin", "a.png", "photo.jpg"}));
}

TEST_F(frame_cli, info_tells_a_frame_from_what_is_not) {
    std::string words = "This is not a frame.\n";
    std::vector<uint8_t> text;
    while (text.size() < 960000) text.insert(text.end(), words.begin(), words.end());
    text.resize(960000);
    struct file_case {
        const char* name;
        std::vector<uint8_t> bytes;
        int status;
        const char* finding;
    } cases[] = {
        // A frame of one colour whose two bytes are letters is still a frame.
        {"good.bin", std::vector<uint8_t>(960000, 'Z'), 0, "the size of a frame for 800x600"},
        {"rgb24.raw", std::vector<uint8_t>(1440000, 1), 1, "24-bit RGB"},
        {"rgba.raw", std::vector<uint8_t>(1920000, 1), 1, "32-bit RGBA"},
        {"short.bin", std::vector<uint8_t>(1000, 1), 1, "too short"},
        {"header.bin", std::vector<uint8_t>(960054, 1), 1, "54 bytes too many"},
        {"a.png", picture_file(flat_picture(800, 600, 1, 2, 3), "png"), 1, "like a PNG picture"},
        {"a.bmp", picture_file(flat_picture(20, 20, 1, 2, 3), "bmp"), 1, "like a BMP picture"},
        {"a.txt", text, 1, "like text"},
    };
    for (const file_case& c : cases) {
        SCOPED_TRACE(c.name);
        write_all(path(c.name), c.bytes);
        run_result info = run_frame("info " + quoted(path(c.name)), folder);
        EXPECT_EQ(info.status, c.status);
        EXPECT_NE(info.out.find(c.finding), std::string::npos) << info.out;
        EXPECT_EQ(info.err, "");
    }
    run_result other = run_frame("info --size 320x240 " + quoted(path("good.bin")), folder);
    EXPECT_EQ(other.status, 1);
}

// What a failed run must look like.
static void expect_refused(const run_result& r, int status, const std::string& mention) {
    EXPECT_EQ(r.status, status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(line_count(r.err), 1u) << r.err;
    EXPECT_EQ(r.err.rfind("quorl-frame: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(mention), std::string::npos) << r.err;
}

// A PNG header that claims a picture of width x height and holds nothing else.
static std::vector<uint8_t> claimed_png(uint32_t width, uint32_t height) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
                                0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    for (uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) png.push_back(uint8_t(v >> shift));
    png.insert(png.end(), {8, 2, 0, 0, 0, 0, 0, 0, 0});
    return png;
}

TEST_F(frame_cli, bad_pictures_are_refused_and_the_old_frame_stays) {
    std::vector<uint8_t> png = picture_file(varied_picture(300, 200, 3, 5), "png");
    std::vector<uint8_t> jpg = picture_file(varied_picture(300, 200, 3, 5), "jpg");
    std::string p6 = "P6\n9000 9000\n255\n";
    std::vector<uint8_t> webp = webp_file(varied_picture(300, 200, 3, 5), false);
    test_picture indices = varied_picture(300, 200, 1, 5);
    std::vector<uint8_t> gif = gif_file(indices, varied_picture(256, 1, 3, 5).pixels, {});
    // A Huffman table whose counts add up to far more than its 256 codes.
    std::vector<uint8_t> long_table = jpg;
    for (size_t at = 0; at + 21 < long_table.size(); ++at)
        if (long_table[at] == 0xFF && long_table[at + 1] == 0xC4) {
            std::fill(long_table.begin() + long(at + 5), long_table.begin() + long(at + 21), 255);
            break;
        }
    struct bad {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* mention;
    } cases[] = {
        {"half.png", std::vector<uint8_t>(png.begin(), png.begin() + long(png.size() / 2)),
         "half.png"},
        {"head.jpg", std::vector<uint8_t>(jpg.begin(), jpg.begin() + 200), "head.jpg"},
        {"cut.jpg", std::vector<uint8_t>(jpg.begin(), jpg.end() - 100), "premature end"},
        {"half.webp", std::vector<uint8_t>(webp.begin(), webp.begin() + long(webp.size() / 2)),
         "half.webp"},
        {"half.gif", std::vector<uint8_t>(gif.begin(), gif.begin() + long(gif.size() / 2)),
         "half.gif"},
        {"table.jpg", long_table, "Huffman"},
        {"huge.png", claimed_png(20000, 20000), "huge.png"},
        {"big.png", claimed_png(9000, 8000), "9000x8000"},
        {"wide.png", claimed_png(16385, 1), "16385x1"},
        {"many.pnm", std::vector<uint8_t>(p6.begin(), p6.end()), "9000x9000"},
        {"empty.png", {}, "empty.png"},
        {"notes.txt", std::vector<uint8_t>(500, 'x'), "notes.txt"},
        {"frame.bin", std::vector<uint8_t>(960000, 0), "frame.bin"},
    };
    std::vector<uint8_t> old(960000, 0x42);
    write_all(path("a.bin"), old);
    std::vector<std::string> expected = {"a.bin"};
    for (const bad& c : cases) {
        write_all(path(c.name), c.bytes);
        expected.push_back(c.name);
    }
    std::sort(expected.begin(), expected.end());
    for (const bad& c : cases) {
        SCOPED_TRACE(c.name);
        expect_refused(
            run_frame("encode " + quoted(path(c.name)) + " " + quoted(path("a.bin")), folder), 1,
            c.mention);
        EXPECT_EQ(read_all(path("a.bin")), old);
        EXPECT_EQ(listing(), expected);
    }
}

TEST_F(frame_cli, files_that_cannot_be_read_or_written) {
    write_all(path("a.png"), picture_file(flat_picture(8, 8, 9, 9, 9), "png"));
    write_all(path("a.bin"), std::vector<uint8_t>(960000, 0));
    write_all(path("short.bin"), std::vector<uint8_t>(959999, 0));
    fs::create_directories(path("folder"));
    struct bad {
        std::string arguments, mention;
    } cases[] = {
        {"encode " + quoted(path("missing.png")) + " " + quoted(path("b.bin")), "missing.png"},
        {"encode " + quoted(path("folder")) + " " + quoted(path("b.bin")), "folder"},
        {"encode " + quoted(path("a.png")) + " " + quoted(path("no/b.bin")), "no"},
        {"encode " + quoted(path("a.png")) + " " + quoted(path("folder")), "folder"},
        {"decode " + quoted(path("short.bin")) + " " + quoted(path("b.png")), "959999 bytes"},
        {"decode --size 320x240 " + quoted(path("a.bin")) + " " + quoted(path("b.png")), "320x240"},
        {"decode " + quoted(path("a.png")) + " " + quoted(path("b.png")), "a.png"},
        {"info " + quoted(path("missing.bin")), "missing.bin"},
    };
    for (const bad& c : cases) {
        SCOPED_TRACE(c.arguments);
        expect_refused(run_frame(c.arguments, folder), 1, c.mention);
        EXPECT_EQ(listing(), std::vector<std::string>({"a.bin", "a.png", "folder", "short.bin"}));
        EXPECT_TRUE(fs::is_empty(path("folder")));
    }
}

TEST_F(frame_cli, bad_command_lines) {
    write_all(path("a.png"), picture_file(flat_picture(8, 8, 9, 9, 9), "png"));
    std::string io = " " + quoted(path("a.png")) + " " + quoted(path("b.bin"));
    struct bad {
        std::string arguments, mention;
    } cases[] = {
        {"", "subcommand"},
        {"enc" + io, "enc"},
        {"encode " + quoted(path("a.png")), "frame"},
        {"encode --fit wide" + io, "wide"},
        {"encode --rotate 45" + io, "45"},
        {"encode --dither ordered" + io, "ordered"},
        {"encode --size 0x600" + io, "0x600"},
        {"encode --size 800" + io, "800"},
        {"encode --size 9000x10" + io, "9000x10"},
        {"encode --size 800x600x2" + io, "800x600x2"},
        {"decode --attribute only_b" + io, "only_b"},
        {"pattern plaid " + quoted(path("b.bin")), "plaid"},
        {"pattern 256,0,0 " + quoted(path("b.bin")), "256,0,0"},
        {"info", "frame"},
    };
    for (const bad& c : cases) {
        SCOPED_TRACE(c.arguments);
        expect_refused(run_frame(c.arguments, folder),
                       c.mention == "plaid" || c.mention == "256,0,0" ? 1 : 2, c.mention);
        EXPECT_EQ(listing(), std::vector<std::string>({"a.png"}));
    }
    run_result help = run_frame("encode --help", folder);
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--dither"), std::string::npos);
    // The project's one version, as the library and the man page carry it.
    run_result version = run_frame("--version", folder);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.substr(0, version.out.find_first_of("\r\n")),
              "quorl-frame " QUORL_EXPECTED_VERSION);
}

TEST_F(frame_cli, option_values_listed_as_the_help_has_always_listed_them) {
    // Refused as the command line is read, before any file is looked at.
    struct refusal {
        std::string option, line;
    } cases[] = {
        {"--fit x", "--fit: x not in {contain,cover,stretch}"},
        {"--dither x", "--dither: x not in {fs,none}"},
        {"--rotate 45", "--rotate: 45 not in {0,90,180,270}"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.option);
        run_result r = run_frame("encode " + c.option + " a.png b.bin", folder);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "quorl-frame: " + c.line + " (see quorl-frame --help)\n");
    }
    // Standard output ends lines in CR LF on Windows: each part is looked for within its line.
    run_result help = run_frame("encode --help", folder);
    for (const char* part : {"--fit TEXT:{contain,cover,stretch}=contain",
                             "--rotate UINT:{0,90,180,270}=0", "--dither TEXT:{fs,none}=fs"}) {
        SCOPED_TRACE(part);
        EXPECT_NE(help.out.find(part), std::string::npos) << help.out;
    }
}

#ifndef _WIN32
// Writes `bytes` into the FIFO once a reader opens it, giving up when none comes in 20 s or the
// reader goes.
static void feed(const std::string& fifo, const std::vector<uint8_t>& bytes) {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 2000; ++tries) {
        fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (fd < 0) return;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    for (size_t at = 0; at < bytes.size();) {
        ssize_t wrote = write(fd, bytes.data() + at, bytes.size() - at);
        if (wrote <= 0) break;
        at += size_t(wrote);
    }
    close(fd);
}

TEST_F(frame_cli, fifos_and_standard_input_are_read_by_every_command) {
    SKIP_UNLESS_POSIX_PROGRAM();
    ASSERT_EQ(run_frame("pattern bars " + quoted(path("bars.bin")), folder).status, 0);
    std::vector<uint8_t> bars = read_all(path("bars.bin"));
    std::vector<uint8_t> png = picture_file(varied_picture(40, 30, 3, 2), "png");
    std::string pipe = quoted(path("pipe")), out = quoted(path("out")),
                picture = quoted(path("out.png"));
    struct fifo_case {
        std::string arguments;
        const std::vector<uint8_t>* fed;
        int status;
        const char* says;   // on standard output
        const char* writes; // the file it makes, or null
    } cases[] = {
        {"info " + pipe, &bars, 0, "960000 bytes, the size of a frame", nullptr},
        {"info " + pipe, &png, 1, "a PNG picture of 40x30 pixels", nullptr},
        {"info /dev/stdin <" + pipe, &bars, 0, "960000 bytes, the size of a frame", nullptr},
        {"info /dev/stdin <" + pipe, &png, 1, "a PNG picture of 40x30 pixels", nullptr},
        {"info - <" + pipe, &bars, 0, "standard input: 960000 bytes, the size of a frame", nullptr},
        {"info - <" + pipe, &png, 1, "standard input: a PNG picture of 40x30 pixels", nullptr},
        {"decode " + pipe + " " + picture, &bars, 0, "", "out.png"},
        {"decode /dev/stdin " + picture + " <" + pipe, &bars, 0, "", "out.png"},
        {"decode - " + picture + " <" + pipe, &bars, 0, "", "out.png"},
        {"encode " + pipe + " " + out, &png, 0, "", "out"},
        {"encode /dev/stdin " + out + " <" + pipe, &png, 0, "", "out"},
        {"encode - " + out + " <" + pipe, &png, 0, "", "out"},
    };
    for (const fifo_case& c : cases) {
        SCOPED_TRACE(c.arguments);
        ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
        std::thread writer(feed, path("pipe"), *c.fed);
        run_result r = run_frame(c.arguments, folder);
        writer.join();
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        if (c.writes) {
            EXPECT_GT(fs::file_size(path(c.writes)), 0u);
            fs::remove(path(c.writes));
        }
        fs::remove(path("pipe"));
    }
    // A stream longer than a frame is not one.
    ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
    std::vector<uint8_t> longer = bars;
    longer.push_back(0);
    std::thread writer(feed, path("pipe"), longer);
    run_result r = run_frame("decode " + pipe + " " + picture, folder);
    writer.join();
    expect_refused(r, 1, "more than the 960000 bytes read from a pipe, a FIFO or a device");
}

TEST_F(frame_cli, control_characters_in_a_name_keep_the_message_one_line) {
    SKIP_UNLESS_POSIX_PROGRAM();
    const std::string name = path("two\nlines\x1b[31m.bin");
    run_result missing = run_frame("encode " + quoted(name) + " " + quoted(path("a.bin")), folder);
    expect_refused(missing, 1, message_readable(name));
    EXPECT_NE(missing.err.find("two\\nlines\\x1b[31m.bin"), std::string::npos) << missing.err;
    ASSERT_EQ(run_frame("pattern grey " + quoted(name), folder).status, 0);
    run_result info = run_frame("info " + quoted(name), folder);
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(line_count(info.out), 1u) << info.out;
    EXPECT_EQ(info.out,
              message_readable(name) + ": 960000 bytes, the size of a frame for 800x600\n");
}
#endif

TEST(frame_message, control_characters_written_out) {
    struct text_case {
        std::string text, shown;
    } cases[] = {
        {"plain words, 1 to 9", "plain words, 1 to 9"},
        {std::string("a\0b", 3), "a\\0b"},
        {"line\nbreak\r", "line\\nbreak\\r"},
        {"tab\there", "tab\\there"},
        {"\x1b[31mred", "\\x1b[31mred"},
        {"\x7f\x01", "\\x7f\\x01"},
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"}, // UTF-8 as it is
    };
    for (const text_case& c : cases) EXPECT_EQ(message_readable(c.text), c.shown);
}
