#include "loader.h"

#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include <string>

// A 64-bit process cannot load the 32-bit library; the vendor ships a 64-bit one of its own.
const char* loader_library_name() {
#ifdef _WIN64
    return "CH341DLLA64.DLL";
#else
    return "CH341DLL.DLL";
#endif
}

// The module this code is linked into: the program itself, or quorl.dll for the library's
// clients (a Python client's program folder is Python's own).
static HMODULE own_module() {
    static const char marker = 0;
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       &marker, &module);
    return module;
}

// Its own dependencies are looked for beside it and in the system folder.
void* loader_open_file(const char* path) {
    return LoadLibraryExA(path, nullptr,
                          LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
}

// Only the folder of the module this code is in, and the system folder: never the current
// folder or PATH, so a stray DLL beside a user's image file is never run. Where these flags
// are unknown (Windows 7 without KB2533623) the load fails, and the device does not open.
void* loader_open(const char* name) {
    HMODULE self = own_module();
    if (!self || self == GetModuleHandleA(nullptr))
        return LoadLibraryExA(name, nullptr,
                              LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(self, path, MAX_PATH);
    std::string folder(path, length < MAX_PATH ? length : 0);
    size_t slash = folder.find_last_of("\\/");
    if (slash != std::string::npos) {
        // An absolute path, so that its own dependencies are looked for beside it too.
        std::string beside = folder.substr(0, slash + 1) + name;
        if (void* library = loader_open_file(beside.c_str())) return library;
    }
    return LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

const char* loader_chosen_library() {
    const char* path = getenv("QUORL_BRIDGE_LIBRARY");
    return path && *path ? path : nullptr;
}

// A drive's (C:\, C:/) or a share's (\\server\...): never relative to the current folder.
bool loader_full_path(const char* path) {
    bool drive = ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                 path[1] == ':' && (path[2] == '\\' || path[2] == '/');
    return drive || (path[0] == '\\' && path[1] == '\\');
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
