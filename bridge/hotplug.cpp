// QuorlBridgeWait over libusb's hotplug events, where libusb has them. libusb's documentation
// of its hotplug interface (https://libusb.sourceforge.io/api-1.0/libusb_hotplug.html): first
// ask libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG), since not every platform has them (Linux
// and macOS do, Windows does not); callbacks are called from libusb_handle_events(), while
// libusb's own thread keeps the device list; a callback that returns 0 stays armed.
//
// The watch has a libusb context of its own, which no transfer uses: the only thread that
// handles its events is the waiter, so its callback runs there, and transfers on other
// threads never meet the waiter in libusb's event handling of their context. It lasts from
// the first wait until the library is unloaded, so that a change between two waits is kept.
#include "transport.h"
#include "wire.h"

#include <libusb.h>

#include <chrono>
#include <mutex>

static std::mutex waiting;
static libusb_context* watch;
static bool cannot = false;
// Set by the callback, on the waiter's thread inside libusb's event handling.
static int changed = 0;

static int LIBUSB_CALL on_hotplug(libusb_context*, libusb_device*, libusb_hotplug_event, void*) {
    changed = 1;
    return 0;
}

// The CH341 in parallel mode under either vendor ID, arriving or leaving.
static bool start_watch() {
    if (!libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) || libusb_init(&watch) != 0) {
        watch = nullptr;
        return false;
    }
    const libusb_hotplug_event events = static_cast<libusb_hotplug_event>(
        LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT);
    for (int vendor : {ch341_vendor, ch341_vendor_old}) {
        if (libusb_hotplug_register_callback(
                watch, events, static_cast<libusb_hotplug_flag>(0), vendor, ch341_product_parallel,
                LIBUSB_HOTPLUG_MATCH_ANY, on_hotplug, nullptr, nullptr) != LIBUSB_SUCCESS) {
            // libusb_exit deregisters what was registered.
            libusb_exit(watch);
            watch = nullptr;
            return false;
        }
    }
    return true;
}

__attribute__((destructor)) static void end_watch() {
    if (watch) libusb_exit(watch);
    watch = nullptr;
}

int transport_wait_for_change(uint32_t timeout_ms) {
    std::lock_guard<std::mutex> hold(waiting);
    if (cannot || (!watch && !start_watch())) {
        cannot = true;
        return -1;
    }
    using clock = std::chrono::steady_clock;
    clock::time_point deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!changed) {
        auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(deadline - clock::now()).count();
        if (left <= 0) break;
        timeval wait = {static_cast<time_t>(left / 1000000),
                        static_cast<suseconds_t>(left % 1000000)};
        int r = libusb_handle_events_timeout_completed(watch, &wait, &changed);
        if (r != 0 && r != LIBUSB_ERROR_INTERRUPTED) return -1;
    }
    int result = changed;
    changed = 0;
    return result;
}
