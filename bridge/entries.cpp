// The seven bridge entries over libusb, three of the vendor's optional ones (CH341GetVerIC,
// CH341GetStatus, CH341SetTimeout) and our own QuorlBridgeQuiet and QuorlBridgeWait. A device
// index names a slot; each open slot keeps its handle, its chip version, its name, its
// timeouts, whether the chip is in MEM mode, whether the init pulse is still to be sent and
// whether the connection has made a bulk transfer yet.
#include "ch341.h"
#include "packet.h"
#include "transport.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

namespace {
struct bridge_device {
    libusb_device_handle* handle = nullptr;
    uint8_t version = 0;
    bool mem_mode = false;
    bool init_pending = false;
    bool fresh = true;
    transport_timeouts timeouts;
    std::string name;
    std::vector<uint8_t> wire;
};
} // namespace

static bridge_device devices[CH341_MAX_DEVICES];

static bridge_device* open_device(uint32_t index) {
    return index < CH341_MAX_DEVICES && devices[index].handle ? &devices[index] : nullptr;
}

// Once per connection, and again after a failed transfer: the chip may have been reset
// or left in another mode since. The init pulse follows the first switch only, and only when
// QUORL_BRIDGE_INIT=1 asked for it: it may reset the board.
static bool enter_mem_mode(bridge_device* device) {
    if (device->mem_mode) return true;
    device->mem_mode = transport_enter_mem_mode(device->handle, device->timeouts);
    if (device->mem_mode && device->init_pending) {
        device->init_pending = false;
        device->mem_mode = transport_init_parallel(device->handle, device->timeouts);
    }
    return device->mem_mode;
}

static bool init_wanted() {
    const char* value = getenv("QUORL_BRIDGE_INIT");
    return value && strcmp(value, "1") == 0;
}

// A halt that the connection's first transfer meets was left by an earlier program (the chip
// keeps it until it is cleared): transport has cleared it, and when nothing of the transfer
// crossed, it goes once more. Later on, a stall is this connection's own and fails the call.
static bool bulk_out(bridge_device* device, const uint8_t* data, size_t size, size_t* moved) {
    transfer_status status = transport_send(device->handle, data, size, moved, device->timeouts);
    if (status == transfer_stalled && device->fresh && *moved == 0)
        status = transport_send(device->handle, data, size, moved, device->timeouts);
    device->fresh = false;
    return status == transfer_done;
}

// What every transfer checks first. Gives the device, in MEM mode, with *asked the bytes to
// move and *length zeroed; or nullptr and the entry's result: 1 for nothing to move, else 0.
static bridge_device* start_transfer(uint32_t index, const void* buffer, uint32_t* length,
                                     uint32_t* asked, int* result) {
    *result = 0;
    if (!length) return nullptr;
    *asked = *length;
    *length = 0;
    bridge_device* device = open_device(index);
    if (!device || (*asked > 0 && !buffer)) return nullptr;
    if (*asked == 0) {
        *result = 1;
        return nullptr;
    }
    return enter_mem_mode(device) ? device : nullptr;
}

// Writes *length bytes as packets led by `command`, in transfers that end on packet
// boundaries; *length out is the data bytes that reached the chip.
static int mem_write(uint32_t index, uint8_t command, const void* buffer, uint32_t* length) {
    uint32_t asked;
    int result;
    bridge_device* device = start_transfer(index, buffer, length, &asked, &result);
    if (!device) return result;
    const uint8_t* data = static_cast<const uint8_t*>(buffer);
    device->wire.resize(packet_wire_bytes(std::min<size_t>(asked, packet_transfer_data)));
    for (size_t done = 0; done < asked;) {
        size_t part = std::min<size_t>(asked - done, packet_transfer_data);
        size_t wire = packet_build_write(command, data + done, part, device->wire.data());
        size_t moved = 0;
        bool ok = bulk_out(device, device->wire.data(), wire, &moved);
        done += packet_data_sent(part, moved);
        *length = static_cast<uint32_t>(done);
        if (!ok) {
            device->mem_mode = false;
            return 0;
        }
    }
    return 1;
}

static int mem_read(uint32_t index, void* buffer, uint32_t* length) {
    uint32_t asked;
    int result;
    bridge_device* device = start_transfer(index, buffer, length, &asked, &result);
    if (!device) return result;
    uint8_t* data = static_cast<uint8_t*>(buffer);
    size_t chunk = packet_read_chunk(device->version);
    for (size_t done = 0; done < asked;) {
        size_t part = std::min<size_t>(asked - done, chunk);
        uint8_t request[2];
        size_t sent = 0, moved = 0;
        bool ok = bulk_out(device, request, packet_build_read(part, request), &sent) &&
                  transport_receive(device->handle, data + done, part, &moved, device->timeouts) ==
                      transfer_done;
        done += moved;
        *length = static_cast<uint32_t>(done);
        if (!ok) {
            device->mem_mode = false;
            return 0;
        }
    }
    return 1;
}

extern "C" {

void* CH341_CALL CH341OpenDevice(uint32_t index) {
    if (index >= CH341_MAX_DEVICES) {
        transport_complain("device index %u is out of range: this library serves indexes 0 to %u",
                           static_cast<unsigned>(index),
                           static_cast<unsigned>(CH341_MAX_DEVICES - 1));
        return reinterpret_cast<void*>(-1);
    }
    bridge_device& device = devices[index];
    if (!device.handle) {
        device.handle = transport_open(index, &device.version);
        if (!device.handle) return reinterpret_cast<void*>(-1);
        device.mem_mode = false;
        device.init_pending = init_wanted();
        device.fresh = true;
        device.timeouts = transport_timeouts();
        device.name = transport_describe(device.handle, device.version);
    }
    return device.handle;
}

void CH341_CALL CH341CloseDevice(uint32_t index) {
    bridge_device* device = open_device(index);
    if (!device) return;
    transport_close(device->handle);
    *device = bridge_device();
}

void* CH341_CALL CH341GetDeviceName(uint32_t index) {
    bridge_device* device = open_device(index);
    return device ? const_cast<char*>(device->name.c_str()) : nullptr;
}

// The chip version of the first open device; 0 when none is open.
uint32_t CH341_CALL CH341GetDrvVersion(void) {
    for (const bridge_device& device : devices)
        if (device.handle) return device.version;
    return 0;
}

int CH341_CALL CH341MemWriteAddr0(uint32_t index, void* buffer, uint32_t* length) {
    return mem_write(index, ch341_mem_write_addr0, buffer, length);
}

int CH341_CALL CH341MemWriteAddr1(uint32_t index, void* buffer, uint32_t* length) {
    return mem_write(index, ch341_mem_write_addr1, buffer, length);
}

int CH341_CALL CH341MemReadAddr0(uint32_t index, void* buffer, uint32_t* length) {
    return mem_read(index, buffer, length);
}

// The optional entries, with the meanings the vendor's header gives them (CH341DLL.H).

// The chip's version (10 CH341, 20 CH341A, 30 CH341A3), read at open; 0 when not open.
CH341_EXPORT uint32_t CH341_CALL CH341GetVerIC(uint32_t index) {
    bridge_device* device = open_device(index);
    return device ? device->version : 0;
}

// The pins: the status command, then its answer from 0x82, whatever mode the chip is in.
CH341_EXPORT int CH341_CALL CH341GetStatus(uint32_t index, uint32_t* status) {
    bridge_device* device = open_device(index);
    if (!device || !status) return 0;
    const uint8_t request = ch341_status;
    uint8_t answer[ch341_packet_bytes];
    size_t sent = 0, moved = 0;
    transfer_status got = transfer_failed;
    if (bulk_out(device, &request, 1, &sent))
        got = transport_receive(device->handle, answer, sizeof answer, &moved, device->timeouts);
    if ((got != transfer_done && got != transfer_short) || moved < ch341_status_bytes) {
        device->mem_mode = false;
        return 0;
    }
    *status = static_cast<uint32_t>(answer[0] | answer[1] << 8 | answer[2] << 16);
    return 1;
}

// Milliseconds for every later transfer out (write_ms) and in (read_ms) of an open device;
// 0xFFFFFFFF waits for ever, as the vendor's DLL does unless told otherwise. This library's
// default, until a program sets its own, is 1 s: a board that holds WAIT# low makes the chip
// NAK for ever.
static unsigned timeout_ms(uint32_t vendor_ms) {
    // libusb waits for ever on 0, so the shortest a program can ask for is 1 ms.
    return vendor_ms == 0xFFFFFFFF ? 0 : std::max<uint32_t>(vendor_ms, 1);
}

CH341_EXPORT int CH341_CALL CH341SetTimeout(uint32_t index, uint32_t write_ms, uint32_t read_ms) {
    bridge_device* device = open_device(index);
    if (!device) return 0;
    device->timeouts.out_ms = timeout_ms(write_ms);
    device->timeouts.in_ms = timeout_ms(read_ms);
    return 1;
}

// Ours, not the vendor's (ch341.h): a program listing the boards asks every index.
CH341_EXPORT int CH341_CALL QuorlBridgeQuiet(int quiet) { return transport_set_quiet(quiet); }

// Ours too: hotplug in place of opening every index again and again (ch341.h).
CH341_EXPORT int CH341_CALL QuorlBridgeWait(uint32_t timeout_ms) {
    return transport_wait_for_change(timeout_ms);
}
}

// The types the vendor's header gives the optional entries (ch341.h keeps them).
static_assert(std::is_same<decltype(&CH341GetVerIC), ch341_get_ver_ic_fn>::value, "CH341GetVerIC");
static_assert(std::is_same<decltype(&CH341GetStatus), ch341_get_status_fn>::value,
              "CH341GetStatus");
static_assert(std::is_same<decltype(&CH341SetTimeout), ch341_set_timeout_fn>::value,
              "CH341SetTimeout");
static_assert(std::is_same<decltype(&QuorlBridgeQuiet), quorl_bridge_quiet_fn>::value,
              "QuorlBridgeQuiet");
static_assert(std::is_same<decltype(&QuorlBridgeWait), quorl_bridge_wait_fn>::value,
              "QuorlBridgeWait");
