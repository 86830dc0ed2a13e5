// The limits a picture is read within, and the checks that hold every decoder and reader to them
// before it decodes pixels.
#ifndef QUORL_IMAGING_IMAGE_LIMITS_H
#define QUORL_IMAGING_IMAGE_LIMITS_H

#include "budget.h"

#include <stdint.h>

#include <string>

struct image_info;

// Pictures larger than this are refused before their pixels are decoded, as are those whose
// decoding would take more memory than the budget (budget.h).
constexpr unsigned image_max_side = 16384;
constexpr uint64_t image_max_pixels = uint64_t{64} << 20;
// No picture file is read past this.
constexpr uint64_t image_max_file_bytes = uint64_t{512} << 20;

// The limits a decoder works within.
struct image_limits {
    uint64_t max_pixels = image_max_pixels;
    uint64_t budget = budget_default;
};

// False, saying why, for a picture with no pixels or one beyond the limits; then, with
// info->memory set, for one whose decoding takes more than the budget.
bool image_size_allowed(uint64_t width, uint64_t height, uint64_t max_pixels, std::string* error);
bool image_memory_allowed(const image_info& info, uint64_t budget, std::string* error);

#endif
