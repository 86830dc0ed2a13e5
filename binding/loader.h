// Run-time loading of the bridge library: one backend per platform
// (loader_posix.cpp, loader_win32.cpp), the same three calls on each.
#ifndef QUORL_LOADER_H
#define QUORL_LOADER_H

// The bridge library's name on this platform, as the loader is given it.
const char* loader_library_name();
// Loads `name` from the system's search path (never the current folder); nullptr on failure.
void* loader_open(const char* name);
// Address of entry `name` in `library`; nullptr when it is missing.
void* loader_symbol(void* library, const char* name);
// Releases a library that loader_open gave.
void loader_close(void* library);

#endif
