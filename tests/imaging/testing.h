// Shared by the picture core's tests and the frame tool's: a scratch folder, files, frames.
#ifndef QUORL_IMAGING_TESTING_H
#define QUORL_IMAGING_TESTING_H

#include "encode.h"
#include "harness.h"
#include "image.h"
#include "images.h"
#include "panel.h"
#include "rgb_image.h"

#include <gtest/gtest.h>

#include <stddef.h>
#include <stdint.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// A fresh folder for each test, removed after it.
class frame_folder : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    std::string path(const std::string& name) const { return (folder / name).string(); }
    // The names in the folder, sorted.
    std::vector<std::string> listing() const;
    fs::path folder;
};

// A picture through the picture core's own decoder, as encode reads it.
rgb_image decoded(const std::vector<uint8_t>& file);
std::vector<uint8_t> encoded(const test_picture& picture, const encode_options& options);

// The 16-bit value of frame pixel (x, y), and what the board shows there.
unsigned pixel_value(const std::vector<uint8_t>& frame, panel_size panel, unsigned x, unsigned y);
std::vector<unsigned> shown_rgb(const std::vector<uint8_t>& frame, panel_size panel, unsigned x,
                                unsigned y);

// Bytes that change from each to the next, a different run for each `start`: a file's old and
// new contents told apart.
std::vector<uint8_t> numbered(size_t size, uint8_t start);

// Six cells of 8x8 pixels, three across and two down, each a colour the board shows exactly: a
// picture whose every turn and mirror is told apart.
extern const uint8_t cell_colours[6][3];
test_picture cells();

#endif
