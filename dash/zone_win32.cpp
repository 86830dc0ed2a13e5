// Windows keeps its zones in the registry, under names of its own: the IANA files come with the
// program instead.
#include "zone.h"

#include <windows.h>

#include <filesystem>
#include <vector>

std::string zone_folder() {
    std::vector<wchar_t> name(MAX_PATH);
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) return "zoneinfo";
        if (length < name.size()) break;
        name.resize(name.size() * 2);
    }
    return (std::filesystem::path(name.data()).parent_path() / L"zoneinfo").u8string();
}
