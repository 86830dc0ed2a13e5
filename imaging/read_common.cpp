// What the BMP, TGA and PNM readers share: exact reads, held bytes, whole pictures.
#include "read_common.h"

#include "collect.h"
#include "system.h"

#include <algorithm>

// Running out of data and a failing source both give false here, so callers ask short_read which
// of the two it was.
bool read_exact(byte_source* source, uint8_t* out, size_t size) {
    return source_read(source, out, size) == size;
}

// Reads and discards through a stack block, so no seeking is needed: 10000 bytes go as 4096, 4096
// and 1808. A size of 0 succeeds without a read.
bool skip_exact(byte_source* source, uint64_t size) {
    uint8_t block[4096];
    while (size > 0) {
        size_t step = size_t(std::min<uint64_t>(size, sizeof block));
        if (!read_exact(source, block, step)) return false;
        size -= step;
    }
    return true;
}

std::string short_read(const byte_source& source, const char* truncated) {
    return source.failed ? source_failure(source) : truncated;
}

// Zero can also mean that nothing is left, so hold_exact takes it as no known size.
uint64_t rest_cost(const byte_source& source) {
    uint64_t bytes = 0;
    if (!source.file || !system_plain_file_bytes(source.file, &bytes)) return 0;
    // Both are unsigned: without the test, a file shorter than what was taken would wrap to a huge
    // cost.
    return bytes > source.taken ? bytes - source.taken : 0;
}

// A memory source's next `size` bytes where they are.
static const uint8_t* in_place(byte_source* source, size_t size) {
    // No bounds check here: callers make sure that `size` bytes remain.
    const uint8_t* at = source->data + source->at;
    source->at += size;
    source->taken += size;
    return at;
}

bool hold_exact(byte_source* source, size_t size, std::vector<uint8_t>* store,
                const uint8_t** data) {
    if (!source->file) {
        // Subtracting avoids the overflow that at + size could have with a huge `size`.
        if (source->size - source->at < size) return false;
        *data = in_place(source, size);
        return true;
    }
    // No more than the file holds, so that a short file claiming much costs little.
    uint64_t rest = rest_cost(*source);
    // With no known rest, at most 1 MiB is reserved, and the vector grows as data arrives.
    store->reserve(rest ? size_t(std::min<uint64_t>(rest, size)) : std::min(size, size_t{1} << 20));
    uint8_t block[1 << 16];
    // Bytes already in `store` count towards `size`, so it must come in empty.
    while (store->size() < size) {
        size_t want = std::min(sizeof block, size - store->size());
        size_t got = source_read(source, block, want);
        store->insert(store->end(), block, block + got);
        if (got < want) return false;
    }
    *data = store->data();
    return true;
}

bool hold_rest(byte_source* source, uint64_t max_bytes, std::vector<uint8_t>* store,
               const uint8_t** data, size_t* size, std::string* error) {
    // max_bytes is not applied to a memory source, as nothing is copied.
    if (!source->file) {
        *size = source->size - source->at;
        *data = in_place(source, *size);
        return true;
    }
    if (!source_read_rest(source, max_bytes, store, error)) return false;
    *data = store->data();
    *size = store->size();
    return true;
}

bool read_whole_picture(image_decoder* decode, const uint8_t* data, size_t size,
                        uint64_t max_pixels, rgb_image* out, std::string* error) {
    byte_source source = source_from_memory(data, size);
    image_limits limits;
    limits.max_pixels = max_pixels;
    return image_collect([&](const image_sink& sink, image_info* info,
                             std::string* why) { return decode(&source, limits, sink, info, why); },
                         out, error);
}
