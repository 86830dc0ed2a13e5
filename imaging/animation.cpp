// An animation's format told by the classifier; the reading is the format's (gif.cpp, webp.cpp).
#include "animation.h"

#include "classify.h"

#include <algorithm>

bool animation_open(const uint8_t* data, size_t size, const image_limits& limits, animation* out,
                    image_info* info, std::string* error) {
    error->clear();
    file_kind kind = file_classify(data, std::min(size, check_head_bytes), size, 0);
    return memory_guard(
        [&] {
            if (kind == file_gif) return gif_animation_open(data, size, limits, out, info, error);
            if (kind == file_webp) return webp_animation_open(data, size, limits, out, info, error);
            return false;
        },
        "read the animation", error);
}

bool animation_read(animation* a, unsigned* delay_ms, std::string* error) {
    error->clear();
    if (a->next >= a->frames) return false;
    if (!memory_guard([&] { return a->read(a, delay_ms, error); }, "decode the animation's frame",
                      error))
        return false;
    ++a->next;
    return true;
}

bool animation_rewind(animation* a, std::string* error) {
    error->clear();
    a->next = 0;
    return memory_guard([&] { return a->rewind(a, error); }, "read the animation", error);
}

unsigned animation_delay_shown(unsigned delay_ms) {
    return delay_ms <= animation_least_delay_ms ? animation_stand_in_delay_ms : delay_ms;
}
