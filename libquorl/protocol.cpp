/*
 * Drives the board through the port's two writes: write1 carries the control register, write0 the
 * frame data. The caller owns the shadow byte, which is changed before it is sent, and must pulse
 * the clear bit before streaming a frame.
 */
#include "protocol.h"

#include "format.h"

int protocol_write_register(const board_port& port, uint8_t* shadow) {
    uint32_t length = 1;
    int ok = port.write1(port.context, shadow, &length);
    return ok && length >= 1 ? 0 : -1;
}

int protocol_clear_pulse(const board_port& port, uint8_t* shadow) {
    *shadow = static_cast<uint8_t>(*shadow | register_address_clear);
    int raised = protocol_write_register(port, shadow);
    *shadow = static_cast<uint8_t>(*shadow & ~register_address_clear);
    // Kept apart from the first result so that a failed raise cannot skip this write.
    int dropped = protocol_write_register(port, shadow);
    return raised == 0 && dropped == 0 ? 0 : -1;
}

int protocol_set_attribute(const board_port& port, uint8_t* shadow, unsigned code) {
    *shadow = register_with_attribute(*shadow, code);
    return protocol_write_register(port, shadow);
}

stream_result protocol_stream(const board_port& port, const uint8_t* source, uint32_t stride,
                              uint32_t bytes, uint32_t* sent, const block_done_fn& done) {
    *sent = 0;
    // Rounds up: with 4,096-byte blocks, 5,000 bytes make 2 blocks, of 4,096 and 904.
    uint32_t blocks = (bytes + block_bytes - 1) / block_bytes;
    for (uint32_t k = 0; k < blocks; ++k) {
        uint32_t size = k + 1 < blocks ? block_bytes : bytes - k * block_bytes;
        uint32_t length = size;
        // The bridge only reads the block; its entries take a plain pointer.
        void* block = const_cast<uint8_t*>(source + size_t{k} * stride);
        int ok = port.write0(port.context, block, &length);
        if (!ok || length < size) {
            // A failed write may leave length at size, which proves nothing moved, so it adds
            // nothing.
            if (length < size) *sent += length;
            return stream_failed;
        }
        *sent += size;
        if (done && done(*sent, k) && k + 1 < blocks) return stream_stopped;
    }
    return stream_done;
}
