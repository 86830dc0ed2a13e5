// libFuzzer entry: any bytes through each decoder in turn under a small memory budget, with every
// allocation counted (AddressSanitizer's hooks): a decode never takes more than its header
// counted, a picture over the budget is refused before its pixels take anything, and no decoder
// fails without saying why.
#include "budget.h"
#include "decoder.h"
#include "readers.h"
#include "source.h"

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

#include <sanitizer/allocator_interface.h>
#include <webp/decode.h>

// Bytes allocated and not yet freed since counting began, and the most there were.
static long long live = 0, peak = 0;
static bool counting = false;

static void on_allocate(const volatile void*, size_t size) {
    if (!counting) return;
    live += (long long)size;
    if (live > peak) peak = live;
}

static void on_free(const volatile void* block) {
    if (counting && block) live -= (long long)__sanitizer_get_allocated_size((const void*)block);
}

// What no header tells: libwebp's Huffman tables of a lossless bitstream (the picture's, or a
// lossy one's alpha plane's) past the 1,000 tree groups its count allows for: each of those must
// be there in the file (one in four bytes at the most, 65,536 in all), each up to 20.6 KB (the
// group and a table of 5,004 codes). Nothing of a lossy picture without alpha is let off.
static long long webp_tables(const uint8_t* data, size_t size) {
    WebPBitstreamFeatures features{};
    if (WebPGetFeatures(data, size, &features) != VP8_STATUS_OK ||
        (features.format == 1 && !features.has_alpha))
        return 0;
    return std::min(4LL * (long long)size, 65536LL) * (568 + 4 * 5004);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    __sanitizer_install_malloc_and_free_hooks(on_allocate, on_free);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Small, so that a decode near it is cheap and one past it shows; the file comes on top,
    // as a memory source is counted whole. Sizes as the program's, pixels fewer to keep it quick.
    image_limits limits;
    limits.max_pixels = uint64_t{1} << 20;
    limits.budget = (uint64_t{2} << 20) + size;
    // What no header counts: the sink's own and the error's few bytes; and what a decoder may
    // take before its header is read (its context, the library's own), all a refusal may cost.
    const long long slack = 64 << 10, before_header = 1 << 20;

    static image_decoder* const decoders[] = {jpeg_decode, png_decode, gif_decode, webp_decode,
                                              bmp_decode,  tga_decode, pnm_decode};
    for (image_decoder* decode : decoders) {
        byte_source source = source_from_memory(data, size);
        image_sink sink;
        // Shrunk a lot, a little or not at all (a decoder's own scaler, or none), by the size.
        sink.plan = [size](const image_info&) {
            return size % 3 == 0 ? 0.125 : size % 3 == 1 ? 0.9 : 1.0;
        };
        unsigned rows = 0;
        sink.row = [&rows](const uint8_t* rgb) { rows += rgb[0] & 1; };
        image_info info;
        std::string error;
        live = peak = 0;
        counting = true;
        bool done = memory_guard([&] { return decode(&source, limits, sink, &info, &error); },
                                 "decode", &error);
        counting = false;
        if (!done && error.empty()) abort();
        // Refused by the budget: before taking anything. Else within what the header counted
        // (the file aside, which was here before).
        long long counted = (long long)info.memory - (long long)source.held;
        if (decode == webp_decode) counted += webp_tables(data, size);
        if (info.memory > limits.budget && peak > before_header) abort();
        if (info.memory > 0 && info.memory <= limits.budget && peak > counted + slack) {
            fprintf(stderr, "%ux%u took %lld bytes, %lld counted\n", info.width, info.height, peak,
                    counted);
            abort();
        }
    }
    return 0;
}
