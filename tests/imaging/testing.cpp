/*
 * Supplies the fixtures that picture and frame tests share. A test picture is written as PNG,
 * decoded and encoded into a panel-sized frame, whose pixels can then be read back singly, raw or
 * unpacked.
 */
#include "testing.h"

#include "shown.h"

#include <algorithm>

void frame_folder::SetUp() { folder = workspace_make(); }

void frame_folder::TearDown() { workspace_remove(folder.string()); }

std::vector<std::string> frame_folder::listing() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no specified order, so names are sorted to compare reliably.
    std::sort(names.begin(), names.end());
    return names;
}

rgb_image decoded(const std::vector<uint8_t>& file) {
    rgb_image picture;
    std::string error;
    // EXPECT rather than ASSERT: a failure is recorded, yet the picture is still returned.
    EXPECT_TRUE(image_decode(file.data(), file.size(), image_max_pixels, &picture, &error))
        << error;
    return picture;
}

std::vector<uint8_t> encoded(const test_picture& picture, const encode_options& options) {
    rgb_image in = decoded(picture_file(picture, "png"));
    std::vector<uint8_t> frame(frame_size(options.panel));
    // Without decoded pixels the frame stays zeroed but full-sized.
    if (in.rgb) frame_encode(in.rgb.get(), in.width, in.height, options, frame.data());
    return frame;
}

unsigned pixel_value(const std::vector<uint8_t>& frame, panel_size panel, unsigned x, unsigned y) {
    // Two bytes a pixel, low byte first: at width 800, pixel (1, 2) starts at 2 * (1600 + 1) =
    // 3202.
    size_t at = 2 * (size_t{y} * panel.width + x);
    return frame[at] | frame[at + 1] << 8;
}

std::vector<unsigned> shown_rgb(const std::vector<uint8_t>& frame, panel_size panel, unsigned x,
                                unsigned y) {
    uint8_t rgb[3];
    picture_unpack_pixel(&frame[2 * (size_t{y} * panel.width + x)], rgb);
    return {rgb[0], rgb[1], rgb[2]};
}

std::vector<uint8_t> numbered(size_t size, uint8_t start) {
    std::vector<uint8_t> bytes(size);
    // Steps by 7, but by 8 at each multiple of 251, so the run doesn't simply repeat every 256
    // bytes.
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(start + i * 7 + i / 251);
    return bytes;
}

// Row by row: the first three are the top cells.
const uint8_t cell_colours[6][3] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},
                                    {255, 255, 0}, {0, 255, 255}, {255, 0, 255}};

test_picture cells() {
    test_picture p = flat_picture(24, 16, 0, 0, 0);
    // Pixel (17, 9) takes colour 9 / 8 * 3 + 17 / 8 = 5, the last.
    for (unsigned y = 0; y < 16; ++y)
        for (unsigned x = 0; x < 24; ++x)
            std::copy(cell_colours[y / 8 * 3 + x / 8], cell_colours[y / 8 * 3 + x / 8] + 3,
                      &p.pixels[3 * (size_t{y} * 24 + x)]);
    return p;
}
