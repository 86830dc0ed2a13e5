#include "loader.h"

#include <dlfcn.h>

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

void* loader_symbol(void* library, const char* name) { return dlsym(library, name); }

void loader_close(void* library) { dlclose(library); }
