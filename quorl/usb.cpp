// The usb table: thin slots over the bound bridge, always one use of the binding, so that
// close releases the library as initialize loaded it.
#include "usb.h"

#include "binding.h"

static int initialize_ch341() { return binding_acquire(nullptr); }

static intptr_t open(uint32_t index) {
    return reinterpret_cast<intptr_t>(bound_bridge().open(index));
}

// Released whatever the close gave; with nothing bound there is nothing to release.
static int close(uint32_t index) {
    bound_bridge().close(index);
    binding_release();
    return 0;
}

static int write0(uint32_t index, void* buffer, uint32_t* length) {
    return bound_bridge().write0(index, buffer, length);
}

static int write1(uint32_t index, void* buffer, uint32_t* length) {
    return bound_bridge().write1(index, buffer, length);
}

static int read0(uint32_t index, void* buffer, uint32_t* length) {
    return bound_bridge().read0(index, buffer, length);
}

// The index stays with the slot: the entry takes no argument.
static uint32_t get_driver_ver(uint32_t) { return bound_bridge().get_drv_version(); }

static const char* get_device_name(uint32_t index) {
    return static_cast<const char*>(bound_bridge().get_device_name(index));
}

usb_interface usb = {initialize_ch341, open,  close,          write0,
                     write1,           read0, get_driver_ver, get_device_name};
