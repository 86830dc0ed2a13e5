// The picture the simulated board shows, against golden pictures checked by eye once.
// QUORL_UPDATE_GOLDEN=1 rewrites them from this build and skips the comparison.
#include "board_test.h"

#include <stb_image.h>

#include <stdlib.h>

#include <memory>

// Bars of the eight full colours over three ramps, inside a one-pixel white border.
static std::string test_card() {
    std::string frame;
    for (int y = 0; y < 600; ++y) {
        for (int x = 0; x < 800; ++x) {
            int bar = x / 100, r, g, b;
            if (x == 0 || y == 0 || x == 799 || y == 599) {
                r = g = b = 255;
            } else if (y < 300) {
                r = bar & 4 ? 0 : 255, g = bar & 2 ? 0 : 255, b = bar & 1 ? 0 : 255;
            } else {
                int level = x * 255 / 799, band = (y - 300) / 100;
                r = band == 0 ? level : 0, g = band == 1 ? level : 0, b = band == 2 ? level : 0;
            }
            unsigned v = (r & 0xF8) << 8 | (g & 0xFC) << 3 | b >> 3;
            frame += static_cast<char>(v & 0xFF);
            frame += static_cast<char>(v >> 8);
        }
    }
    return frame;
}

struct picture {
    int width = 0, height = 0;
    std::string rgb;
};

static picture load_png(const std::string& path) {
    picture p;
    int channels = 0;
    std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> data(
        stbi_load(path.c_str(), &p.width, &p.height, &channels, 3), stbi_image_free);
    if (data) p.rgb.assign(reinterpret_cast<char*>(data.get()), size_t(p.width) * p.height * 3);
    return p;
}

class golden_test : public board_test {
  protected:
    void expect_golden(const char* name) {
        std::string shown = work + "/board/screen.png";
        std::string golden = std::string(QUORL_GOLDEN_DIR) + "/" + name;
        const char* update = getenv("QUORL_UPDATE_GOLDEN");
        // A rewritten picture proves nothing until someone has looked at it.
        if (update && *update == '1') {
            write_file(golden, read_file(shown));
            GTEST_SKIP() << golden << " rewritten from this build: check it by eye";
        }
        picture got = load_png(shown), want = load_png(golden);
        ASSERT_EQ(got.width, 800) << shown;
        ASSERT_EQ(got.height, 600) << shown;
        ASSERT_EQ(want.width, 800) << golden;
        ASSERT_EQ(want.height, 600) << golden;
        size_t differ = 0;
        for (size_t i = 0; i < got.rgb.size(); ++i) differ += got.rgb[i] != want.rgb[i];
        EXPECT_EQ(differ, 0u) << name << ": channel values differ from the golden picture";
    }
};

TEST_F(golden_test, a_fill_shows_its_colour) {
    run({"--fill", "128,25,22"});
    expect_golden("fill-128-25-22.png");
}

TEST_F(golden_test, a_download_shows_the_frame_and_keeps_it_for_the_attribute) {
    write_file(work + "/card.bin", test_card());
    run({"--download", work + "/card.bin"});
    expect_golden("test-card.png");
    // A later run changes only the attribute; the board still holds the frame.
    run({"--set", "RGB2GRAY"});
    expect_golden("test-card-grey.png");
    run({"--set", "NOT_DISPLAY"});
    picture blank = load_png(work + "/board/screen.png");
    EXPECT_EQ(blank.rgb, std::string(800 * 600 * 3, '\0'));
}
