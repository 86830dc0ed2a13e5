// Run-time loading of the bridge library: one backend per platform
// (loader_posix.cpp, loader_win32.cpp), the same calls on each.
#ifndef QUORL_LOADER_H
#define QUORL_LOADER_H

// The bridge library's name on this platform, as the loader is given it.
const char* loader_library_name();
// Loads `name` from the system's search path (never the current folder); nullptr on failure.
void* loader_open(const char* name);
// The file QUORL_BRIDGE_LIBRARY names; nullptr when it is unset or empty, or where the process
// runs with privileges its user lacks (set-user-ID), as the loader ignores LD_LIBRARY_PATH there.
const char* loader_chosen_library();
// Whether `path` is a full path on this platform, which loader_open_file needs.
bool loader_full_path(const char* path);
// Loads the file at the full path `path` and nothing else: no search; nullptr on failure.
void* loader_open_file(const char* path);
// Address of entry `name` in `library`; nullptr when it is missing.
void* loader_symbol(void* library, const char* name);
// Releases a library that loader_open or loader_open_file gave.
void loader_close(void* library);

#endif
