#include "usb_emulator.h"

#include <errno.h>
#include <linux/ioctl.h>
#include <linux/usbdevice_fs.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <umockdev.h>

#include <deque>
#include <map>
#include <mutex>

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
} // namespace

static std::mutex lock; // the handler runs on umockdev's own thread
static UMockdevTestbed* testbed;
static UMockdevIoctlBase* handler;
static usb_faults faults;
static std::map<std::string, usb_device> by_node;
static std::vector<usb_event> bus;
static std::deque<held_urb> ready, hanging;
static unsigned bulk_outs, mode_switches, claims, releases;
static bool unplugged;
static uint8_t next_in_byte;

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

// The chip's answer to a control transfer; false for a request it stalls.
static bool control(const usb_device& device, const uint8_t* setup, std::vector<uint8_t>* in) {
    uint16_t length = static_cast<uint16_t>(setup[6] | setup[7] << 8);
    if (setup[0] == 0xC0 && setup[1] == 0x5F) {
        *in = {device.version, 0x00};
        in->resize(std::min<size_t>(in->size(), length));
        return true;
    }
    if (setup[0] == 0x40 && setup[1] == 0x9A) return ++mode_switches != faults.refuse_mode;
    return false;
}

static void release(held_urb& held) {
    if (held.buffer) umockdev_ioctl_data_unref(held.buffer);
    umockdev_ioctl_data_unref(held.urb);
}

static void submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg, const usb_device& device) {
    if (unplugged) return finish(client, -1, ENODEV);
    UMockdevIoctlData* urb_data =
        umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
    auto* urb = reinterpret_cast<usbdevfs_urb*>(urb_data->data);
    size_t length = static_cast<size_t>(urb->buffer_length);
    UMockdevIoctlData* buffer =
        umockdev_ioctl_data_resolve(urb_data, offsetof(usbdevfs_urb, buffer), length, nullptr);
    const uint8_t* bytes = buffer ? buffer->data : nullptr;
    held_urb held = {urb_data, buffer, 0, 0, {}, 0};
    bool hang = false;
    if (urb->type == USBDEVFS_URB_TYPE_CONTROL && length >= 8) {
        bool in = bytes[0] & 0x80;
        usb_event event = {usb_control, std::vector<uint8_t>(bytes, bytes + (in ? 8 : length))};
        bus.push_back(event);
        held.answer_at = 8;
        if (control(device, bytes, &held.answer))
            held.actual = static_cast<int>(in ? held.answer.size() : length - 8);
        else
            held.status = -EPIPE;
    } else if (urb->type == USBDEVFS_URB_TYPE_BULK && urb->endpoint == 0x02) {
        unsigned n = ++bulk_outs;
        if (n == faults.unplug_out) {
            unplugged = true;
            release(held);
            return finish(client, -1, ENODEV);
        }
        size_t crossed = length;
        if (n == faults.stall_out || n == faults.hang_out) {
            crossed = std::min(length, faults.bytes_before);
            held.status = n == faults.stall_out ? -EPIPE : 0;
            hang = n == faults.hang_out;
        }
        bus.push_back({usb_bulk_out, std::vector<uint8_t>(bytes, bytes + crossed)});
        held.actual = static_cast<int>(crossed);
    } else if (urb->type == USBDEVFS_URB_TYPE_BULK && urb->endpoint == 0x82) {
        for (size_t i = 0; i < length; ++i) held.answer.push_back(next_in_byte += 37);
        bus.push_back({usb_bulk_in, held.answer});
        held.actual = static_cast<int>(length);
    } else {
        release(held);
        return finish(client, -1, EINVAL);
    }
    (hang ? hanging : ready).push_back(held);
    finish(client, 0, 0);
}

static void reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    if (ready.empty()) return finish(client, -1, unplugged ? ENODEV : EAGAIN);
    held_urb held = ready.front();
    ready.pop_front();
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
static void discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    gulong address = *reinterpret_cast<gulong*>(arg->data);
    for (auto it = hanging.begin(); it != hanging.end(); ++it) {
        if (it->urb->client_addr != address) continue;
        it->status = -ENOENT;
        ready.push_back(*it);
        hanging.erase(it);
        return finish(client, 0, 0);
    }
    finish(client, -1, EINVAL);
}

static gboolean on_ioctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer) {
    std::lock_guard<std::mutex> hold(lock);
    auto found = by_node.find(umockdev_ioctl_client_get_devnode(client));
    if (found == by_node.end()) return FALSE;
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    switch (umockdev_ioctl_client_get_request(client)) {
    case USBDEVFS_SUBMITURB:
        submit(client, arg, found->second);
        break;
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY:
        reap(client, arg);
        break;
    case USBDEVFS_DISCARDURB:
        discard(client, arg);
        break;
    case USBDEVFS_GETDRIVER:
        // No kernel driver holds the interface.
        finish(client, -1, unplugged ? ENODEV : ENODATA);
        break;
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_DISCONNECT_CLAIM:
        if (unplugged || faults.busy) {
            finish(client, -1, unplugged ? ENODEV : EBUSY);
        } else {
            ++claims;
            finish(client, 0, 0);
        }
        break;
    case USBDEVFS_RELEASEINTERFACE:
        ++releases;
        finish(client, unplugged ? -1 : 0, ENODEV);
        break;
    default:
        finish(client, -1, unplugged ? ENODEV : ENOTTY);
        break;
    }
    return TRUE;
}

bool emulator_start(const std::vector<usb_device>& devices, const usb_faults& wanted,
                    std::string* error) {
    std::lock_guard<std::mutex> hold(lock);
    faults = wanted;
    by_node.clear();
    bus.clear();
    ready.clear();
    hanging.clear();
    bulk_outs = mode_switches = claims = releases = 0;
    unplugged = false;
    next_in_byte = 0;
    testbed = umockdev_testbed_new();
    handler = umockdev_ioctl_base_new();
    g_signal_connect_after(handler, "handle-ioctl", G_CALLBACK(on_ioctl), nullptr);
    for (const usb_device& device : devices) {
        std::string node = node_of(device);
        by_node[node] = device;
        GError* failure = nullptr;
        // The emulation first, so that the device never exists without it.
        if (!umockdev_testbed_attach_ioctl(testbed, node.c_str(), handler, &failure) ||
            !umockdev_testbed_add_from_string(testbed, record_of(device).c_str(), &failure)) {
            *error = failure ? failure->message : "umockdev refused " + node;
            if (failure) g_error_free(failure);
            return false;
        }
    }
    return true;
}

void emulator_stop() {
    std::lock_guard<std::mutex> hold(lock);
    for (held_urb& held : ready) release(held);
    for (held_urb& held : hanging) release(held);
    ready.clear();
    hanging.clear();
    if (handler) g_object_unref(handler);
    if (testbed) g_object_unref(testbed);
    handler = nullptr;
    testbed = nullptr;
}

std::vector<usb_event> emulator_bus() {
    std::lock_guard<std::mutex> hold(lock);
    return bus;
}

unsigned emulator_claims() {
    std::lock_guard<std::mutex> hold(lock);
    return claims;
}

unsigned emulator_releases() {
    std::lock_guard<std::mutex> hold(lock);
    return releases;
}

env_list emulator_env() {
    const char* asan = getenv("ASAN_OPTIONS");
    // The preload library comes first in the child, ahead of the sanitizer's runtime.
    std::string options = "verify_asan_link_order=0";
    if (asan && *asan) options = std::string(asan) + ":" + options;
    return {{"LD_PRELOAD", QUORL_UMOCKDEV_PRELOAD}, {"ASAN_OPTIONS", options}};
}
