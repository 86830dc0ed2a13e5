#include "steps.h"

#include <string.h>

#include "format.h"

int board_write_register(const bridge_ops& bridge, uint32_t index, uint8_t* shadow) {
    uint32_t length = 1;
    int ok = bridge.write1(index, shadow, &length);
    return ok && length >= 1 ? 0 : -1;
}

int board_clear_pulse(const bridge_ops& bridge, uint32_t index, uint8_t* shadow) {
    *shadow = static_cast<uint8_t>(*shadow | register_address_clear);
    int raised = board_write_register(bridge, index, shadow);
    *shadow = static_cast<uint8_t>(*shadow & ~register_address_clear);
    int dropped = board_write_register(bridge, index, shadow);
    return raised == 0 && dropped == 0 ? 0 : -1;
}

int board_set_attribute(const bridge_ops& bridge, uint32_t index, uint8_t* shadow, unsigned code) {
    *shadow = register_with_attribute(*shadow, code);
    return board_write_register(bridge, index, shadow);
}

send_result board_send(const bridge_ops& bridge, uint32_t index, const uint8_t* source,
                       uint32_t stride, uint32_t bytes, uint32_t* sent, const block_done_fn& done) {
    *sent = 0;
    uint32_t blocks = (bytes + block_bytes - 1) / block_bytes;
    for (uint32_t k = 0; k < blocks; ++k) {
        uint32_t size = k + 1 < blocks ? block_bytes : bytes - k * block_bytes;
        uint32_t length = size;
        // The bridge only reads the block; its entries take a plain pointer.
        void* block = const_cast<uint8_t*>(source + size_t{k} * stride);
        int ok = bridge.write0(index, block, &length);
        if (!ok || length < size) {
            if (length < size) *sent += length;
            return send_failed;
        }
        *sent += size;
        if (done && done(*sent, k) && k + 1 < blocks) return send_stopped;
    }
    return send_done;
}

size_t board_changed_prefix(const uint8_t* last, const uint8_t* frame, size_t bytes) {
    // Backwards a block at a time: the common case is a band near the top that changed.
    size_t end = bytes;
    while (end > 0) {
        size_t start = end > 4096 ? end - 4096 : 0;
        if (memcmp(last + start, frame + start, end - start) != 0) break;
        end = start;
    }
    while (end > 0 && last[end - 1] == frame[end - 1]) --end;
    return end;
}
