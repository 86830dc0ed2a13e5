#include "transport.h"

#include "capture.h"
#include "usbmon.h"
#include "wire.h"

#include <libusb.h>

#include <atomic>
#include <stdarg.h>
#include <stdio.h>

// One session for all open devices, ended with the last of them, so that no libusb
// thread outlives a program's release of this library.
static libusb_context* context;
static unsigned open_devices;

static std::atomic<int> quiet{0};

int transport_set_quiet(int value) { return quiet.exchange(value != 0); }

void transport_complain(const char* format, ...) {
    if (quiet) return;
    va_list args;
    va_start(args, format);
    fputs("libch341dll: ", stderr);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
}

static bool is_ch341(libusb_device* device) {
    libusb_device_descriptor descriptor;
    if (libusb_get_device_descriptor(device, &descriptor) != 0) return false;
    return (descriptor.idVendor == ch341_vendor || descriptor.idVendor == ch341_vendor_old) &&
           descriptor.idProduct == ch341_product_parallel;
}

// The index-th CH341 in libusb's list, with a reference of its own; nullptr when absent.
static libusb_device* find_device(uint32_t index, unsigned* found) {
    libusb_device** list = nullptr;
    ssize_t count = libusb_get_device_list(context, &list);
    libusb_device* match = nullptr;
    *found = 0;
    for (ssize_t i = 0; i < count; ++i) {
        if (!is_ch341(list[i])) continue;
        if ((*found)++ == index) match = libusb_ref_device(list[i]);
    }
    if (count >= 0) libusb_free_device_list(list, 1);
    return match;
}

// What the capture calls a transfer of `handle`.
static capture_transfer seen_as(libusb_device_handle* handle, uint8_t transfer, uint8_t endpoint,
                                const uint8_t* setup, size_t length) {
    libusb_device* device = libusb_get_device(handle);
    return {transfer,
            endpoint,
            libusb_get_device_address(device),
            libusb_get_bus_number(device),
            setup,
            static_cast<uint32_t>(length)};
}

// How usbmon would show libusb's result (a count for a control transfer is a success).
static int32_t capture_status(int r) {
    switch (r) {
    case LIBUSB_ERROR_TIMEOUT:
        return usbmon_cancelled;
    case LIBUSB_ERROR_PIPE:
        return usbmon_stalled;
    case LIBUSB_ERROR_NO_DEVICE:
        return usbmon_gone;
    case LIBUSB_ERROR_OVERFLOW:
        return usbmon_overflow;
    default:
        return r >= 0 ? usbmon_ok : usbmon_failed;
    }
}

// Every transfer the library makes goes through control_transfer, clear_halt or bulk, where
// the capture sees it.
static int control_transfer(libusb_device_handle* handle, uint8_t direction, uint8_t request,
                            uint16_t value, uint16_t index, unsigned char* data, uint16_t length,
                            unsigned timeout_ms) {
    uint8_t type = direction | LIBUSB_REQUEST_TYPE_VENDOR | LIBUSB_RECIPIENT_DEVICE;
    bool in = direction == LIBUSB_ENDPOINT_IN;
    const uint8_t setup[usbmon_setup_bytes] = {type,
                                               request,
                                               uint8_t(value),
                                               uint8_t(value >> 8),
                                               uint8_t(index),
                                               uint8_t(index >> 8),
                                               uint8_t(length),
                                               uint8_t(length >> 8)};
    capture_transfer seen = seen_as(handle, usbmon_control, direction, setup, length);
    uint64_t id = capture_submit(seen, in ? nullptr : data);
    int r = libusb_control_transfer(handle, type, request, value, index, data, length, timeout_ms);
    capture_complete(id, seen, capture_status(r), in ? data : nullptr,
                     r > 0 ? static_cast<uint32_t>(r) : 0);
    return r;
}

// The kernel clears a halt with CLEAR_FEATURE(ENDPOINT_HALT), control OUT 02 01 0000 <endpoint>
// 0000, which is what the capture shows.
static void clear_halt(libusb_device_handle* handle, unsigned char endpoint) {
    const uint8_t setup[usbmon_setup_bytes] = {
        usb_request_to_endpoint, usb_request_clear_feature, 0x00, 0x00, endpoint, 0x00, 0x00, 0x00};
    capture_transfer seen = seen_as(handle, usbmon_control, 0, setup, 0);
    uint64_t id = capture_submit(seen, nullptr);
    int r = libusb_clear_halt(handle, endpoint);
    capture_complete(id, seen, capture_status(r), nullptr, 0);
}

// At open, before a program can have set its own timeouts.
static bool read_version(libusb_device_handle* handle, uint8_t* version) {
    unsigned char answer[2] = {0, 0};
    int r = control_transfer(handle, LIBUSB_ENDPOINT_IN, ch341_request_version, 0, 0, answer,
                             sizeof answer, transport_timeouts().in_ms);
    *version = answer[0];
    return r == static_cast<int>(sizeof answer);
}

// Opens and claims `device`; nullptr, with the reason on standard error, when it cannot.
static libusb_device_handle* claim(libusb_device* device, uint8_t* version) {
    unsigned bus = libusb_get_bus_number(device), address = libusb_get_device_address(device);
    libusb_device_handle* handle = nullptr;
    int r = libusb_open(device, &handle);
    if (r == 0) {
        // Kernels from 5.10 without the revert of Feb. 2022 bind the serial ch341 driver to
        // 5512. It is detached by hand and stays detached: libusb's auto-detach would bind it
        // again on release, and its probe sets a chip in parallel mode up as a serial port.
        if (libusb_kernel_driver_active(handle, ch341_interface) == 1) {
            r = libusb_detach_kernel_driver(handle, ch341_interface);
            if (r == LIBUSB_ERROR_NOT_FOUND) r = 0; // gone meanwhile
        }
        if (r == 0) r = libusb_claim_interface(handle, ch341_interface);
        if (r == 0 && !read_version(handle, version)) {
            transport_complain("the CH341 on bus %u address %u does not answer", bus, address);
            libusb_release_interface(handle, ch341_interface);
            libusb_close(handle);
            return nullptr;
        }
    }
    if (r == 0) return handle;
    if (r == LIBUSB_ERROR_ACCESS)
        transport_complain(
            "permission denied for the CH341 on bus %u address %u (install the udev rule "
            "60-quorl.rules or join the plugdev group)",
            bus, address);
    else if (r == LIBUSB_ERROR_BUSY)
        transport_complain("the CH341 on bus %u address %u is busy: another program has claimed it",
                           bus, address);
    else
        transport_complain("cannot open the CH341 on bus %u address %u: %s", bus, address,
                           libusb_strerror(static_cast<libusb_error>(r)));
    if (handle) libusb_close(handle);
    return nullptr;
}

libusb_device_handle* transport_open(uint32_t index, uint8_t* version) {
    if (!context) {
        int r = libusb_init(&context);
        if (r != 0) {
            transport_complain("libusb did not start: %s",
                               libusb_strerror(static_cast<libusb_error>(r)));
            context = nullptr;
            return nullptr;
        }
    }
    unsigned found = 0;
    libusb_device* device = find_device(index, &found);
    libusb_device_handle* handle = nullptr;
    if (!device) {
        transport_complain(
            "no CH341 in parallel mode (1a86:5512 or 4348:5512) at index %u; %u found",
            static_cast<unsigned>(index), found);
    } else {
        handle = claim(device, version);
        libusb_unref_device(device);
    }
    if (handle) {
        ++open_devices;
    } else if (open_devices == 0) {
        libusb_exit(context);
        context = nullptr;
        capture_end();
    }
    return handle;
}

void transport_close(libusb_device_handle* handle) {
    libusb_release_interface(handle, ch341_interface);
    libusb_close(handle);
    if (--open_devices == 0) {
        libusb_exit(context);
        context = nullptr;
        capture_end();
    }
}

static const char* chip_name(uint8_t version) {
    if (version >= 0x30) return "CH341A3";
    if (version >= ch341_version_a) return "CH341A";
    return "CH341";
}

std::string transport_describe(libusb_device_handle* handle, uint8_t version) {
    libusb_device* device = libusb_get_device(handle);
    libusb_device_descriptor descriptor{};
    libusb_get_device_descriptor(device, &descriptor);
    char text[160];
    int used = snprintf(text, sizeof text, "%s (chip version 0x%02x) %04x:%04x on bus %u",
                        chip_name(version), version, descriptor.idVendor, descriptor.idProduct,
                        libusb_get_bus_number(device));
    uint8_t ports[8];
    int depth = libusb_get_port_numbers(device, ports, sizeof ports);
    for (int i = 0; i < depth && used > 0 && static_cast<size_t>(used) < sizeof text; ++i)
        used += snprintf(text + used, sizeof text - used, i ? ".%u" : " port %u", ports[i]);
    if (used > 0 && static_cast<size_t>(used) < sizeof text)
        snprintf(text + used, sizeof text - used, " address %u", libusb_get_device_address(device));
    return text;
}

bool transport_enter_mem_mode(libusb_device_handle* handle, const transport_timeouts& timeouts) {
    return control_transfer(handle, LIBUSB_ENDPOINT_OUT, ch341_request_mode, ch341_mode_value,
                            ch341_mode_index, nullptr, 0, timeouts.out_ms) == 0;
}

bool transport_init_parallel(libusb_device_handle* handle, const transport_timeouts& timeouts) {
    return control_transfer(handle, LIBUSB_ENDPOINT_OUT, ch341_request_init, ch341_init_value,
                            ch341_init_index, nullptr, 0, timeouts.out_ms) == 0;
}

// libusb takes a non-const buffer for both directions; an OUT transfer does not write it.
static transfer_status bulk(libusb_device_handle* handle, unsigned char endpoint, uint8_t* data,
                            size_t size, size_t* moved, unsigned timeout_ms) {
    bool in = endpoint & LIBUSB_ENDPOINT_IN;
    capture_transfer seen = seen_as(handle, usbmon_bulk, endpoint, nullptr, size);
    uint64_t id = capture_submit(seen, in ? nullptr : data);
    int transferred = 0;
    int r = libusb_bulk_transfer(handle, endpoint, data, static_cast<int>(size), &transferred,
                                 timeout_ms);
    *moved = transferred > 0 ? static_cast<size_t>(transferred) : 0;
    capture_complete(id, seen, capture_status(r), in ? data : nullptr,
                     static_cast<uint32_t>(*moved));
    if (r == LIBUSB_ERROR_PIPE) {
        // Left halted, the endpoint would refuse every transfer until the board is unplugged.
        clear_halt(handle, endpoint);
        return transfer_stalled;
    }
    if (r != 0) return transfer_failed;
    return *moved == size ? transfer_done : transfer_short;
}

transfer_status transport_send(libusb_device_handle* handle, const uint8_t* data, size_t size,
                               size_t* moved, const transport_timeouts& timeouts) {
    return bulk(handle, ch341_bulk_out, const_cast<uint8_t*>(data), size, moved, timeouts.out_ms);
}

transfer_status transport_receive(libusb_device_handle* handle, uint8_t* data, size_t size,
                                  size_t* moved, const transport_timeouts& timeouts) {
    return bulk(handle, ch341_bulk_in, data, size, moved, timeouts.in_ms);
}
