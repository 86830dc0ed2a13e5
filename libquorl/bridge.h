// The binding to the bridge's vendor library: loaded at run time, its seven entries bound all
// or none. Counted, so that several boards share one binding and the library is released with
// the last of them. Not thread-safe: callers that share it across threads serialise around it.
#ifndef QUORL_BRIDGE_H
#define QUORL_BRIDGE_H

#include <stdint.h>

// Loads the library and binds every entry, or takes one more use of a binding already made.
// 0 when bound; -1 when the library is missing or lacks an entry (then nothing stays loaded).
int bridge_bind();
// Gives back one use; the last one releases the library. Nothing is called in it after that.
void bridge_release();
// Why the last bridge_bind bound nothing (the library, or the first missing entry), or "".
const char* bridge_error();

// The entries, each forwarded unchanged; with nothing bound each fails as a missing device
// would: open gives -1, writes and reads give 0 (failure), the rest 0 or nullptr.
intptr_t bridge_open(uint32_t index);
void bridge_close(uint32_t index);
int bridge_write0(uint32_t index, void* buffer, uint32_t* length);
int bridge_write1(uint32_t index, void* buffer, uint32_t* length);
int bridge_read0(uint32_t index, void* buffer, uint32_t* length);
uint32_t bridge_driver_version();
const char* bridge_device_name(uint32_t index);

#endif
