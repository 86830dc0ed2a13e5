// quorl's operations table: every bridge call of the program goes through `usb`, always for
// device index 0. Its slots are thin ones over the bound bridge (binding/binding.h); what each
// entry promises is written once, in ch341/bridge_ops.h.
#ifndef QUORL_USB_H
#define QUORL_USB_H

#include <stdint.h>

struct usb_interface {
    // Loads the bridge library and binds all seven entries or none; 0 when bound, -1 when not.
    int (*initialize)(void);
    // Opens device `index`; -1 when it cannot be opened or nothing is bound.
    intptr_t (*open)(uint32_t index);
    // Closes device `index`, then releases the library, whatever the close gave.
    int (*close)(uint32_t index);
    // Writes *length bytes at bridge address 0; *length out is the bytes moved. Nonzero: success.
    int (*write0)(uint32_t index, void* buffer, uint32_t* length);
    // As write0, at bridge address 1 (the board's control register).
    int (*write1)(uint32_t index, void* buffer, uint32_t* length);
    // Reads *length bytes from bridge address 0; *length out is the bytes moved. Nonzero: success.
    int (*read0)(uint32_t index, void* buffer, uint32_t* length);
    // The bridge's driver version; 0 when nothing is bound. The index is not passed on.
    uint32_t (*get_driver_ver)(uint32_t index);
    // The open device's name, NUL-terminated and owned by the bridge; nullptr when it has none.
    const char* (*get_device_name)(uint32_t index);
};

extern usb_interface usb;

#endif
