// The binding to the bridge's vendor library: loaded at run time, its seven entries bound all
// or none into the one bridge_ops table. Counted, so that several boards share one binding and
// the library is released with the last of them. Not thread-safe: callers that share it across
// threads serialise around it.
#ifndef QUORL_BINDING_H
#define QUORL_BINDING_H

#include "bridge_ops.h"

#include <string>

// Loads the library and binds every entry, or takes one more use of a binding already made.
// The library is the file QUORL_BRIDGE_LIBRARY names, read at this call, when it is set and
// not empty, with no search; else the platform's name, through the loader's search.
// 0 when bound; -1 when the library is missing or lacks an entry (then nothing stays loaded),
// and *why (may be null) says which.
int binding_acquire(std::string* why);
// Gives back one use; the last one releases the library. Nothing is called in it after that.
void binding_release();

// The name the loader searches for when QUORL_BRIDGE_LIBRARY names no file (libch341dll.so,
// CH341DLL.DLL, ...), for a program that says which library it means.
const char* binding_library_name();

// The bridge's entries: the bound library's while a binding is held, else the null table's.
// Valid until the next acquire or release.
const bridge_ops& bound_bridge();

// The optional entries of the library bound now, each NULL where it lacks one (all NULL when
// nothing is bound). Looked up at each call: the callers that want them are few.
bridge_extras binding_extras();

// A bridge with nothing behind it: every entry fails as a missing device would. open gives
// -1, writes and reads fail and move nothing, the name is NULL and the version 0.
extern const bridge_ops null_bridge;
// A table for the board's steps, which use only the two writes: those through `write0` and
// `write1` (a lock, another table), every other entry the null bridge's.
bridge_ops bridge_with_writes(ch341_mem_fn write0, ch341_mem_fn write1);

#endif
