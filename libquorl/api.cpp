// The public C API over the inside: one lock around every call into the bridge, a handle per
// open index, and the protocol's steps with the caller's progress between blocks.
#include "quorl.h"

#include "bridge.h"
#include "format.h"
#include "protocol.h"

#include <stdlib.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <string>

static_assert(QUORL_WIDTH == panel_width && QUORL_HEIGHT == panel_height &&
                  QUORL_FRAME_BYTES == frame_bytes,
              "the public geometry is the format's");
static_assert(QUORL_NOT_DISPLAY + 1 == attribute_count, "one public name per attribute code");

constexpr unsigned max_boards = 16;

struct quorl_board {
    unsigned index = 0;
    uint8_t shadow = 0;
    std::string name;
    // Held by the call in progress on this board, its callbacks included.
    std::atomic<bool> busy{false};
};

// Every call into the bridge, and the table of open boards.
static std::mutex bridge_lock;
static quorl_board* open_boards[max_boards];

static int board_write(uint32_t index, void* data, uint32_t* length, bool control) {
    std::lock_guard<std::mutex> hold(bridge_lock);
    return control ? bridge_write1(index, data, length) : bridge_write0(index, data, length);
}
static int port_write0(void* board, void* data, uint32_t* length) {
    return board_write(static_cast<quorl_board*>(board)->index, data, length, false);
}
static int port_write1(void* board, void* data, uint32_t* length) {
    return board_write(static_cast<quorl_board*>(board)->index, data, length, true);
}
static board_port port_of(quorl_board* board) { return {port_write0, port_write1, board}; }

// One call at a time on a board: a second one, or a callback calling in, is turned away.
struct board_claim {
    quorl_board* board;
    bool held;
    explicit board_claim(quorl_board* b) : board(b), held(b && !b->busy.exchange(true)) {}
    ~board_claim() {
        if (held) board->busy = false;
    }
};

extern "C" {

int quorl_open(unsigned index, quorl_board** board) {
    if (!board) return QUORL_ERROR_INVALID;
    *board = nullptr;
    if (index >= max_boards) return QUORL_ERROR_INVALID;
    std::unique_ptr<quorl_board> made(new (std::nothrow) quorl_board);
    if (!made) return QUORL_ERROR_NO_MEMORY;
    made->index = index;
    std::lock_guard<std::mutex> hold(bridge_lock);
    if (open_boards[index]) return QUORL_ERROR_BUSY;
    if (bridge_bind() != 0) return QUORL_ERROR_NO_LIBRARY;
    if (bridge_open(index) == -1) {
        bridge_release();
        return QUORL_ERROR_NO_DEVICE;
    }
    if (const char* name = bridge_device_name(index)) made->name = name;
    open_boards[index] = made.get();
    *board = made.release();
    return QUORL_OK;
}

void quorl_close(quorl_board* board) {
    if (!board) return;
    {
        std::lock_guard<std::mutex> hold(bridge_lock);
        bridge_close(board->index);
        bridge_release();
        open_boards[board->index] = nullptr;
    }
    delete board;
}

const char* quorl_device_name(const quorl_board* board) { return board ? board->name.c_str() : ""; }

int quorl_set_attribute(quorl_board* board, int attribute) {
    if (!board || attribute < 0 || attribute >= attribute_count) return QUORL_ERROR_INVALID;
    board_claim claim(board);
    if (!claim.held) return QUORL_ERROR_BUSY;
    board_port port = port_of(board);
    return protocol_set_attribute(port, &board->shadow, unsigned(attribute)) == 0 ? QUORL_OK
                                                                                  : QUORL_ERROR_IO;
}

// The clear pulse, then the stream, with the caller's progress after every block.
static int send(quorl_board* board, const uint8_t* source, uint32_t stride, uint32_t bytes,
                size_t* sent, quorl_progress_fn progress, void* user) {
    board_port port = port_of(board);
    if (sent) *sent = 0;
    if (protocol_clear_pulse(port, &board->shadow) != 0) return QUORL_ERROR_CLEAR;
    uint32_t confirmed = 0;
    auto done = [&](uint32_t so_far, uint32_t) {
        return progress && progress(so_far, bytes, user) != 0;
    };
    stream_result result = protocol_stream(port, source, stride, bytes, &confirmed, done);
    if (sent) *sent = confirmed;
    switch (result) {
    case stream_done:
        return QUORL_OK;
    case stream_stopped:
        return QUORL_ERROR_CANCELLED;
    default:
        return QUORL_ERROR_IO;
    }
}

int quorl_fill(quorl_board* board, uint8_t red, uint8_t green, uint8_t blue, size_t* sent,
               quorl_progress_fn progress, void* user) {
    if (sent) *sent = 0;
    if (!board) return QUORL_ERROR_INVALID;
    board_claim claim(board);
    if (!claim.held) return QUORL_ERROR_BUSY;
    std::unique_ptr<uint8_t, decltype(&free)> block(static_cast<uint8_t*>(malloc(block_bytes)),
                                                    free);
    if (!block) return QUORL_ERROR_NO_MEMORY;
    pack_colour(block.get(), block_bytes / 2, red, green, blue);
    return send(board, block.get(), 0, frame_bytes, sent, progress, user);
}

int quorl_write_frame(quorl_board* board, const void* data, size_t bytes, size_t* sent,
                      quorl_progress_fn progress, void* user) {
    if (sent) *sent = 0;
    if (!board || !data || bytes == 0 || bytes > frame_bytes) return QUORL_ERROR_INVALID;
    board_claim claim(board);
    if (!claim.held) return QUORL_ERROR_BUSY;
    return send(board, static_cast<const uint8_t*>(data), block_bytes, uint32_t(bytes), sent,
                progress, user);
}

void quorl_pack_frame(const uint8_t* rgb, size_t pixels, void* frame) {
    pack_pixels(rgb, pixels, static_cast<uint8_t*>(frame));
}

uint16_t quorl_pack_rgb(uint8_t red, uint8_t green, uint8_t blue) {
    return pack_rgb(red, green, blue);
}

const char* quorl_status_text(int status) {
    switch (status) {
    case QUORL_OK:
        return "success";
    case QUORL_ERROR_NO_LIBRARY:
        return "the bridge library is missing or lacks an entry";
    case QUORL_ERROR_NO_DEVICE:
        return "the bridge cannot open that device";
    case QUORL_ERROR_IO:
        return "a write to the board failed or moved fewer bytes than asked";
    case QUORL_ERROR_INVALID:
        return "an argument is not valid";
    case QUORL_ERROR_NO_MEMORY:
        return "not enough memory";
    case QUORL_ERROR_CANCELLED:
        return "stopped by the caller";
    case QUORL_ERROR_BUSY:
        return "that board is already open or in use";
    case QUORL_ERROR_CLEAR:
        return "the pulse that restarts the frame did not reach the board";
    default:
        return "unknown status";
    }
}

const char* quorl_attribute_name(int attribute) {
    return attribute >= 0 && attribute < attribute_count ? attribute_names[attribute] : nullptr;
}

int quorl_attribute_code(const char* name) { return attribute_code(name); }

const char* quorl_bridge_error(void) {
    std::lock_guard<std::mutex> hold(bridge_lock);
    return bridge_error();
}

const char* quorl_version(void) { return QUORL_VERSION; }
}
