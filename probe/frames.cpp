#include "frames.h"

#include "colours.h"
#include "format.h"
#include "pattern.h"
#include "shown.h"

#include <string.h>

const probe_colour probe_colours[5] = {{"red"}, {"green"}, {"blue"}, {"white"}, {"black"}};

bool probe_colour_rgb(const probe_colour& colour, uint8_t rgb[3]) {
    for (size_t i = 0; i < colour_table_size; ++i) {
        if (strcmp(colour_table[i].name, colour.name) != 0) continue;
        memcpy(rgb, colour_table[i].rgb, 3);
        return true;
    }
    return false;
}

std::vector<uint8_t> solid_block(const probe_colour& colour) {
    uint8_t rgb[3] = {0, 0, 0};
    probe_colour_rgb(colour, rgb);
    std::vector<uint8_t> block(block_bytes);
    pack_colour(block.data(), block.size() / 2, rgb[0], rgb[1], rgb[2]);
    return block;
}

// A colour read back from a frame by the core's name for it, else as its numbers.
static std::string name_of(const uint8_t rgb[3]) {
    for (size_t i = 0; i < colour_table_size; ++i)
        if (memcmp(colour_table[i].rgb, rgb, 3) == 0) return colour_table[i].name;
    return std::to_string(rgb[0]) + "," + std::to_string(rgb[1]) + "," + std::to_string(rgb[2]);
}

// A frame pixel as the board shows it, and as it shows it with its two bytes swapped, which
// is also how every pixel after a lost byte reads.
static std::string shown(const uint8_t* pixel) {
    uint8_t rgb[3];
    picture_unpack_pixel(pixel, rgb);
    return name_of(rgb);
}
static std::string swapped(const uint8_t* pixel) {
    uint8_t bytes[2] = {pixel[1], pixel[0]}, rgb[3];
    picture_unpack_pixel(bytes, rgb);
    return name_of(rgb);
}

std::string solid_advice(const probe_colour& colour) {
    std::vector<uint8_t> block = solid_block(colour);
    std::string is = shown(block.data()), turned = swapped(block.data());
    std::string text = "the board should show the whole panel " + is;
    if (turned == is)
        return text + " (it reads the same with its bytes swapped: the colours tell that fault)";
    if (turned.find(',') != std::string::npos) turned += " (R,G,B)";
    return text + "; with each pixel's bytes swapped it shows " + turned +
           ", and after a lost byte it turns so from that point on";
}

// A border of this width shows whether the frame starts at the panel's corner.
constexpr unsigned border = 4;

bool bars_frame(std::vector<uint8_t>* frame, std::string* error) {
    frame->assign(frame_bytes, 0);
    if (!pattern_make("bars", panel_size{}, frame->data(), error)) return false;
    for (unsigned y = 0; y < panel_height; ++y)
        for (unsigned x = 0; x < panel_width; ++x)
            if (x < border || y < border || x >= panel_width - border || y >= panel_height - border)
                pack_colour(frame->data() + 2 * (size_t{y} * panel_width + x), 1, 255, 0, 0);
    return true;
}

std::string bars_advice(const std::vector<uint8_t>& frame) {
    std::string bars, turned;
    const unsigned count = 8;
    for (unsigned k = 0; k < count; ++k) {
        size_t x = (2 * k + 1) * panel_width / (2 * count), y = panel_height / 2;
        const uint8_t* pixel = frame.data() + 2 * (y * panel_width + x);
        std::string is = shown(pixel), other = swapped(pixel);
        bars += (k ? ", " : "") + is;
        if (other != is) turned += (turned.empty() ? "" : ", ") + is + " as " + other;
    }
    return "the board should show eight bars, left to right " + bars + ", inside a " +
           shown(frame.data()) + " border " + std::to_string(border) +
           " pixels wide. Swapped bytes show " + turned +
           "; a lost byte does so from that point on and shears the bars; a border missing "
           "from an edge means the frame starts at the wrong address. A blank board with every "
           "write ok: try QUORL_BRIDGE_INIT=1 (HARDWARE.md)";
}
