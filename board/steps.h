// The board's protocol as separate steps over a bridge table and a device index: the register
// writes, the address-clear pulse, and the block stream of a frame. A caller prints (or
// reports progress) between the steps; nothing here does.
#ifndef QUORL_STEPS_H
#define QUORL_STEPS_H

#include "bridge_ops.h"

#include <stddef.h>
#include <stdint.h>

#include <functional>

// The steps use only the table's write0 (frame data) and write1 (control register).

// Writes the whole shadow of the control register once, from the shadow itself. 0 when the
// bridge took the byte; -1 when the write failed or moved nothing.
int board_write_register(const bridge_ops& bridge, uint32_t index, uint8_t* shadow);

// The address-clear pulse that starts every frame: the shadow with its clear bit raised,
// then dropped. Both halves are always attempted, so the board is never left holding the
// bit. 0, or -1 when either write failed.
int board_clear_pulse(const bridge_ops& bridge, uint32_t index, uint8_t* shadow);

// Sets the attribute field of the shadow to `code` (low 3 bits) and writes it; 0 or -1. The
// shadow keeps the new code even when the write fails.
int board_set_attribute(const bridge_ops& bridge, uint32_t index, uint8_t* shadow, unsigned code);

enum send_result { send_done, send_failed, send_stopped };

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
send_result board_send(const bridge_ops& bridge, uint32_t index, const uint8_t* source,
                       uint32_t stride, uint32_t bytes, uint32_t* sent, const block_done_fn& done);

// The bytes of `frame` that have to go after `last` for the board to hold `frame`, since its
// write address only ever restarts at 0: 0 when they are equal, else up to and including the
// last byte that differs.
size_t board_changed_prefix(const uint8_t* last, const uint8_t* frame, size_t bytes);

#endif
