// Apart from shown.cpp, so that what links only the rendering does not take the PNG writer.
#include "shown.h"

#include <stb_image_write.h>

static void append(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

bool picture_png_rgb(const uint8_t* rgb, unsigned width, unsigned height, png_settings settings,
                     std::vector<uint8_t>* png) {
    png->clear();
    // The writer's settings are its globals; set at every call, each caller gets its own.
    stbi_write_png_compression_level = settings.level;
    stbi_write_force_png_filter = settings.filter;
    return stbi_write_png_to_func(append, png, int(width), int(height), 3, rgb, int(width * 3)) !=
           0;
}

bool picture_png(const uint8_t* frame, unsigned width, unsigned height, unsigned code,
                 png_settings settings, std::vector<uint8_t>* png) {
    std::vector<uint8_t> rgb(size_t{width} * height * 3);
    picture_render(frame, size_t{width} * height, code, rgb.data());
    return picture_png_rgb(rgb.data(), width, height, settings, png);
}
