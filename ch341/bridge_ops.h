// The one seam between the board logic and a bridge: a table of the seven bridge entries.
// The binding (binding/) fills it from the library it loaded, and keeps a null table beside
// it for when nothing is bound; the board steps (board/steps.h) take a table and a device
// index. quorl's usb table, libquorl's locked table and the tests' tables are all of this
// type, so whatever plugs in keeps the entries' own contract, written once here.
#ifndef QUORL_BRIDGE_OPS_H
#define QUORL_BRIDGE_OPS_H

#include "ch341.h"

#ifdef __cplusplus
extern "C" {
#endif

struct bridge_ops {
    // Opens device `index` (0 to CH341_MAX_DEVICES - 1). Gives (void*)-1 when it cannot be
    // opened; anything else means open, and is not kept: later calls name the device by its
    // index. Opening an index that is open already gives success again.
    ch341_open_fn open;
    // Closes device `index`. Gives nothing; after it the index is not open.
    ch341_close_fn close;
    // The open device's name, NUL-terminated, owned by the provider and valid until the device
    // closes; NULL when it has none or the index is not open. Read at once.
    ch341_get_device_name_fn get_device_name;
    // The provider's version number; takes no argument (a __stdcall entry on 32-bit Windows:
    // passing one would unbalance the stack).
    ch341_get_drv_version_fn get_drv_version;
    // Puts *length bytes from `buffer` on the parallel bus at address 0, in order: the board's
    // frame data port, where successive calls continue one stream. *length out is the bytes
    // moved. Nonzero means success; a success may still move fewer bytes than asked.
    ch341_mem_fn write0;
    // As write0, at address 1: the board's control register, one byte a call.
    ch341_mem_fn write1;
    // Reads *length bytes from address 0 into `buffer`; *length out is the bytes read.
    // Nonzero means success.
    ch341_mem_fn read0;
};

// What a bridge library may offer beyond the seven entries; a slot is NULL where the library
// lacks the entry. Only the programs that ask for it bind it (binding_extras), so quorl's
// binding stays the seven look-ups.
struct bridge_extras {
    ch341_get_ver_ic_fn get_ver_ic;
    ch341_get_status_fn get_status;
    ch341_set_timeout_fn set_timeout;
    quorl_bridge_quiet_fn quiet;
    // Our providers' wait for a device to arrive or leave (ch341.h). Called with no lock of the
    // caller's held, one caller at a time, while other threads drive their boards; the caller
    // keeps the library bound from one call to the next, so that a change between two calls
    // is not lost.
    quorl_bridge_wait_fn wait;
};

#ifdef __cplusplus
}
#endif

#endif
