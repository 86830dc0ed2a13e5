// A frame out as the picture the board shows.
#include "frame_png.h"

#include "picture.h"

#include <stb_image_write.h>

static void append(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

bool frame_to_png(const uint8_t* frame, panel_size panel, unsigned code, std::vector<uint8_t>* png,
                  std::string* error) {
    std::vector<uint8_t> rgb(size_t{panel.width} * panel.height * 3);
    picture_render(frame, size_t{panel.width} * panel.height, code, rgb.data());
    png->clear();
    if (!stbi_write_png_to_func(append, png, int(panel.width), int(panel.height), 3, rgb.data(),
                                int(panel.width * 3))) {
        *error = "the PNG cannot be made";
        return false;
    }
    return true;
}
