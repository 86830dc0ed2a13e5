// The usb table: thin slots over the library's bridge binding, always one use of it, so
// that close releases the library as initialize loaded it.
#include "usb.h"

#include "bridge.h"

static int initialize_ch341() { return bridge_bind(); }

static intptr_t open(uint32_t index) { return bridge_open(index); }

// Released whatever the close gave; with nothing bound there is nothing to release.
static int close(uint32_t index) {
    bridge_close(index);
    bridge_release();
    return 0;
}

static int write0(uint32_t index, void* buffer, uint32_t* length) {
    return bridge_write0(index, buffer, length);
}

static int write1(uint32_t index, void* buffer, uint32_t* length) {
    return bridge_write1(index, buffer, length);
}

static int read0(uint32_t index, void* buffer, uint32_t* length) {
    return bridge_read0(index, buffer, length);
}

// The index stays with the slot: the entry takes no argument.
static uint32_t get_driver_ver(uint32_t) { return bridge_driver_version(); }

static const char* get_device_name(uint32_t index) { return bridge_device_name(index); }

usb_interface usb = {initialize_ch341, open,  close,          write0,
                     write1,           read0, get_driver_ver, get_device_name};

const char* usb_binding_error() { return bridge_error(); }
