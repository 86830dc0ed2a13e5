/*
 * Two checks, each giving false with a message that carries the figures: the first needs only the
 * dimensions, the second an info whose format, size and memory are already filled in.
 */
#include "image_limits.h"

#include "image_info.h"

bool image_size_allowed(uint64_t width, uint64_t height, uint64_t max_pixels, std::string* error) {
    std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (width == 0 || height == 0) {
        *error = "the picture is " + size + " pixels: it has none";
        return false;
    }
    // The sides are tested first, so the product is at most 16384 * 16384 and cannot wrap in 64
    // bits.
    if (width > image_max_side || height > image_max_side || width * height > max_pixels) {
        *error = "the picture is " + size + " pixels; at most " + std::to_string(image_max_side) +
                 " a side and " + std::to_string(max_pixels) + " pixels are read";
        return false;
    }
    return true;
}

bool image_memory_allowed(const image_info& info, uint64_t budget, std::string* error) {
    if (info.memory <= budget) return true;
    // Rounded up to whole MiB: one byte over 64 MiB reads as 65, not as 64.
    uint64_t mebibyte = uint64_t{1} << 20;
    *error = std::string("the ") + info.format + " picture is " + std::to_string(info.width) + "x" +
             std::to_string(info.height) + " pixels and takes " +
             std::to_string((info.memory + mebibyte - 1) / mebibyte) +
             " MiB to decode, more than the memory budget of " + budget_text(budget) +
             " (see --max-memory)";
    return false;
}
