// Where there is no fontconfig (Windows): fonts are given as files.
#include "fonts.h"

bool font_resolve(const std::string& name, std::string*, std::string*, std::string* error) {
    *error = "font names (\"" + name + "\") are looked up on Linux only: give the font's file";
    return false;
}
