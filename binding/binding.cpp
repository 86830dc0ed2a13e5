#include "binding.h"

#include "loader.h"

static void* ch341_handle;
static unsigned ch341_uses;
static bridge_ops ch341_entries;
// The bound entries, by the names the binding has always had: slots of the one table.
static ch341_open_fn& ch341_open = ch341_entries.open;
static ch341_close_fn& ch341_close = ch341_entries.close;
static ch341_get_device_name_fn& ch341_get_device_name = ch341_entries.get_device_name;
static ch341_get_drv_version_fn& ch341_get_driver_ver = ch341_entries.get_drv_version;
static ch341_mem_fn& ch341_write0 = ch341_entries.write0;
static ch341_mem_fn& ch341_write1 = ch341_entries.write1;
static ch341_mem_fn& ch341_read = ch341_entries.read0;

template <typename Fn>
static bool bind_entry(Fn& slot, const char* name, const char* library, std::string* why) {
    void* address = loader_symbol(ch341_handle, name);
    if (!address) {
        *why = std::string("entry ") + name + " missing from " + library;
        return false;
    }
    slot = reinterpret_cast<Fn>(address);
    return true;
}

static void unbind() {
    ch341_entries = bridge_ops{};
    if (ch341_handle) loader_close(ch341_handle);
    ch341_handle = nullptr;
    ch341_uses = 0;
}

// A half-bound library is released and nothing in it is called.
int binding_acquire(std::string* why) {
    std::string ignored;
    if (!why) why = &ignored;
    if (ch341_handle) {
        ++ch341_uses;
        why->clear();
        return 0;
    }
    why->clear();
    // A file named by the user is the only one tried: nothing is searched for in its place.
    const char* chosen = loader_chosen_library();
    const char* library = chosen ? chosen : loader_library_name();
    if (library == chosen && !loader_full_path(chosen)) {
        *why = std::string("QUORL_BRIDGE_LIBRARY is not a full path: ") + chosen;
        return -1;
    }
    ch341_handle = library == chosen ? loader_open_file(library) : loader_open(library);
    if (!ch341_handle) {
        *why = std::string(library) + " could not be loaded";
        return -1;
    }
    bool bound = bind_entry(ch341_open, "CH341OpenDevice", library, why) &&
                 bind_entry(ch341_close, "CH341CloseDevice", library, why) &&
                 bind_entry(ch341_get_device_name, "CH341GetDeviceName", library, why) &&
                 bind_entry(ch341_get_driver_ver, "CH341GetDrvVersion", library, why) &&
                 bind_entry(ch341_write0, "CH341MemWriteAddr0", library, why) &&
                 bind_entry(ch341_write1, "CH341MemWriteAddr1", library, why) &&
                 bind_entry(ch341_read, "CH341MemReadAddr0", library, why);
    if (!bound) {
        unbind();
        return -1;
    }
    ch341_uses = 1;
    return 0;
}

void binding_release() {
    if (ch341_uses > 1) {
        --ch341_uses;
        return;
    }
    unbind();
}

template <typename Fn> static Fn optional_entry(const char* name) {
    return ch341_uses ? reinterpret_cast<Fn>(loader_symbol(ch341_handle, name)) : nullptr;
}

bridge_extras binding_extras() {
    return {optional_entry<ch341_get_ver_ic_fn>("CH341GetVerIC"),
            optional_entry<ch341_get_status_fn>("CH341GetStatus"),
            optional_entry<ch341_set_timeout_fn>("CH341SetTimeout"),
            optional_entry<quorl_bridge_quiet_fn>("QuorlBridgeQuiet"),
            optional_entry<quorl_bridge_wait_fn>("QuorlBridgeWait")};
}

const char* binding_library_name() { return loader_library_name(); }

const bridge_ops& bound_bridge() { return ch341_uses ? ch341_entries : null_bridge; }
