#include "loader.h"

#include <windows.h>

#include <string.h>

// A 64-bit process cannot load the 32-bit library; the vendor ships a 64-bit one of its own.
const char* loader_library_name() {
#ifdef _WIN64
    return "CH341DLLA64.DLL";
#else
    return "CH341DLL.DLL";
#endif
}

// Only the program's own folder and the system folder: never the current folder or PATH,
// so a stray DLL beside a user's image file is never run. Where these flags are unknown
// (Windows 7 without KB2533623) the load fails, and quorl reports no device.
void* loader_open(const char* name) {
    return LoadLibraryExA(name, nullptr,
                          LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
}

// FARPROC is a function pointer; copied bit for bit, as a cast would trip -Wcast-function-type.
void* loader_symbol(void* library, const char* name) {
    FARPROC entry = GetProcAddress(static_cast<HMODULE>(library), name);
    static_assert(sizeof(entry) == sizeof(void*), "a function pointer fits a data pointer");
    void* address;
    memcpy(&address, &entry, sizeof address);
    return address;
}

void loader_close(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }
