// What the board shows for a frame, as a PNG file's bytes: the board model's picture_png, drawn
// as the simulated board draws its screen.png and quorl-serve its screen.
#include "library.h"

#include "attributes.h"
#include "shown.h"

#include <stdlib.h>

#include <mutex>

static_assert(QUORL_ATTR_NOT_DISPLAY + 1 == attribute_count,
              "one public attribute per the board's");

// The PNG writer's settings are its globals, set at each call: one call at a time.
static std::mutex png_writer;

extern "C" {

int quorl_frame_png(const void* frame, size_t frame_size, int attribute, void** png,
                    size_t* png_size) {
    if (png) *png = nullptr;
    if (png_size) *png_size = 0;
    if (!frame || frame_size != QUORL_FRAME_BYTES || attribute < 0 ||
        attribute >= attribute_count || !png || !png_size)
        return QUORL_ERROR_INVALID;
    try {
        std::vector<uint8_t> bytes;
        {
            std::lock_guard<std::mutex> one(png_writer);
            if (!picture_png(static_cast<const uint8_t*>(frame), panel_width, panel_height,
                             unsigned(attribute), screen_png_settings, &bytes))
                return QUORL_ERROR_NO_MEMORY;
        }
        void* out = malloc(bytes.size());
        if (!out) return QUORL_ERROR_NO_MEMORY;
        memcpy(out, bytes.data(), bytes.size());
        *png = out;
        *png_size = bytes.size();
        return QUORL_OK;
    } catch (...) {
        return QUORL_ERROR_NO_MEMORY;
    }
}

void quorl_picture_free(void* memory) { free(memory); }

} // extern "C"
