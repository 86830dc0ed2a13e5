// fontconfig's names, on Linux.
#include "fonts.h"

#include <fontconfig/fontconfig.h>

#include <memory>

bool font_resolve(const std::string& name, std::string* file, std::string* family,
                  std::string* error) {
    if (name.empty()) {
        *error = "an empty font name";
        return false;
    }
    // A configuration of the call's own, freed after it: fontconfig's process-wide one is
    // never wholly freed, and names are resolved only when a layout is read.
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) {
        *error = "fontconfig cannot load its configuration";
        return false;
    }
    // Each fontconfig object gets its owner as soon as it is known not to be null, so the returns
    // below free what was made; they are destroyed in reverse, the match first and the
    // configuration last.
    std::unique_ptr<FcConfig, void (*)(FcConfig*)> config_held(config, FcConfigDestroy);
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(name.c_str()));
    if (!pattern) {
        *error = "fontconfig cannot read the name \"" + name + "\"";
        return false;
    }
    std::unique_ptr<FcPattern, void (*)(FcPattern*)> pattern_held(pattern, FcPatternDestroy);
    // Both substitutions come before the match: the first applies the configuration's rules, such
    // as its aliases for monospace, and the second fills in what the name left unset.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    if (!match) {
        *error = "fontconfig has no font for \"" + name + "\"";
        return false;
    }
    std::unique_ptr<FcPattern, void (*)(FcPattern*)> match_held(match, FcPatternDestroy);
    FcChar8* path = nullptr;
    // The string belongs to the pattern, so it is copied into *file before match_held frees it.
    if (FcPatternGetString(match, FC_FILE, 0, &path) != FcResultMatch || !path) {
        *error = "fontconfig's font for \"" + name + "\" is not a file";
        return false;
    }
    *file = reinterpret_cast<const char*>(path);
    FcChar8* matched = nullptr;
    // Cleared first, since a match without a family still succeeds and must not leave an old name
    // there.
    family->clear();
    if (FcPatternGetString(match, FC_FAMILY, 0, &matched) == FcResultMatch && matched)
        *family = reinterpret_cast<const char*>(matched);
    return true;
}
