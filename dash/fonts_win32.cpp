// Font names on Windows, which has no fontconfig: a name is a file in the system's fonts folder
// ("arial.ttf", or "arial" with its extension left out), and the generic families are Windows'
// stock fonts.
#include "fonts.h"

#include <windows.h>

#include <filesystem>
#include <system_error>

static std::filesystem::path fonts_folder() {
    wchar_t windows[MAX_PATH];
    UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return std::filesystem::path(L"C:\\Windows\\Fonts");
    return std::filesystem::path(windows) / L"Fonts";
}

bool font_resolve(const std::string& name, std::string* file, std::string* family,
                  std::string* error) {
    if (name.empty()) {
        *error = "an empty font name";
        return false;
    }
    std::string wanted = name;
    if (name == "sans-serif" || name == "sans")
        wanted = "arial.ttf";
    else if (name == "serif")
        wanted = "times.ttf";
    else if (name == "monospace" || name == "mono")
        wanted = "cour.ttf";
    std::filesystem::path folder = fonts_folder();
    // A style (":bold") or a folder is no file name there.
    bool plain = wanted.find_first_of(":/\\") == std::string::npos;
    for (const char* extension : {"", ".ttf", ".otf", ".ttc"}) {
        if (!plain) break;
        std::filesystem::path path = folder / std::filesystem::u8path(wanted + extension);
        std::error_code failure;
        if (std::filesystem::is_regular_file(path, failure)) {
            *file = path.u8string();
            *family = wanted;
            return true;
        }
    }
    *error = "no font file \"" + wanted + "\" in " + folder.u8string() +
             ": on Windows a font name is a file there (arial.ttf), or give the font's file";
    return false;
}
