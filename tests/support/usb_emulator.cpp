#include "usb_emulator.h"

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

static std::string node_of(const usb_device& device) {
    char node[40];
    snprintf(node, sizeof node, "/dev/bus/usb/%03u/%03u", device.bus, device.address);
    return node;
}

// Device and configuration descriptors as usbfs gives them: one configuration, one vendor
// interface, bulk 0x82 and 0x02 of 32 bytes, interrupt 0x81, no strings.
static std::string descriptors_hex(const usb_device& d) {
    char ids[16];
    snprintf(ids, sizeof ids, "%02x%02x%02x%02x", d.vendor & 0xFF, d.vendor >> 8, d.product & 0xFF,
             d.product >> 8);
    return std::string("12011001ff000008") + ids +
           "0403000000"
           "01"                 // device
           "090227000101008030" // configuration
           "0904000003ff010200" // interface 0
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

static void log_event(device_state& device, const usb_event& event) {
    device.bus.push_back(event);
    bus.push_back(event);
}

// The chip's answer to a control transfer; false for a request it stalls.
static bool control(device_state& device, const uint8_t* setup, std::vector<uint8_t>* in) {
    uint16_t length = static_cast<uint16_t>(setup[6] | setup[7] << 8);
    if (setup[0] == 0xC0 && setup[1] == 0x5F) {
        *in = {device.model.version, 0x00};
        in->resize(std::min<size_t>(in->size(), length));
        return true;
    }
    if (setup[0] == 0x40 && setup[1] == 0x9A) return ++device.mode_switches != faults.refuse_mode;
    return false;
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
    held_urb held = {urb_data, buffer, 0, 0, {}, 0};
    bool hang = false;
    bool bulk = urb->type == USBDEVFS_URB_TYPE_BULK;
    if (urb->type == USBDEVFS_URB_TYPE_CONTROL && length >= 8) {
        bool in = bytes[0] & 0x80;
        log_event(device, {usb_control, std::vector<uint8_t>(bytes, bytes + (in ? 8 : length))});
        held.answer_at = 8;
        if (control(device, bytes, &held.answer))
            held.actual = static_cast<int>(in ? held.answer.size() : length - 8);
        else
            held.status = -EPIPE;
    } else if (bulk && device.halted.count(urb->endpoint)) {
        // The device answers every packet with a stall: nothing crosses.
        log_event(device, {urb->endpoint & 0x80 ? usb_bulk_in : usb_bulk_out, {}});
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
        if (n == faults.stall_out || n == faults.hang_out) {
            crossed = std::min(length, faults.bytes_before);
            hang = n == faults.hang_out;
            if (n == faults.stall_out) {
                held.status = -EPIPE;
                device.halted.insert(0x02);
            }
        }
        log_event(device, {usb_bulk_out, std::vector<uint8_t>(bytes, bytes + crossed)});
        held.actual = static_cast<int>(crossed);
    } else if (bulk && urb->endpoint == 0x82) {
        for (size_t i = 0; i < length; ++i) held.answer.push_back(device.next_in_byte += 37);
        log_event(device, {usb_bulk_in, held.answer});
        held.actual = static_cast<int>(length);
    } else {
        release(held);
        return finish(client, -1, EINVAL);
    }
    (hang ? file.hanging : file.ready).push_back(held);
    finish(client, 0, 0);
}

static void reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg, open_file& file) {
    if (file.ready.empty())
        return finish(client, -1, devices[file.device].unplugged ? ENODEV : EAGAIN);
    held_urb held = file.ready.front();
    file.ready.pop_front();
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
    log_event(device, {usb_control,
                       {0x02, 0x01, 0x00, 0x00, static_cast<uint8_t>(endpoint), 0x00, 0x00, 0x00}});
    device.halted.erase(endpoint);
    finish(client, 0, 0);
}

// Whoever holds the interface, another open file cannot have it.
static void claim(UMockdevIoctlClient* client, device_state& device) {
    if (device.unplugged) return finish(client, -1, ENODEV);
    if (faults.busy || (device.holder && device.holder != client)) return finish(client, -1, EBUSY);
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
        // No kernel driver holds the interface.
        finish(client, -1, device.unplugged ? ENODEV : ENODATA);
        break;
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_DISCONNECT_CLAIM:
        claim(client, device);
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
                    std::string* error) {
    std::lock_guard<std::mutex> hold(lock);
    faults = wanted;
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
        devices.push_back(device_state{});
        devices.back().model = model;
        if (faults.halted) devices.back().halted.insert(0x02);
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
    std::lock_guard<std::mutex> hold(lock);
    if (handler) g_object_unref(handler);
    if (testbed) g_object_unref(testbed);
    handler = nullptr;
    testbed = nullptr;
}

std::vector<usb_event> emulator_bus() {
    std::lock_guard<std::mutex> hold(lock);
    return bus;
}

std::vector<usb_event> emulator_device_bus(size_t index) {
    std::lock_guard<std::mutex> hold(lock);
    return index < devices.size() ? devices[index].bus : std::vector<usb_event>();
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
