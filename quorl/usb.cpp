#include "usb.h"

#include "ch341.h"
#include "loader.h"

#include <string>

static void* ch341_handle;
static ch341_open_fn ch341_open;
static ch341_close_fn ch341_close;
static ch341_get_device_name_fn ch341_get_device_name;
static ch341_get_drv_version_fn ch341_get_driver_ver;
static ch341_mem_fn ch341_write0;
static ch341_mem_fn ch341_write1;
static ch341_mem_fn ch341_read;
static std::string ch341_error;

template <typename Fn> static bool bind_entry(Fn& slot, const char* name) {
    void* address = loader_symbol(ch341_handle, name);
    if (!address) {
        ch341_error = std::string("entry ") + name + " missing from " + loader_library_name();
        return false;
    }
    slot = reinterpret_cast<Fn>(address);
    return true;
}

static void unbind() {
    ch341_open = nullptr;
    ch341_close = nullptr;
    ch341_get_device_name = nullptr;
    ch341_get_driver_ver = nullptr;
    ch341_write0 = nullptr;
    ch341_write1 = nullptr;
    ch341_read = nullptr;
}

// All seven entries or none: a half-bound library is released and nothing in it is called.
static int initialize_ch341() {
    ch341_error.clear();
    ch341_handle = loader_open(loader_library_name());
    if (!ch341_handle) {
        ch341_error = std::string(loader_library_name()) + " could not be loaded";
        return -1;
    }
    bool bound = bind_entry(ch341_open, "CH341OpenDevice") &&
                 bind_entry(ch341_close, "CH341CloseDevice") &&
                 bind_entry(ch341_get_device_name, "CH341GetDeviceName") &&
                 bind_entry(ch341_get_driver_ver, "CH341GetDrvVersion") &&
                 bind_entry(ch341_write0, "CH341MemWriteAddr0") &&
                 bind_entry(ch341_write1, "CH341MemWriteAddr1") &&
                 bind_entry(ch341_read, "CH341MemReadAddr0");
    if (!bound) {
        unbind();
        loader_close(ch341_handle);
        ch341_handle = nullptr;
        return -1;
    }
    return 0;
}

static intptr_t open(uint32_t index) {
    if (!ch341_open) return -1;
    return reinterpret_cast<intptr_t>(ch341_open(index));
}

static int close(uint32_t index) {
    if (ch341_close) ch341_close(index);
    unbind();
    if (ch341_handle) loader_close(ch341_handle);
    ch341_handle = nullptr;
    return 0;
}

static int write0(uint32_t index, void* buffer, uint32_t* length) {
    return ch341_write0 ? ch341_write0(index, buffer, length) : 0;
}

static int write1(uint32_t index, void* buffer, uint32_t* length) {
    return ch341_write1 ? ch341_write1(index, buffer, length) : 0;
}

static int read0(uint32_t index, void* buffer, uint32_t* length) {
    return ch341_read ? ch341_read(index, buffer, length) : 0;
}

// The entry takes no argument; passing the index would unbalance a __stdcall stack.
static uint32_t get_driver_ver(uint32_t) {
    return ch341_get_driver_ver ? ch341_get_driver_ver() : 0;
}

static const char* get_device_name(uint32_t index) {
    return ch341_get_device_name ? static_cast<const char*>(ch341_get_device_name(index)) : nullptr;
}

usb_interface usb = {initialize_ch341, open,  close,          write0,
                     write1,           read0, get_driver_ver, get_device_name};

const char* usb_binding_error() { return ch341_error.c_str(); }
