// libFuzzer entry: any bytes as an animation, its frames composited one after another, played
// again from the start, within a small budget.
#include "animation.h"

#include <stddef.h>
#include <stdint.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    image_limits limits;
    limits.max_pixels = uint64_t{1} << 20;
    limits.budget = uint64_t{32} << 20;
    animation played;
    image_info info;
    std::string error;
    if (!animation_open(data, size, limits, &played, &info, &error)) return 0;
    unsigned delay = 0;
    // A file may claim many frames: enough of them to reach every disposal.
    for (int k = 0; k < 64 && animation_read(&played, &delay, &error); ++k) {}
    if (animation_rewind(&played, &error)) animation_read(&played, &delay, &error);
    return 0;
}
