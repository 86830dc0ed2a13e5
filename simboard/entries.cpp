// The seven bridge entries, standing in for the bridge and the board behind it.
// Nothing here writes to standard output: that belongs to the program.
#include "ch341.h"
#include "format.h"
#include "sim.h"

#include <stdio.h>

#include <algorithm>
#include <string>

static bool device_open;
static sim_board board;
static std::string device_name;
static unsigned write0_calls, write1_calls;

__attribute__((constructor)) static void loaded() { sim_trace("load"); }
__attribute__((destructor)) static void unloaded() { sim_trace("unload"); }

static std::string hex(const uint8_t* data, uint32_t size) {
    std::string text;
    char byte[4];
    for (uint32_t i = 0; i < size; ++i) {
        snprintf(byte, sizeof byte, i ? " %02x" : "%02x", data[i]);
        text += byte;
    }
    return text;
}

extern "C" {

void* CH341_CALL CH341OpenDevice(uint32_t index) {
    sim_trace("open %u", index);
    if (index != 0 || sim_fault("open")) return reinterpret_cast<void*>(-1);
    board = sim_load();
    device_open = true;
    write0_calls = write1_calls = 0;
    return reinterpret_cast<void*>(1);
}

void CH341_CALL CH341CloseDevice(uint32_t index) {
    sim_trace("close %u", index);
    if (!device_open || index != 0) return;
    device_open = false;
    if (!sim_save(board)) sim_trace("save failed in %s", sim_dir().c_str());
}

void* CH341_CALL CH341GetDeviceName(uint32_t index) {
    sim_trace("name %u", index);
    if (!device_open || sim_fault("name")) return nullptr;
    device_name = "Simulated board (no hardware), picture in " + sim_picture_path();
    return const_cast<char*>(device_name.c_str());
}

uint32_t CH341_CALL CH341GetDrvVersion(void) {
    sim_trace("version");
    return device_open ? 0x20 : 0;
}

// What one write moves, as the faults asked for say; sets *length and *ok as the bridge would.
static uint32_t plan_write(const char* entry, unsigned call, uint32_t index, uint32_t* length,
                           bool* ok) {
    uint32_t asked = *length, count = asked;
    *ok = device_open && index == 0 && sim_fault_write(entry, call, &count) != write_fails;
    *length = *ok ? count : 0;
    return *ok ? std::min(count, asked) : 0;
}

// Frame data: bytes land at the write address, which counts on; past the end they are lost.
int CH341_CALL CH341MemWriteAddr0(uint32_t index, void* buffer, uint32_t* length) {
    uint32_t asked = *length, start = board.address;
    bool ok;
    uint32_t moved = plan_write("write0", ++write0_calls, index, length, &ok);
    const uint8_t* data = static_cast<const uint8_t*>(buffer);
    for (uint32_t i = 0; i < moved && board.address < board.frame.size(); ++i)
        board.frame[board.address++] = data[i];
    sim_trace("write0 %u %u @%u -> %u %s", index, asked, start, *length, ok ? "ok" : "fail");
    return ok;
}

// The control register: every byte replaces it, and one with bit 1 set restarts the frame.
int CH341_CALL CH341MemWriteAddr1(uint32_t index, void* buffer, uint32_t* length) {
    uint32_t asked = *length;
    bool ok;
    uint32_t moved = plan_write("write1", ++write1_calls, index, length, &ok);
    const uint8_t* data = static_cast<const uint8_t*>(buffer);
    for (uint32_t i = 0; i < moved; ++i) {
        board.control = data[i];
        if (board.control & register_address_clear) board.address = 0;
    }
    sim_trace("write1 %u %u [%s] -> %u %s", index, asked, hex(data, asked).c_str(), *length,
              ok ? "ok" : "fail");
    return ok;
}

// Reads give back frame memory from the write address on, as the board's data port would.
int CH341_CALL CH341MemReadAddr0(uint32_t index, void* buffer, uint32_t* length) {
    sim_trace("read0 %u %u", index, *length);
    if (!device_open || index != 0) {
        *length = 0;
        return 0;
    }
    uint8_t* data = static_cast<uint8_t*>(buffer);
    uint32_t i = 0;
    for (; i < *length && board.address < board.frame.size(); ++i)
        data[i] = board.frame[board.address++];
    *length = i;
    return 1;
}
}
