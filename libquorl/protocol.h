// The board's protocol as separate steps, over whichever bridge writes a caller has: the
// register writes, the address-clear pulse, and the block stream of a frame. A caller prints
// (or reports progress) between the steps; nothing here does.
#ifndef QUORL_PROTOCOL_H
#define QUORL_PROTOCOL_H

#include <stdint.h>

#include <functional>

// One board's two bridge addresses, as the bridge entries take them: *length in is the bytes
// to move, out the bytes moved; nonzero means success.
struct board_port {
    int (*write0)(void* context, void* data, uint32_t* length); // frame data, address 0
    int (*write1)(void* context, void* data, uint32_t* length); // control register, address 1
    void* context;
};

// Writes the whole shadow of the control register once, from the shadow itself. 0 when the
// bridge took the byte; -1 when the write failed or moved nothing.
int protocol_write_register(const board_port& port, uint8_t* shadow);

// The address-clear pulse that starts every frame: the shadow with its clear bit raised,
// then dropped. Both halves are always attempted, so the board is never left holding the
// bit. 0, or -1 when either write failed.
int protocol_clear_pulse(const board_port& port, uint8_t* shadow);

// Sets the attribute field of the shadow to `code` (low 3 bits) and writes it; 0 or -1. The
// shadow keeps the code even when the write failed.
int protocol_set_attribute(const board_port& port, uint8_t* shadow, unsigned code);

enum stream_result { stream_done, stream_failed, stream_stopped };

// Called after each block that reached the board, with the bytes confirmed so far and the
// block's number from 0; true asks to stop before the next block.
using block_done_fn = std::function<bool(uint32_t sent, uint32_t block)>;

// Sends `bytes` (1 to a frame) in blocks of block_bytes, the last one what is left, so a whole
// frame is 234 blocks and one of 1,536. Block k starts at source + k * stride: a stride of 0
// sends the same block every time. The length word is set before every write, so a count the
// bridge wrote back never sizes the next block. Stops at the first write that fails or moves
// less. *sent counts a block that moved fully at its size, and a failed or short one at the
// bridge's count only when that is smaller than the block, else at nothing. A stop asked after
// the last block changes nothing: the frame is done.
stream_result protocol_stream(const board_port& port, const uint8_t* source, uint32_t stride,
                              uint32_t bytes, uint32_t* sent, const block_done_fn& done);

#endif
