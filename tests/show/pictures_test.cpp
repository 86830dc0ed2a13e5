// The picture library seen from quorl-show: --max-memory sizes, and the library's refusals in
// quorl-show's words.
#include "pictures.h"

#include "codecs.h"
#include "harness.h"
#include "images.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(show_pictures, memory_sizes_are_read_in_powers_of_1024_within_the_librarys_range) {
    const uint64_t mib = uint64_t{1} << 20;
    const struct {
        std::string text;
        uint64_t bytes;
    } good[] = {
        {"1M", mib},           {"256m", 256 * mib}, {"2GiB", 2048 * mib},    {"2gb", 2048 * mib},
        {"1536k", 1536 << 10}, {"1048576", mib},    {"1048576B", mib},       {"0001M", mib},
        {"1T", mib << 20},     {"1tib", mib << 20}, {"1048576K", mib << 10},
    };
    for (const auto& c : good) {
        SCOPED_TRACE(c.text);
        uint64_t bytes = 0;
        EXPECT_TRUE(memory_size_parse(c.text, &bytes));
        EXPECT_EQ(bytes, c.bytes);
    }
    const std::string bad[] = {"",
                               "0",
                               "1023K",
                               "1048575",
                               "1025G",
                               "2T",
                               "1P",
                               "M",
                               "1x",
                               "1MI",
                               "1MiBs",
                               "-1M",
                               "+1M",
                               " 1M",
                               "1 M",
                               "1.5G",
                               "99999999999999999999999G",
                               std::string("1M\0", 3)};
    for (const std::string& text : bad) {
        SCOPED_TRACE(text);
        uint64_t bytes = 7;
        EXPECT_FALSE(memory_size_parse(text, &bytes));
        EXPECT_EQ(bytes, 7u);
    }
    // Written in the largest unit that holds it whole, as the option takes it.
    EXPECT_EQ(memory_size_text(256 * mib), "256M");
    EXPECT_EQ(memory_size_text(1536 << 10), "1536K");
    EXPECT_EQ(memory_size_text(mib << 20), "1T");
    EXPECT_EQ(memory_size_text(1000), "1000");
    EXPECT_EQ(memory_size_text(picture_library_defaults().max_memory), "256M");
}

TEST(show_pictures, a_refusal_names_the_file_once_and_points_at_the_option) {
    std::string work = workspace_make();
    // A control character in the name, which the library would show as '?'.
    std::string path = work + "/big\tone.gif";
    // Its 800x600 canvas, held twice to be played, is more than a mebibyte.
    gif_frame corner;
    corner.indices = test_picture{8, 6, 1, std::vector<uint8_t>(48, 1)};
    std::vector<uint8_t> gif = gif_animation(800, 600, {0, 0, 0, 255, 0, 0}, {corner, corner});
    write_file(path, std::string(gif.begin(), gif.end()));
    std::vector<uint8_t> broken = {'G', 'I', 'F', '8', '9', 'a', 1};
    write_file(path + ".cut", std::string(broken.begin(), broken.end()));
    picture_options options;
    options.library.max_memory = uint64_t{1} << 20;
    for (const picture_input& file : {picture_input{path}, picture_input{"-", &gif}}) {
        SCOPED_TRACE(file.path);
        std::string expected = file.path + ": the GIF picture is 800x600 pixels and takes ";
        quorl_file_info info;
        std::string error;
        EXPECT_FALSE(picture_inspect(file, options, &info, &error));
        EXPECT_EQ(error.rfind(expected, 0), 0u) << error;
        EXPECT_EQ(error.substr(error.size() - 18), "(see --max-memory)") << error;
        picture_animation played;
        EXPECT_FALSE(picture_animation_open(file, options, &played, &error));
        EXPECT_EQ(error.rfind(expected, 0), 0u) << error;
    }
    for (const picture_input& file : {picture_input{path + ".cut"}, picture_input{"-", &broken}}) {
        SCOPED_TRACE(file.path);
        std::vector<uint8_t> frame(QUORL_FRAME_BYTES);
        std::string error;
        EXPECT_FALSE(picture_frame(file, options, frame.data(), &error));
        EXPECT_EQ(error.rfind(file.path + ": ", 0), 0u) << error;
        EXPECT_EQ(error.find("one.gif", file.path.size()), std::string::npos) << error;
    }
    workspace_remove(work);
}
