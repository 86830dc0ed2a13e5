#include "usb_emulator.h"

#include "format.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <linux/ioctl.h>
#include <linux/usbdevice_fs.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <umockdev.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>

namespace {
// A URB the emulation holds until the host reaps it (or, when it hangs, discards it).
struct held_urb {
    UMockdevIoctlData* urb;
    UMockdevIoctlData* buffer;
    int status;
    int actual;
    std::vector<uint8_t> answer; // IN data, written into the buffer at reap time
    size_t answer_at;            // where in the buffer: control data follows the setup
    uint64_t told;               // when the host learns of it on the clock; 0 never
};

// One open file of a device node: a process reaps only the URBs it submitted through it.
struct open_file {
    size_t device;
    std::deque<held_urb> ready, hanging;
};

// What the device itself keeps, whoever has it open.
struct device_state {
    usb_device model;
    std::vector<usb_event> bus;
    unsigned bulk_outs = 0, mode_switches = 0, claims = 0;
    bool unplugged = false;
    uint8_t next_in_byte = 0;
    std::set<unsigned> halted;             // bulk endpoints, until a CLEAR_HALT
    UMockdevIoctlClient* holder = nullptr; // the open file that claimed interface 0
    // The chip.
    uint8_t registers[256] = {};      // 0x25 is the parallel mode: 00 (EPP) at reset
    std::vector<uint8_t> late_writes; // a late mode switch's register, value pairs
    std::deque<uint8_t> replies;      // what the chip has for 0x82
    uint8_t data_lines = 0;           // D7-D0 as last driven
    bool address_line = true;         // A0 (ADDRS#) as last driven
    unsigned resets = 0;
    size_t epp_bytes = 0;
    // The board behind it.
    std::vector<uint8_t> memory = std::vector<uint8_t>(frame_bytes);
    size_t write_address = 0;
    uint8_t control = 0;
    size_t lost = 0;
    // The kernel driver of interface 0.
    std::string bound;
    unsigned detaches = 0, attaches = 0;
};
} // namespace

static std::mutex lock; // the handler runs on umockdev's own thread
static std::condition_variable held_changed;
static UMockdevTestbed* testbed;
static UMockdevIoctlBase* handler;
static usb_faults faults;
static std::vector<device_state> devices;
static std::map<std::string, size_t> by_node;
static std::map<UMockdevIoctlClient*, open_file> files;
static std::vector<usb_event> bus;
static unsigned claims, releases;
static UMockdevIoctlClient* held_claim;
static std::vector<std::string> unknown; // commands the chip did not know, until a test takes them
// The clock: the host's time, the bus's next free slot, and every logged transfer's times.
static usb_timing timing;
static uint64_t host_now, next_slot;
static std::vector<usb_times> times;

static std::string node_of(const usb_device& device) {
    char node[40];
    snprintf(node, sizeof node, "/dev/bus/usb/%03u/%03u", device.bus, device.address);
    return node;
}

// Device and configuration descriptors as usbfs gives them: one configuration, one interface,
// bulk 0x82 and 0x02 of 32 bytes, interrupt 0x81, no strings. The interface is the vendor's
// own, but a chip strapped for printer mode (5584) shows a standard USB printer interface,
// class 07 (the CH341 datasheet, print port mode).
static std::string descriptors_hex(const usb_device& d) {
    char ids[16];
    snprintf(ids, sizeof ids, "%02x%02x%02x%02x", d.vendor & 0xFF, d.vendor >> 8, d.product & 0xFF,
             d.product >> 8);
    const char* interface_class = d.product == 0x5584 ? "070102" : "ff0102";
    return std::string("12011001ff000008") + ids +
           "0403000000"
           "01"                 // device
           "090227000101008030" // configuration
           "0904000003" +
           interface_class +
           "00" // interface 0
           "07058202200000"
           "07050202200000"
           "07058103080001"; // endpoints
}

static bool is_endpoint(unsigned endpoint) {
    return endpoint == 0x02 || endpoint == 0x82 || endpoint == 0x81;
}
static std::string record_of(const usb_device& d) {
    char text[1024];
    snprintf(text, sizeof text,
             "P: /devices/pci0000:00/0000:00:14.0/usb%u/%u-%u\n"
             "N: bus/usb/%03u/%03u\n"
             "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\n"
             "E: DEVNAME=/dev/bus/usb/%03u/%03u\nE: BUSNUM=%03u\nE: DEVNUM=%03u\n"
             "E: PRODUCT=%x/%x/304\n"
             "A: idVendor=%04x\\n\nA: idProduct=%04x\\n\nA: bcdDevice=0304\\n\n"
             "A: busnum=%u\\n\nA: devnum=%u\\n\nA: speed=12\\n\n"
             "A: bConfigurationValue=1\\n\nA: bNumConfigurations=1\\n\nA: bNumInterfaces= 1\\n\n"
             "A: bMaxPacketSize0=8\\n\n"
             "H: descriptors=%s\n",
             d.bus, d.bus, d.port, d.bus, d.address, d.bus, d.address, d.bus, d.address, d.vendor,
             d.product, d.vendor, d.product, d.bus, d.address, descriptors_hex(d).c_str());
    return text;
}

static void finish(UMockdevIoctlClient* client, long result, int error) {
    umockdev_ioctl_client_complete(client, result, result < 0 ? error : 0);
}

static void log_event(device_state& device, const usb_event& event, const usb_times& when) {
    device.bus.push_back(event);
    bus.push_back(event);
    times.push_back(when);
}

// When slot s starts: a frame is split into `packets_per_frame` equal slots, one a packet.
static uint64_t slot_start(uint64_t slot) {
    uint64_t rate = timing.packets_per_frame;
    return slot / rate * usb_frame_ns + slot % rate * usb_frame_ns / rate;
}

// The first slot that starts at or after `t`.
static uint64_t slot_at(uint64_t t) {
    uint64_t rate = timing.packets_per_frame;
    return t / usb_frame_ns * rate + (t % usb_frame_ns * rate + usb_frame_ns - 1) / usb_frame_ns;
}

// Puts a transfer of `packets` on the bus from the host's present time: each packet in the
// first free slot, and not before the chip has finished the strobes of the one before it
// (`holds`, one a packet, none when the chip keeps up). A transfer moves at least one packet:
// a zero-length one, or a stall's handshake.
static usb_times cross(size_t packets, const std::vector<uint64_t>& holds = {}) {
    usb_times when;
    when.submitted = host_now;
    when.packets = std::max<size_t>(packets, 1);
    uint64_t slot = std::max(next_slot, slot_at(host_now)), free_at = 0;
    for (size_t i = 0; i < when.packets; ++i, ++slot) {
        slot = std::max(slot, slot_at(free_at));
        if (i == 0) when.first = slot_start(slot);
        free_at = slot_start(slot) + (i < holds.size() ? holds[i] : 0);
    }
    next_slot = slot;
    when.completed = ((slot - 1) / timing.packets_per_frame + 1) * usb_frame_ns;
    when.told = when.completed + timing.latency_ns;
    return when;
}

static void note_unknown(const device_state& device, const std::string& what) {
    char line[160];
    snprintf(line, sizeof line, "device %zu: %s, which the chip does not know",
             static_cast<size_t>(&device - devices.data()), what.c_str());
    unknown.push_back(line);
}

// The chip's rules, each from a public source: the CH341 datasheet (its parallel port chapter),
// the vendor's DLL header CH341DLL.H, the vendor's Linux parallel driver ch34x_pis.c
// (WCHSoftGroup/ch341par_linux) and the kernel's serial driver drivers/usb/serial/ch341.c.
constexpr uint8_t mode_register = 0x25;
// CH341DLL.H, mCH341_PARA_MODE_*: 00 EPP (V1.7), 01 EPP V1.9, 02 MEM, 03 ECP (CH341A). The
// datasheet: EPP after reset, and the host may switch at any time once USB is configured.
constexpr uint8_t mode_mem = 0x02, mode_ecp = 0x03;
constexpr size_t ch341_packet = 32; // CH341DLL.H, mCH341_PACKET_LENGTH

static size_t packets_of(size_t bytes) { return (bytes + ch341_packet - 1) / ch341_packet; }

// 40 9A writes two registers: wValue's low byte names the first and wIndex's low byte is its
// value, then the high bytes the same for the second (the serial driver writes 1312 and 2518
// so; ch34x_pis.c sets the parallel mode as 2525 with the mode in both bytes of wIndex).
static void write_registers(device_state& device, const uint8_t* pairs) {
    device.registers[pairs[0]] = pairs[1];
    device.registers[pairs[2]] = pairs[3];
}

static void mode_switch(device_state& device, uint16_t value, uint16_t index) {
    uint8_t pairs[4] = {uint8_t(value), uint8_t(index), uint8_t(value >> 8), uint8_t(index >> 8)};
    if (faults.mode_take == mode_ignored) return;
    if (faults.mode_take == mode_late) {
        device.late_writes.assign(pairs, pairs + 4);
        return;
    }
    if (faults.mode_take == mode_mangled)
        for (int i = 0; i < 4; i += 2)
            if (pairs[i] == mode_register) pairs[i + 1] = mode_ecp;
    write_registers(device, pairs);
}

// 40 B1, the parallel init: CH341DLL.H (CH341InitParallel) says it resets the port with a low
// pulse on RST#, and takes the mode along; ch34x_pis.c sends that mode in wValue's high byte
// with 02 in its low byte. The pulse resets the board behind the chip; that it empties the
// chip's buffer too is the model's guess.
static void init_parallel(device_state& device, uint16_t value) {
    if ((value & 0xFF) == 0x02) device.registers[mode_register] = uint8_t(value >> 8);
    ++device.resets;
    device.replies.clear();
    device.control = 0;
    device.write_address = 0;
}

// The chip's answer to a control transfer; false for a request it stalls.
static bool control(device_state& device, const uint8_t* setup, std::vector<uint8_t>* in) {
    uint16_t value = static_cast<uint16_t>(setup[2] | setup[3] << 8);
    uint16_t index = static_cast<uint16_t>(setup[4] | setup[5] << 8);
    uint16_t length = static_cast<uint16_t>(setup[6] | setup[7] << 8);
    // C0 5F, the chip version (CH341DLL.H, mCH341A_GET_VER; CH341GetVerIC: 10 CH341, 20
    // CH341A, 30 CH341A3), the version in byte 0.
    if (setup[0] == 0xC0 && setup[1] == 0x5F) {
        *in = {device.model.version, 0x00};
        in->resize(std::min<size_t>(in->size(), length));
        return true;
    }
    if (setup[0] == 0x40 && setup[1] == 0x9A) {
        if (++device.mode_switches == faults.refuse_mode) return false;
        mode_switch(device, value, index);
        return true;
    }
    // C0 95 reads two registers named as 9A names them, their values in that order (the
    // serial driver reads 0706 so). Whether the chip answers it in parallel mode is unproven:
    // a model that stalls it stands for a chip that does not.
    if (setup[0] == 0xC0 && setup[1] == 0x95) {
        if (!device.model.reads_registers) return false;
        *in = {device.registers[value & 0xFF], device.registers[value >> 8]};
        in->resize(std::min<size_t>(in->size(), length));
        return true;
    }
    if (setup[0] == 0x40 && setup[1] == 0xB1) {
        init_parallel(device, value);
        return true;
    }
    char request[48];
    snprintf(request, sizeof request, "control request %02X %02X", setup[0], setup[1]);
    note_unknown(device, request);
    return false;
}

static bool in_mem_mode(const device_state& device) {
    return device.registers[mode_register] == mode_mem;
}

// The pins as the status command reads them: what the board holds low, over the chip's own
// outputs and an idle bus.
static uint32_t pins(const device_state& device) {
    uint32_t levels = (usb_pins_idle & ~usb_pin_data) | device.data_lines;
    if (!device.address_line) levels &= ~usb_pin_addrs;
    return levels & ~device.model.held_low;
}

// The board behind the chip: address 0 is its frame memory, at a write address that counts on
// (bytes past the end are lost), address 1 its control register, which every byte replaces;
// a byte with the address-clear bit restarts the frame (board/format.h).
static void board_write(device_state& device, bool address1, uint8_t byte) {
    if (address1) {
        device.control = byte;
        if (byte & register_address_clear) device.write_address = 0;
    } else if (device.write_address < device.memory.size()) {
        device.memory[device.write_address++] = byte;
    } else {
        ++device.lost;
    }
}

// A6 and A7 put their data bytes on the parallel port (CH341DLL.H, mCH341_PARA_CMD_W0/W1).
// In MEM mode a byte is a WR# strobe with A0 low (A6) or high (A7): a write to the board's
// address 0 or 1. In EPP mode the same commands run EPP data strobes (DS#, WAIT# handshake;
// the datasheet), which a MEM board does not decode: the transfer completes and the board
// receives nothing.
static void strobe(device_state& device, bool address1, const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        device.data_lines = data[i];
        if (!in_mem_mode(device)) {
            ++device.epp_bytes;
            continue;
        }
        device.address_line = address1;
        board_write(device, address1, data[i]);
    }
}

// AC n reads n bytes at address 0: at most 31 on a CH341, 255 from the CH341A on (CH341DLL.H,
// mCH341_EPP_IO_MAX, mCH341A_EPP_IO_MAX). What a board drives on a read is its own; the model
// gives a running pattern, so that order and count show.
static void queue_read(device_state& device, uint8_t n) {
    size_t most = device.model.version >= 0x20 ? 255 : 31;
    for (size_t i = 0; i < std::min<size_t>(n, most); ++i)
        device.replies.push_back(device.next_in_byte += 37);
}

// A0, the parallel port's state (CH341DLL.H, mCH341_PARA_CMD_STS): the pins, bits 0-23 as
// CH341GetStatus numbers them, answered low byte first.
static void queue_status(device_state& device) {
    uint32_t levels = pins(device);
    for (int shift = 0; shift < 24; shift += 8)
        device.replies.push_back(static_cast<uint8_t>(levels >> shift));
}

// Every bulk OUT packet of 32 bytes is one command: its first byte says which, the rest is the
// command's data (CH341DLL.H: "starting from the second byte for the data stream").
// What the chip would do with another is unknown, so a command it does not know, or a read
// without its count, is noted for the test that sent it, and does nothing.
static void run_packets(device_state& device, const uint8_t* bytes, size_t size) {
    for (size_t at = 0; at < size; at += ch341_packet) {
        const uint8_t* packet = bytes + at;
        size_t n = std::min(ch341_packet, size - at);
        if (packet[0] == 0xA6 || packet[0] == 0xA7) {
            strobe(device, packet[0] == 0xA7, packet + 1, n - 1);
        } else if (packet[0] == 0xAC && n >= 2) {
            queue_read(device, packet[1]);
        } else if (packet[0] == 0xA0) {
            queue_status(device);
        } else {
            char what[80];
            snprintf(what, sizeof what, "bulk OUT %u, byte %zu: command %02X", device.bulk_outs, at,
                     packet[0]);
            note_unknown(device, what);
        }
    }
}

// While the board holds WAIT# low in MEM mode the chip cannot finish a strobe (the datasheet:
// the strobe stays low until WAIT# is high again), so it takes no packet that strobes: the
// host sees NAKs until its transfer times out. The status command strobes nothing.
static bool waits(const device_state& device, const uint8_t* bytes, size_t size) {
    return in_mem_mode(device) && (device.model.held_low & usb_pin_wait) && size > 0 &&
           bytes[0] != 0xA0;
}

// In EPP mode the CH341A's data strobes (DS#: A6's writes, AC's reads) wait for WAIT# too, but
// end after 85 us if it stays low; its address strobes (AS#: A7) do not wait (the CH341
// datasheet CH341DS2, its EPP port section, edition 2C; edition 2 has no limit, and names WAIT#
// for the CH341A only, so a CH341 does not wait). Each such strobe keeps the chip 85 us, a
// packet of 31 bytes 2.6 ms, before it takes the next packet; the transfer completes, and the
// board, which decodes no EPP strobe, receives nothing.
constexpr uint64_t epp_wait_limit_ns = 85000;

static std::vector<uint64_t> strobe_holds(const device_state& device, const uint8_t* bytes,
                                          size_t size) {
    std::vector<uint64_t> holds;
    if (in_mem_mode(device) || !(device.model.held_low & usb_pin_wait) ||
        device.model.version < 0x20)
        return holds;
    for (size_t at = 0; at < size; at += ch341_packet) {
        size_t n = std::min(ch341_packet, size - at);
        uint64_t strobes = bytes[at] == 0xA6             ? n - 1
                           : bytes[at] == 0xAC && n >= 2 ? bytes[at + 1]
                                                         : 0;
        holds.push_back(strobes * epp_wait_limit_ns);
    }
    return holds;
}

static void release(held_urb& held) {
    if (held.buffer) umockdev_ioctl_data_unref(held.buffer);
    umockdev_ioctl_data_unref(held.urb);
}

static void submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg, open_file& file) {
    device_state& device = devices[file.device];
    if (device.unplugged) return finish(client, -1, ENODEV);
    UMockdevIoctlData* urb_data =
        umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
    auto* urb = reinterpret_cast<usbdevfs_urb*>(urb_data->data);
    size_t length = static_cast<size_t>(urb->buffer_length);
    UMockdevIoctlData* buffer =
        umockdev_ioctl_data_resolve(urb_data, offsetof(usbdevfs_urb, buffer), length, nullptr);
    const uint8_t* bytes = buffer ? buffer->data : nullptr;
    held_urb held = {urb_data, buffer, 0, 0, {}, 0, 0};
    usb_times when;
    bool hang = false;
    bool bulk = urb->type == USBDEVFS_URB_TYPE_BULK;
    if (urb->type == USBDEVFS_URB_TYPE_CONTROL && length >= 8) {
        bool in = bytes[0] & 0x80;
        when = cross(1);
        log_event(device, {usb_control, std::vector<uint8_t>(bytes, bytes + (in ? 8 : length))},
                  when);
        held.answer_at = 8;
        if (control(device, bytes, &held.answer))
            held.actual = static_cast<int>(in ? held.answer.size() : length - 8);
        else
            held.status = -EPIPE;
    } else if (bulk && device.halted.count(urb->endpoint)) {
        // The device answers every packet with a stall: nothing crosses.
        when = cross(1);
        log_event(device, {urb->endpoint & 0x80 ? usb_bulk_in : usb_bulk_out, {}}, when);
        if (urb->endpoint == 0x02) ++device.bulk_outs;
        held.status = -EPIPE;
    } else if (bulk && urb->endpoint == 0x02) {
        unsigned n = ++device.bulk_outs;
        if (n == faults.unplug_out) {
            device.unplugged = true;
            release(held);
            return finish(client, -1, ENODEV);
        }
        size_t crossed = length;
        if (waits(device, bytes, length)) {
            crossed = 0;
            hang = true;
        } else if (n == faults.stall_out || n == faults.hang_out) {
            crossed = std::min(length, faults.bytes_before);
            hang = n == faults.hang_out;
            if (n == faults.stall_out) {
                held.status = -EPIPE;
                device.halted.insert(0x02);
            }
        }
        // What never completes has no time; a stall ends on the packet after what crossed.
        if (!hang)
            when = cross(packets_of(crossed) + (held.status ? 1 : 0),
                         strobe_holds(device, bytes, crossed));
        log_event(device, {usb_bulk_out, std::vector<uint8_t>(bytes, bytes + crossed)}, when);
        run_packets(device, bytes, crossed);
        if (!device.late_writes.empty()) {
            write_registers(device, device.late_writes.data());
            device.late_writes.clear();
        }
        held.actual = static_cast<int>(crossed);
    } else if (bulk && urb->endpoint == 0x82) {
        // Only what a command has put in the chip's buffer comes back; with nothing there the
        // chip NAKs, and the host's transfer waits until it times out.
        size_t n = std::min(length, device.replies.size());
        held.answer.assign(device.replies.begin(), device.replies.begin() + static_cast<long>(n));
        device.replies.erase(device.replies.begin(), device.replies.begin() + static_cast<long>(n));
        hang = n == 0;
        if (!hang) when = cross(packets_of(n));
        log_event(device, {usb_bulk_in, held.answer}, when);
        held.actual = static_cast<int>(n);
    } else {
        release(held);
        return finish(client, -1, EINVAL);
    }
    held.told = when.told;
    (hang ? file.hanging : file.ready).push_back(held);
    finish(client, 0, 0);
}

static void reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg, open_file& file) {
    if (file.ready.empty())
        return finish(client, -1, devices[file.device].unplugged ? ENODEV : EAGAIN);
    held_urb held = file.ready.front();
    file.ready.pop_front();
    host_now = std::max(host_now, held.told);
    umockdev_ioctl_data_update(held.urb, offsetof(usbdevfs_urb, status),
                               reinterpret_cast<guint8*>(&held.status), sizeof held.status);
    umockdev_ioctl_data_update(held.urb, offsetof(usbdevfs_urb, actual_length),
                               reinterpret_cast<guint8*>(&held.actual), sizeof held.actual);
    if (!held.answer.empty())
        umockdev_ioctl_data_update(held.buffer, held.answer_at, held.answer.data(),
                                   static_cast<gint>(held.answer.size()));
    UMockdevIoctlData* slot = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), nullptr);
    umockdev_ioctl_data_set_ptr(slot, 0, held.urb);
    umockdev_ioctl_data_unref(slot);
    release(held);
    finish(client, 0, 0);
}

// A hanging URB the host gives up on comes back as cancelled, with what crossed by then.
static void discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg, open_file& file) {
    gulong address = *reinterpret_cast<gulong*>(arg->data);
    for (auto it = file.hanging.begin(); it != file.hanging.end(); ++it) {
        if (it->urb->client_addr != address) continue;
        it->status = -ENOENT;
        file.ready.push_back(*it);
        file.hanging.erase(it);
        return finish(client, 0, 0);
    }
    finish(client, -1, EINVAL);
}

// The kernel sends CLEAR_FEATURE(ENDPOINT_HALT) to the device, which then takes packets again.
static void clear_halt(UMockdevIoctlClient* client, UMockdevIoctlData* arg, device_state& device) {
    if (device.unplugged) return finish(client, -1, ENODEV);
    UMockdevIoctlData* data = umockdev_ioctl_data_resolve(arg, 0, sizeof(unsigned), nullptr);
    unsigned endpoint = data ? *reinterpret_cast<unsigned*>(data->data) : 0;
    if (data) umockdev_ioctl_data_unref(data);
    if (!is_endpoint(endpoint)) return finish(client, -1, ENOENT);
    // The kernel waits for this request's completion before the ioctl returns.
    usb_times when = cross(1);
    host_now = when.told;
    log_event(
        device,
        {usb_control, {0x02, 0x01, 0x00, 0x00, static_cast<uint8_t>(endpoint), 0x00, 0x00, 0x00}},
        when);
    device.halted.erase(endpoint);
    finish(client, 0, 0);
}

// The kernel driver bound to interface 0. Bound again by the kernel (USBDEVFS_CONNECT), when
// one matches the device and nothing holds the interface, it probes the device anew.
static void detach(device_state& device) {
    device.bound.clear();
    ++device.detaches;
}

static void attach(device_state& device) {
    if (!device.bound.empty() || device.holder || device.model.kernel_driver.empty()) return;
    device.bound = device.model.kernel_driver;
    ++device.attaches;
    // The serial driver's probe sets the line up (drivers/usb/serial/ch341.c, ch341_configure
    // and ch341_set_baudrate_lcr): on chips from version 0x30 it writes register 0x25, LCR2,
    // as zero, which for a chip in parallel mode is EPP.
    if (device.bound == "ch341" && device.model.version >= 0x30)
        device.registers[mode_register] = 0;
}

// What usbfs says of interface 0: the driver bound to it, "usbfs" while a program holds it.
static void get_driver(UMockdevIoctlClient* client, UMockdevIoctlData* arg, device_state& device) {
    if (device.unplugged) return finish(client, -1, ENODEV);
    std::string name = device.holder ? "usbfs" : device.bound;
    if (name.empty()) return finish(client, -1, ENODATA);
    UMockdevIoctlData* data =
        umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_getdriver), nullptr);
    if (!data) return finish(client, -1, EFAULT);
    std::vector<guint8> text(name.begin(), name.end());
    text.push_back(0);
    umockdev_ioctl_data_update(data, offsetof(usbdevfs_getdriver, driver), text.data(),
                               static_cast<gint>(text.size()));
    umockdev_ioctl_data_unref(data);
    finish(client, 0, 0);
}

// USBDEVFS_IOCTL to interface 0: DISCONNECT detaches its kernel driver, CONNECT binds one again.
static void interface_ioctl(UMockdevIoctlClient* client, UMockdevIoctlData* arg,
                            device_state& device) {
    if (device.unplugged) return finish(client, -1, ENODEV);
    UMockdevIoctlData* data = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_ioctl), nullptr);
    if (!data) return finish(client, -1, EFAULT);
    usbdevfs_ioctl command = *reinterpret_cast<usbdevfs_ioctl*>(data->data);
    umockdev_ioctl_data_unref(data);
    if (command.ifno != 0) return finish(client, -1, EINVAL);
    if (command.ioctl_code == static_cast<int>(USBDEVFS_DISCONNECT)) {
        if (device.bound.empty()) return finish(client, -1, ENODATA);
        detach(device);
        return finish(client, 0, 0);
    }
    if (command.ioctl_code == static_cast<int>(USBDEVFS_CONNECT)) {
        attach(device);
        return finish(client, 0, 0);
    }
    finish(client, -1, ENOTTY);
}

// Whoever holds the interface, another open file cannot have it, nor can anyone while a kernel
// driver is bound to it. USBDEVFS_DISCONNECT_CLAIM detaches that driver first, unless its
// flags spare it.
static void claim(UMockdevIoctlClient* client, UMockdevIoctlData* arg, device_state& device,
                  bool disconnect) {
    if (device.unplugged) return finish(client, -1, ENODEV);
    if (faults.busy || (device.holder && device.holder != client)) return finish(client, -1, EBUSY);
    if (disconnect && !device.bound.empty()) {
        UMockdevIoctlData* data =
            umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_disconnect_claim), nullptr);
        if (!data) return finish(client, -1, EFAULT);
        auto* request = reinterpret_cast<usbdevfs_disconnect_claim*>(data->data);
        bool named = device.bound ==
                     std::string(request->driver, strnlen(request->driver, sizeof request->driver));
        bool spared = (request->flags & USBDEVFS_DISCONNECT_CLAIM_IF_DRIVER)       ? !named
                      : (request->flags & USBDEVFS_DISCONNECT_CLAIM_EXCEPT_DRIVER) ? named
                                                                                   : false;
        umockdev_ioctl_data_unref(data);
        if (!spared) detach(device);
    }
    if (!device.bound.empty()) return finish(client, -1, EBUSY);
    device.holder = client;
    ++claims;
    if (++device.claims == faults.hold_claim) {
        held_claim = client;
        held_changed.notify_all();
        return; // completed by emulator_let_go()
    }
    finish(client, 0, 0);
}

static void release_claim(UMockdevIoctlClient* client, device_state& device) {
    ++releases;
    if (device.unplugged) return finish(client, -1, ENODEV);
    if (device.holder != client) return finish(client, -1, EINVAL);
    device.holder = nullptr;
    finish(client, 0, 0);
}

// A closed file gives back its claim and its URBs, as the kernel does at close.
static void forget(open_file& file, UMockdevIoctlClient* client) {
    for (held_urb& held : file.ready) release(held);
    for (held_urb& held : file.hanging) release(held);
    file.ready.clear();
    file.hanging.clear();
    if (devices[file.device].holder == client) devices[file.device].holder = nullptr;
    if (held_claim == client) held_claim = nullptr;
}

// umockdev tells no one when a client goes, so the files that have closed since are looked
// for at every ioctl: before anyone could see a claim or URB that close has ended.
static void forget_closed_files() {
    for (auto it = files.begin(); it != files.end();) {
        if (umockdev_ioctl_client_get_connected(it->first)) {
            ++it;
            continue;
        }
        forget(it->second, it->first);
        g_object_unref(it->first);
        it = files.erase(it);
    }
}

// The state of the open file `client`, met for the first time at its first ioctl.
static open_file& file_of(UMockdevIoctlClient* client, size_t device) {
    auto found = files.find(client);
    if (found != files.end()) return found->second;
    // Ours, so that the address names this file for as long as it is in the table.
    g_object_ref(client);
    return files[client] = open_file{device, {}, {}};
}

static gboolean on_ioctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer) {
    std::lock_guard<std::mutex> hold(lock);
    auto found = by_node.find(umockdev_ioctl_client_get_devnode(client));
    if (found == by_node.end()) return FALSE;
    forget_closed_files();
    open_file& file = file_of(client, found->second);
    device_state& device = devices[file.device];
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    switch (umockdev_ioctl_client_get_request(client)) {
    case USBDEVFS_SUBMITURB:
        submit(client, arg, file);
        break;
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY:
        reap(client, arg, file);
        break;
    case USBDEVFS_DISCARDURB:
        discard(client, arg, file);
        break;
    case USBDEVFS_CLEAR_HALT:
        clear_halt(client, arg, device);
        break;
    case USBDEVFS_GETDRIVER:
        get_driver(client, arg, device);
        break;
    case USBDEVFS_IOCTL:
        interface_ioctl(client, arg, device);
        break;
    case USBDEVFS_CLAIMINTERFACE:
        claim(client, arg, device, false);
        break;
    case USBDEVFS_DISCONNECT_CLAIM:
        claim(client, arg, device, true);
        break;
    case USBDEVFS_RELEASEINTERFACE:
        release_claim(client, device);
        break;
    default:
        finish(client, -1, device.unplugged ? ENODEV : ENOTTY);
        break;
    }
    return TRUE;
}

bool emulator_start(const std::vector<usb_device>& wanted_devices, const usb_faults& wanted,
                    std::string* error, const usb_timing& wanted_timing) {
    std::lock_guard<std::mutex> hold(lock);
    faults = wanted;
    timing = wanted_timing;
    timing.packets_per_frame = std::max(timing.packets_per_frame, 1u);
    host_now = next_slot = 0;
    times.clear();
    unknown.clear();
    devices.clear();
    by_node.clear();
    bus.clear();
    claims = releases = 0;
    held_claim = nullptr;
    testbed = umockdev_testbed_new();
    handler = umockdev_ioctl_base_new();
    g_signal_connect_after(handler, "handle-ioctl", G_CALLBACK(on_ioctl), nullptr);
    for (const usb_device& model : wanted_devices) {
        std::string node = node_of(model);
        by_node[node] = devices.size();
        // Built in place from its model: g++ 12 takes a moved-in temporary's strings for unset.
        devices.emplace_back();
        device_state& added = devices.back();
        added.model = model;
        added.write_address = model.board_address;
        added.bound = model.kernel_driver;
        if (faults.halted) added.halted.insert(0x02);
        GError* failure = nullptr;
        // The emulation first, so that the device never exists without it.
        if (!umockdev_testbed_attach_ioctl(testbed, node.c_str(), handler, &failure) ||
            !umockdev_testbed_add_from_string(testbed, record_of(model).c_str(), &failure)) {
            *error = failure ? failure->message : "umockdev refused " + node;
            if (failure) g_error_free(failure);
            return false;
        }
    }
    return true;
}

void emulator_stop() {
    std::map<UMockdevIoctlClient*, open_file> left;
    {
        std::lock_guard<std::mutex> hold(lock);
        if (held_claim) finish(held_claim, -1, ENODEV);
        held_claim = nullptr;
        for (auto& [client, file] : files) forget(file, client);
        left.swap(files);
    }
    for (auto& entry : left) g_object_unref(entry.first);
    std::vector<std::string> not_taken;
    {
        std::lock_guard<std::mutex> hold(lock);
        if (handler) g_object_unref(handler);
        if (testbed) g_object_unref(testbed);
        handler = nullptr;
        testbed = nullptr;
        not_taken.swap(unknown);
    }
    for (const std::string& line : not_taken) ADD_FAILURE() << "the emulated CH341: " << line;
}

uint64_t emulator_now_ns() {
    std::lock_guard<std::mutex> hold(lock);
    return host_now;
}

std::vector<usb_times> emulator_times() {
    std::lock_guard<std::mutex> hold(lock);
    return times;
}

std::vector<std::string> emulator_take_unknown() {
    std::lock_guard<std::mutex> hold(lock);
    std::vector<std::string> taken;
    taken.swap(unknown);
    return taken;
}

std::vector<usb_event> emulator_bus() {
    std::lock_guard<std::mutex> hold(lock);
    return bus;
}

std::vector<usb_event> emulator_device_bus(size_t index) {
    std::lock_guard<std::mutex> hold(lock);
    return index < devices.size() ? devices[index].bus : std::vector<usb_event>();
}

usb_chip_view emulator_chip(size_t index) {
    std::lock_guard<std::mutex> hold(lock);
    usb_chip_view view;
    if (index >= devices.size()) return view;
    const device_state& device = devices[index];
    view.mode = device.registers[mode_register];
    view.memory = device.memory;
    view.address = device.write_address;
    view.control = device.control;
    view.lost = device.lost;
    view.epp_bytes = device.epp_bytes;
    view.resets = device.resets;
    view.pins = pins(device);
    view.kernel_driver = device.bound;
    view.detaches = device.detaches;
    view.attaches = device.attaches;
    return view;
}

unsigned emulator_claims() {
    std::lock_guard<std::mutex> hold(lock);
    return claims;
}

unsigned emulator_releases() {
    std::lock_guard<std::mutex> hold(lock);
    return releases;
}

bool emulator_wait_held(int seconds) {
    std::unique_lock<std::mutex> hold(lock);
    return held_changed.wait_for(hold, std::chrono::seconds(seconds),
                                 [] { return held_claim != nullptr; });
}

void emulator_let_go() {
    std::lock_guard<std::mutex> hold(lock);
    if (held_claim) finish(held_claim, 0, 0);
    held_claim = nullptr;
}

env_list emulator_env() {
    const char* asan = getenv("ASAN_OPTIONS");
    // The preload library comes first in the child, ahead of the sanitizer's runtime.
    std::string options = "verify_asan_link_order=0";
    if (asan && *asan) options = std::string(asan) + ":" + options;
    return {{"LD_PRELOAD", QUORL_UMOCKDEV_PRELOAD}, {"ASAN_OPTIONS", options}};
}
