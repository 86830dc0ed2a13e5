#include "loader.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

const char* loader_library_name() {
#ifdef __APPLE__
    return "libch341dll.dylib";
#else
    return "libch341dll.so";
#endif
}

// A plain name makes dlopen search LD_LIBRARY_PATH, the program's run path and the
// system folders, and never the current folder. RTLD_NOW: a library with unresolved
// symbols fails here rather than in the middle of a frame.
void* loader_open(const char* name) { return dlopen(name, RTLD_NOW | RTLD_LOCAL); }

const char* loader_chosen_library() {
#ifdef __GLIBC__
    const char* path = secure_getenv("QUORL_BRIDGE_LIBRARY");
#else
    const char* path = issetugid() ? nullptr : getenv("QUORL_BRIDGE_LIBRARY");
#endif
    return path && *path ? path : nullptr;
}

bool loader_full_path(const char* path) { return path[0] == '/'; }

// A path with a slash in it is opened as it is, never searched for.
void* loader_open_file(const char* path) { return loader_open(path); }

void* loader_symbol(void* library, const char* name) { return dlsym(library, name); }

void loader_close(void* library) { dlclose(library); }
