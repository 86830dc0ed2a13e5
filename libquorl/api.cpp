// The public C API over the inside: one lock around every call into the bridge, a handle per
// open index, and the board's steps with the caller's progress between blocks.
#include "quorl.h"

#include "attributes.h"
#include "binding.h"
#include "format.h"
#include "steps.h"
#include "wire.h"

#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <string>

static_assert(QUORL_WIDTH == panel_width && QUORL_HEIGHT == panel_height &&
                  QUORL_FRAME_BYTES == frame_bytes,
              "the public geometry is the format's");
// Each public attribute is the board model's code of the same name, and there are no others.
constexpr bool same_code(quorl_attribute name, attribute_code_value code) {
    return unsigned(name) == unsigned(code);
}
static_assert(same_code(QUORL_ATTR_NO_CHANGE, attribute_no_change) &&
                  same_code(QUORL_ATTR_ONLY_R, attribute_only_r) &&
                  same_code(QUORL_ATTR_ONLY_G, attribute_only_g) &&
                  same_code(QUORL_ATTR_ONLY_B, attribute_only_b) &&
                  same_code(QUORL_ATTR_RGB2GRAY, attribute_rgb2gray) &&
                  same_code(QUORL_ATTR_REVERSE, attribute_reverse) &&
                  same_code(QUORL_ATTR_NOT_DISPLAY, attribute_not_display) &&
                  QUORL_ATTR_NOT_DISPLAY + 1 == attribute_count,
              "one public name per attribute code");
static_assert(QUORL_MAX_BOARDS == CH341_MAX_DEVICES, "the public board count is the bridge's");

struct quorl_board {
    unsigned index = 0;
    uint8_t shadow = 0;
    std::string name;
    std::mutex state_lock;
    // Held by the call in progress on this board, its callbacks included; under state_lock.
    bool busy = false;
    // Set once by quorl_close, under state_lock; read between blocks without it.
    std::atomic<bool> closing{false};
    // Told when the call in progress gives the board back, for a close that waits.
    std::condition_variable idle;
};

// How long one write to the board may take before it fails.
constexpr uint32_t transfer_timeout_ms = ch341_transfer_timeout_ms;

// Every call into the bridge, and the table of open boards.
static std::mutex bridge_lock;
static quorl_board* open_boards[CH341_MAX_DEVICES];

// quorl_wait_for_change: one waiter at a time, and the bridge's wait entry, whose binding is
// kept once bound (under bridge_lock) so that the bridge's watch lasts from one call to the
// next.
static std::mutex wait_lock;
static quorl_bridge_wait_fn bridge_wait;

// Why this thread's last binding failed: a fixed buffer, which needs no destructor in a
// library that may be unloaded while threads live on.
static thread_local char binding_error[256];

// The board's steps write through the bound bridge one call at a time.
static int CH341_CALL locked_write0(uint32_t index, void* data, uint32_t* length) {
    std::lock_guard<std::mutex> hold(bridge_lock);
    return bound_bridge().write0(index, data, length);
}
static int CH341_CALL locked_write1(uint32_t index, void* data, uint32_t* length) {
    std::lock_guard<std::mutex> hold(bridge_lock);
    return bound_bridge().write1(index, data, length);
}
static const bridge_ops& locked_bridge() {
    static const bridge_ops locked = bridge_with_writes(locked_write0, locked_write1);
    return locked;
}

// One call at a time on a board: a second one, or a callback calling in, is turned away, and
// nothing starts on a board that is being closed.
static int claim_board(quorl_board* board) {
    std::lock_guard<std::mutex> hold(board->state_lock);
    if (board->closing) return QUORL_ERROR_CANCELLED;
    if (board->busy) return QUORL_ERROR_BUSY;
    board->busy = true;
    return QUORL_OK;
}

// Holds the board for one call; `status` is QUORL_OK when it does.
struct board_claim {
    quorl_board* board;
    int status;
    explicit board_claim(quorl_board* b) : board(b), status(claim_board(b)) {}
    ~board_claim() {
        if (status != QUORL_OK) return;
        // Told with the lock held: a waiting close frees the board once it has the lock back.
        std::lock_guard<std::mutex> hold(board->state_lock);
        board->busy = false;
        board->idle.notify_all();
    }
};

extern "C" {

int quorl_open(unsigned index, quorl_board** board) {
    if (!board) return QUORL_ERROR_INVALID;
    *board = nullptr;
    if (index >= CH341_MAX_DEVICES) return QUORL_ERROR_INVALID;
    std::unique_ptr<quorl_board> made(new (std::nothrow) quorl_board);
    if (!made) return QUORL_ERROR_NO_MEMORY;
    made->index = index;
    std::lock_guard<std::mutex> hold(bridge_lock);
    if (open_boards[index]) return QUORL_ERROR_BUSY;
    std::string why;
    int bound = binding_acquire(&why);
    snprintf(binding_error, sizeof binding_error, "%s", why.c_str());
    if (bound != 0) return QUORL_ERROR_NO_LIBRARY;
    const bridge_ops& bridge = bound_bridge();
    if (bridge.open(index) == reinterpret_cast<void*>(-1)) {
        binding_release();
        return QUORL_ERROR_NO_DEVICE;
    }
    if (const char* name = static_cast<const char*>(bridge.get_device_name(index)))
        made->name = name;
    // The vendor's DLL waits for ever on a board that holds WAIT# low unless given a timeout
    // (CH341DLL.H: CH341SetTimeout), so a stuck board would hang the caller; a second, as our
    // Linux bridge waits, makes it a failed write instead.
    if (ch341_set_timeout_fn set_timeout = binding_extras().set_timeout)
        set_timeout(index, transfer_timeout_ms, transfer_timeout_ms);
    open_boards[index] = made.get();
    *board = made.release();
    return QUORL_OK;
}

void quorl_close(quorl_board* board) {
    if (!board) return;
    {
        // The call in flight stops after its block and gives the board back.
        std::unique_lock<std::mutex> hold(board->state_lock);
        board->closing = true;
        board->idle.wait(hold, [board] { return !board->busy; });
    }
    {
        std::lock_guard<std::mutex> hold(bridge_lock);
        bound_bridge().close(board->index);
        binding_release();
        open_boards[board->index] = nullptr;
    }
    delete board;
}

int quorl_list_boards(quorl_board_info* boards, size_t capacity, size_t* count) {
    if (!count) return QUORL_ERROR_INVALID;
    *count = 0;
    if (!boards && capacity) return QUORL_ERROR_INVALID;
    std::lock_guard<std::mutex> hold(bridge_lock);
    std::string why;
    int bound = binding_acquire(&why);
    snprintf(binding_error, sizeof binding_error, "%s", why.c_str());
    if (bound != 0) return QUORL_ERROR_NO_LIBRARY;
    const bridge_ops& bridge = bound_bridge();
    quorl_bridge_quiet_fn quiet = binding_extras().quiet;
    int was_quiet = quiet ? quiet(1) : 0;
    for (unsigned index = 0; index < CH341_MAX_DEVICES; ++index) {
        const char* name = nullptr;
        bool opened = false;
        if (open_boards[index]) {
            name = open_boards[index]->name.c_str();
        } else if (bridge.open(index) != reinterpret_cast<void*>(-1)) {
            opened = true;
            name = static_cast<const char*>(bridge.get_device_name(index));
        } else {
            continue;
        }
        if (*count < capacity) {
            boards[*count].index = index;
            snprintf(boards[*count].name, sizeof boards[*count].name, "%s", name ? name : "");
        }
        ++*count;
        if (opened) bridge.close(index);
    }
    if (quiet) quiet(was_quiet);
    binding_release();
    return QUORL_OK;
}

// Binds the library for the first call, as quorl_open does; kept while the bridge can wait.
static int bind_wait(quorl_bridge_wait_fn* wait) {
    std::lock_guard<std::mutex> hold(bridge_lock);
    if (!bridge_wait) {
        std::string why;
        int bound = binding_acquire(&why);
        snprintf(binding_error, sizeof binding_error, "%s", why.c_str());
        if (bound != 0) return QUORL_ERROR_NO_LIBRARY;
        bridge_wait = binding_extras().wait;
        if (!bridge_wait) {
            binding_release();
            return QUORL_ERROR_UNSUPPORTED;
        }
    }
    *wait = bridge_wait;
    return QUORL_OK;
}

int quorl_wait_for_change(unsigned timeout_ms) {
    std::lock_guard<std::mutex> one(wait_lock);
    quorl_bridge_wait_fn wait = nullptr;
    int status = bind_wait(&wait);
    if (status != QUORL_OK) return status;
    int changed = wait(timeout_ms);
    if (changed >= 0) return changed > 0 ? 1 : 0;
    // A bridge that cannot wait is not kept loaded for it.
    std::lock_guard<std::mutex> hold(bridge_lock);
    bridge_wait = nullptr;
    binding_release();
    return QUORL_ERROR_UNSUPPORTED;
}

const char* quorl_device_name(const quorl_board* board) { return board ? board->name.c_str() : ""; }

int quorl_set_attribute(quorl_board* board, int attribute) {
    if (!board || attribute < 0 || attribute >= attribute_count) return QUORL_ERROR_INVALID;
    board_claim claim(board);
    if (claim.status != QUORL_OK) return claim.status;
    return board_set_attribute(locked_bridge(), board->index, &board->shadow,
                               unsigned(attribute)) == 0
               ? QUORL_OK
               : QUORL_ERROR_IO;
}

// The clear pulse, then the stream, with the caller's progress after every block.
static int send(quorl_board* board, const uint8_t* source, uint32_t stride, uint32_t bytes,
                size_t* sent, quorl_progress_fn progress, void* user) {
    const bridge_ops& bridge = locked_bridge();
    if (sent) *sent = 0;
    if (board_clear_pulse(bridge, board->index, &board->shadow) != 0) return QUORL_ERROR_CLEAR;
    uint32_t confirmed = 0;
    // A close that came during the block, or during the callback, stops the frame as well.
    auto done = [&](uint32_t so_far, uint32_t) {
        if (board->closing) return true;
        return (progress && progress(so_far, bytes, user) != 0) || board->closing;
    };
    send_result result = board_send(bridge, board->index, source, stride, bytes, &confirmed, done);
    if (sent) *sent = confirmed;
    switch (result) {
    case send_done:
        return QUORL_OK;
    case send_stopped:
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
    if (claim.status != QUORL_OK) return claim.status;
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
    if (claim.status != QUORL_OK) return claim.status;
    return send(board, static_cast<const uint8_t*>(data), block_bytes, uint32_t(bytes), sent,
                progress, user);
}

void quorl_pack_frame(const uint8_t* rgb, size_t pixels, void* frame) {
    pack_pixels(rgb, pixels, static_cast<uint8_t*>(frame));
}

size_t quorl_changed_prefix(const void* before, const void* after, size_t bytes) {
    if (!before || !after) return 0;
    return board_changed_prefix(static_cast<const uint8_t*>(before),
                                static_cast<const uint8_t*>(after), bytes);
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
    case QUORL_ERROR_PICTURE:
        return "the picture cannot be read or is over the limits";
    case QUORL_ERROR_UNSUPPORTED:
        return "the bridge library cannot do that";
    default:
        return "unknown status";
    }
}

const char* quorl_attribute_name(int attribute) {
    return attribute >= 0 && attribute < attribute_count ? attribute_names[attribute] : nullptr;
}

int quorl_attribute_code(const char* name) { return attribute_code(name); }

const char* quorl_bridge_error(void) { return binding_error; }

void quorl_panel(unsigned* width, unsigned* height, size_t* bytes) {
    if (width) *width = panel_width;
    if (height) *height = panel_height;
    if (bytes) *bytes = frame_bytes;
}

const char* quorl_version(void) { return QUORL_VERSION; }
}
