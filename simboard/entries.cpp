// The seven bridge entries, standing in for the bridge and the boards behind it. A board
// index names a board; each open board keeps its state, its faults, its name and its
// counts of writes.
#include "ch341.h"
#include "format.h"
#include "sim.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace {
struct sim_board {
    bool open = false;
    sim_state state;
    std::vector<sim_fault> faults;
    std::string name;
    uint32_t write0_calls = 0, write1_calls = 0;
    // A picture that could not be saved is said once a connection, not at every frame.
    bool told = false;
};
} // namespace

static sim_board boards[sim_max_boards];
// Callers may drive boards from several threads.
static std::mutex entry_mutex;
// QUORL_SIM_DELAY_US, read at every open; the pause is taken outside the lock, so a slowed
// board does not hold up the others.
static std::atomic<uint32_t> write_delay_us{0};

__attribute__((constructor)) static void loaded() { sim_trace("load"); }
__attribute__((destructor)) static void unloaded() { sim_trace("unload"); }

static sim_board* open_board(uint32_t index) {
    return index < sim_max_boards && boards[index].open ? &boards[index] : nullptr;
}

static void* handle(uint32_t index) { return reinterpret_cast<void*>(uintptr_t{index} + 1); }

static std::string hex(const uint8_t* data, uint32_t size) {
    std::string text;
    char byte[4];
    for (uint32_t i = 0; i < size; ++i) {
        snprintf(byte, sizeof byte, i ? " %02x" : "%02x", data[i]);
        text += byte;
    }
    return text;
}

// Says once a connection that what the board holds could not be kept or shown.
static void tell(sim_board* board, const char* what, const std::string& why) {
    if (board->told) return;
    board->told = true;
    sim_complain("cannot save %s in %s: %s", what, board->state.dir.c_str(), why.c_str());
}

// After a change of the registers or the frame: the registers go through to the folder, and
// the picture is shown anew when `show` says so.
static void changed(sim_board* board, bool show) {
    std::string why;
    if (!sim_state_keep(&board->state, &why)) tell(board, "the registers", why);
    if (show && !sim_show(&board->state, &why)) tell(board, "the picture", why);
}

static void* open_device(uint32_t index) {
    void* const none = reinterpret_cast<void*>(-1);
    // As the bridge does: an index already open gives its handle again.
    if (open_board(index)) return handle(index);
    unsigned count;
    uint32_t delay = 0;
    std::vector<sim_fault> faults;
    std::string why, root;
    if (!sim_board_count(&count, &why) || !sim_read_faults(count, &faults, &why) ||
        !sim_write_delay(&delay, &why)) {
        sim_complain("%s", why.c_str());
        return none;
    }
    if (index >= count) {
        sim_complain("there is no simulated board %u: the boards are 0 to %u (QUORL_SIM_BOARDS)",
                     index, count - 1);
        return none;
    }
    if (sim_has_fault(faults, index, sim_fault::open)) return none;
    if (!sim_state_root(&root, &why)) {
        sim_complain("%s", why.c_str());
        return none;
    }
    if (sim_unplugged(faults, index, sim_board_dir(root, index))) return none;
    write_delay_us = delay;
    sim_board& board = boards[index];
    board = sim_board();
    if (sim_state_open(sim_board_dir(root, index), &board.state, &why) != sim_opened) {
        sim_complain("%s", why.c_str());
        return none;
    }
    // A program killed mid-frame left a picture that does not show the frame.
    if (sim_state_stale(board.state) && !sim_show(&board.state, &why)) {
        sim_complain("cannot use the state folder %s: screen.png: %s", board.state.dir.c_str(),
                     why.c_str());
        sim_state_close(&board.state);
        return none;
    }
    board.faults = faults;
    board.name =
        "Simulated board (no hardware), picture in " + sim_path(board.state.dir, "screen.png");
    board.open = true;
    return handle(index);
}

// What one write moves, as the faults asked for say; sets *length and *ok as the bridge would.
static uint32_t plan_write(sim_board* board, sim_fault::kind_t kind, uint32_t index,
                           const void* buffer, uint32_t* length, bool* ok) {
    uint32_t asked = *length, count = asked;
    uint32_t call = 0;
    if (board) call = ++(kind == sim_fault::write0 ? board->write0_calls : board->write1_calls);
    *ok = board && (buffer || asked == 0) &&
          !sim_unplugged(board->faults, index, board->state.dir) &&
          sim_fault_write(board->faults, index, kind, call, &count) != write_fails;
    *length = *ok ? count : 0;
    return *ok ? std::min(count, asked) : 0;
}

extern "C" {

void* CH341_CALL CH341OpenDevice(uint32_t index) {
    std::lock_guard<std::mutex> hold(entry_mutex);
    sim_trace("open %u", index);
    return open_device(index);
}

void CH341_CALL CH341CloseDevice(uint32_t index) {
    std::lock_guard<std::mutex> hold(entry_mutex);
    sim_trace("close %u", index);
    sim_board* board = open_board(index);
    if (!board) return;
    std::string why;
    if (!sim_state_shown(board->state) && !sim_show(&board->state, &why)) {
        tell(board, "the picture", why);
        sim_trace("save failed in %s", board->state.dir.c_str());
    }
    sim_state_close(&board->state);
    *board = sim_board();
}

void* CH341_CALL CH341GetDeviceName(uint32_t index) {
    std::lock_guard<std::mutex> hold(entry_mutex);
    sim_trace("name %u", index);
    sim_board* board = open_board(index);
    if (!board || sim_has_fault(board->faults, index, sim_fault::name)) return nullptr;
    return const_cast<char*>(board->name.c_str());
}

uint32_t CH341_CALL CH341GetDrvVersion(void) {
    std::lock_guard<std::mutex> hold(entry_mutex);
    sim_trace("version");
    for (const sim_board& board : boards)
        if (board.open) return 0x20;
    return 0;
}

// The optional entries, where they mean something for a simulated board: the chip version
// of a CH341A while the board is open (the vendor's header: 0x20), the pins of an idle board,
// and a timeout, which is only recorded: nothing here ever waits.
CH341_EXPORT uint32_t CH341_CALL CH341GetVerIC(uint32_t index) {
    std::lock_guard<std::mutex> hold(entry_mutex);
    sim_trace("ver_ic %u", index);
    return open_board(index) ? 0x20 : 0;
}

// An idle board: every pin high (the strobes idle high, WAIT# high for a ready board) but PEMP.
constexpr uint32_t idle_pins = CH341_PIN_DATA | CH341_PIN_ERR | CH341_PIN_INT | CH341_PIN_SLCT |
                               CH341_PIN_WAIT | CH341_PIN_DATAS | CH341_PIN_ADDRS |
                               CH341_PIN_RESET | CH341_PIN_WRITE | CH341_PIN_SCL | CH341_PIN_SDA;

CH341_EXPORT int CH341_CALL CH341GetStatus(uint32_t index, uint32_t* status) {
    std::lock_guard<std::mutex> hold(entry_mutex);
    sim_trace("status %u", index);
    if (!open_board(index) || !status) return 0;
    *status = idle_pins;
    return 1;
}

CH341_EXPORT int CH341_CALL CH341SetTimeout(uint32_t index, uint32_t write_ms, uint32_t read_ms) {
    std::lock_guard<std::mutex> hold(entry_mutex);
    sim_trace("timeout %u %u %u", index, write_ms, read_ms);
    return open_board(index) != nullptr;
}

CH341_EXPORT int CH341_CALL QuorlBridgeQuiet(int quiet) {
    sim_trace("quiet %d", quiet != 0);
    return sim_set_quiet(quiet);
}

// Ours too: a wait that ends in a change is traced, one that times out is not, so that a
// program waiting at idle leaves a trace as quiet as the bus.
CH341_EXPORT int CH341_CALL QuorlBridgeWait(uint32_t timeout_ms) {
    int changed = sim_wait_for_change(timeout_ms);
    if (changed) sim_trace("wait %u -> changed", timeout_ms);
    return changed;
}

// Frame data: bytes land at the write address, which counts on; past the end they are lost.
// The picture is shown anew when the frame is complete.
int CH341_CALL CH341MemWriteAddr0(uint32_t index, void* buffer, uint32_t* length) {
    if (uint32_t delay = write_delay_us)
        std::this_thread::sleep_for(std::chrono::microseconds(delay));
    std::lock_guard<std::mutex> hold(entry_mutex);
    if (!length) {
        sim_trace("write0 %u without a length -> fail", index);
        return 0;
    }
    sim_board* board = open_board(index);
    uint32_t asked = *length, start = board ? board->state.address : 0;
    bool ok;
    uint32_t moved = plan_write(board, sim_fault::write0, index, buffer, length, &ok);
    uint32_t landed = board ? std::min(moved, frame_bytes - start) : 0;
    if (landed > 0) {
        memcpy(board->state.frame.data() + start, buffer, landed);
        std::string why;
        if (!sim_file_write_at(board->state.frame_file, start, buffer, landed, &why))
            tell(board, "the frame", why);
        board->state.address += landed;
        ++board->state.generation;
        changed(board, board->state.address == frame_bytes);
    }
    sim_trace("write0 %u %u @%u -> %u %s", index, asked, start, *length, ok ? "ok" : "fail");
    return ok;
}

// The control register: every byte replaces it, and one with bit 1 set restarts the frame.
// A new attribute changes the picture, and so does a restart after a frame left unfinished.
int CH341_CALL CH341MemWriteAddr1(uint32_t index, void* buffer, uint32_t* length) {
    std::lock_guard<std::mutex> hold(entry_mutex);
    if (!length) {
        sim_trace("write1 %u without a length -> fail", index);
        return 0;
    }
    sim_board* board = open_board(index);
    uint32_t asked = *length;
    bool ok;
    uint32_t moved = plan_write(board, sim_fault::write1, index, buffer, length, &ok);
    const uint8_t* data = static_cast<const uint8_t*>(buffer);
    if (moved > 0) {
        sim_state& state = board->state;
        uint8_t control = state.control;
        uint32_t address = state.address;
        for (uint32_t i = 0; i < moved; ++i) {
            state.control = data[i];
            if (state.control & register_address_clear) state.address = 0;
        }
        bool show = register_attribute(state.control) != register_attribute(control);
        if (show) ++state.generation;
        // A frame that starts over after writes that did not complete one: the board shows
        // what they left, and so does the picture, not the last whole frame's.
        show = show || (address != 0 && state.address == 0 && sim_state_stale(state));
        if (show || state.control != control || state.address != address) changed(board, show);
    }
    sim_trace("write1 %u %u [%s] -> %u %s", index, asked, data ? hex(data, asked).c_str() : "",
              *length, ok ? "ok" : "fail");
    return ok;
}

// Reads give back frame memory from the write address on, as the board's data port would.
int CH341_CALL CH341MemReadAddr0(uint32_t index, void* buffer, uint32_t* length) {
    std::lock_guard<std::mutex> hold(entry_mutex);
    if (!length) {
        sim_trace("read0 %u without a length -> fail", index);
        return 0;
    }
    sim_trace("read0 %u %u", index, *length);
    sim_board* board = open_board(index);
    if (!board || (!buffer && *length > 0)) {
        *length = 0;
        return 0;
    }
    sim_state& state = board->state;
    uint32_t n = std::min(*length, frame_bytes - state.address);
    if (n > 0) {
        memcpy(buffer, state.frame.data() + state.address, n);
        state.address += n;
        changed(board, false);
    }
    *length = n;
    return 1;
}
}
