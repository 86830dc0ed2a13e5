/*
 * Loads the vendor library at run time and forwards calls to it through function pointers kept in
 * file-wide state. bridge_bind fills the pointers and bridge_release clears them; while a binding
 * stands, further binds and all but the last release only move the use count. Each forwarder tests
 * its own pointer first, so a call made with nothing bound returns without reaching the library.
 */
#include "bridge.h"

#include "ch341.h"
#include "loader.h"

#include <string>

static void* ch341_handle;
static unsigned ch341_uses;
static ch341_open_fn ch341_open;
static ch341_close_fn ch341_close;
static ch341_get_device_name_fn ch341_get_device_name;
static ch341_get_drv_version_fn ch341_get_driver_ver;
static ch341_mem_fn ch341_write0;
static ch341_mem_fn ch341_write1;
static ch341_mem_fn ch341_read;
static std::string ch341_error;

// On failure the slot keeps its old value and ch341_error names the entry.
template <typename Fn> static bool bind_entry(Fn& slot, const char* name) {
    void* address = loader_symbol(ch341_handle, name);
    if (!address) {
        ch341_error = std::string("entry ") + name + " missing from " + loader_library_name();
        return false;
    }
    slot = reinterpret_cast<Fn>(address);
    return true;
}

// Works from a partial bind too: slots never filled are already null, and a null handle is not
// closed.
static void unbind() {
    ch341_open = nullptr;
    ch341_close = nullptr;
    ch341_get_device_name = nullptr;
    ch341_get_driver_ver = nullptr;
    ch341_write0 = nullptr;
    ch341_write1 = nullptr;
    ch341_read = nullptr;
    if (ch341_handle) loader_close(ch341_handle);
    ch341_handle = nullptr;
    ch341_uses = 0;
}

// A half-bound library is released and nothing in it is called.
int bridge_bind() {
    // The handle doubles as the bound flag, since a failed bind resets it to null.
    if (ch341_handle) {
        ++ch341_uses;
        return 0;
    }
    ch341_error.clear();
    ch341_handle = loader_open(loader_library_name());
    if (!ch341_handle) {
        ch341_error = std::string(loader_library_name()) + " could not be loaded";
        return -1;
    }
    // The && chain stops at the first missing entry, so the error names that one.
    bool bound = bind_entry(ch341_open, "CH341OpenDevice") &&
                 bind_entry(ch341_close, "CH341CloseDevice") &&
                 bind_entry(ch341_get_device_name, "CH341GetDeviceName") &&
                 bind_entry(ch341_get_driver_ver, "CH341GetDrvVersion") &&
                 bind_entry(ch341_write0, "CH341MemWriteAddr0") &&
                 bind_entry(ch341_write1, "CH341MemWriteAddr1") &&
                 bind_entry(ch341_read, "CH341MemReadAddr0");
    if (!bound) {
        unbind();
        return -1;
    }
    ch341_uses = 1;
    return 0;
}

void bridge_release() {
    // After two binds the first release drops the count to 1 and the second unbinds.
    if (ch341_uses > 1) {
        --ch341_uses;
        return;
    }
    unbind();
}

// Points into the shared string, so a later bridge_bind can invalidate it.
const char* bridge_error() { return ch341_error.c_str(); }

intptr_t bridge_open(uint32_t index) {
    if (!ch341_open) return -1;
    return reinterpret_cast<intptr_t>(ch341_open(index));
}

void bridge_close(uint32_t index) {
    if (ch341_close) ch341_close(index);
}

int bridge_write0(uint32_t index, void* buffer, uint32_t* length) {
    return ch341_write0 ? ch341_write0(index, buffer, length) : 0;
}

int bridge_write1(uint32_t index, void* buffer, uint32_t* length) {
    return ch341_write1 ? ch341_write1(index, buffer, length) : 0;
}

int bridge_read0(uint32_t index, void* buffer, uint32_t* length) {
    return ch341_read ? ch341_read(index, buffer, length) : 0;
}

// The entry takes no argument; passing one would unbalance a __stdcall stack.
uint32_t bridge_driver_version() { return ch341_get_driver_ver ? ch341_get_driver_ver() : 0; }

const char* bridge_device_name(uint32_t index) {
    return ch341_get_device_name ? static_cast<const char*>(ch341_get_device_name(index)) : nullptr;
}
