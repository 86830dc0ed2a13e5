#include "fonts.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>

#include <cmath>

// One FreeType library for the process, never freed: cairo may keep a face past our cache (its
// own cache of faces), and that face's FT_Face must outlive it.
static FT_Library freetype() {
    static FT_Library library = [] {
        FT_Library made = nullptr;
        if (FT_Init_FreeType(&made) != 0) made = nullptr;
        return made;
    }();
    return library;
}

static bool open_face(const std::string& file, FT_Face* face, std::string* error) {
    FT_Library library = freetype();
    if (!library) {
        *error = "FreeType cannot start";
        return false;
    }
    FT_Error status = FT_New_Face(library, file.c_str(), 0, face);
    if (status == FT_Err_Cannot_Open_Resource) {
        *error = "cannot open the font file " + file;
        return false;
    }
    if (status != 0) {
        *error = file + " is not a font file FreeType reads";
        return false;
    }
    if (!FT_IS_SCALABLE(*face)) {
        FT_Done_Face(*face);
        *error = file + " is a bitmap font; a scalable one is needed";
        return false;
    }
    return true;
}

static const cairo_user_data_key_t face_key{};

static void done_face(void* face) { FT_Done_Face(static_cast<FT_Face>(face)); }

// cairo's face of the file, its FT_Face handed to cairo, which frees it with the face.
static cairo_font_face_t* drawer_for(font_cache* cache, const std::string& file,
                                     std::string* error) {
    auto found = cache->drawers.find(file);
    if (found != cache->drawers.end()) return found->second;
    FT_Face face = nullptr;
    if (!open_face(file, &face, error)) return nullptr;
    // Unhinted, as HarfBuzz measures: what is drawn is what was shaped.
    cairo_font_face_t* drawer = cairo_ft_font_face_create_for_ft_face(face, FT_LOAD_NO_HINTING);
    if (cairo_font_face_status(drawer) != CAIRO_STATUS_SUCCESS ||
        cairo_font_face_set_user_data(drawer, &face_key, face, done_face) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(drawer);
        FT_Done_Face(face);
        *error = "cairo cannot use the font " + file;
        return nullptr;
    }
    cache->drawers[file] = drawer;
    return drawer;
}

void font_entry_deleter::operator()(font_entry* entry) const {
    hb_font_destroy(entry->shaper);
    if (entry->face) FT_Done_Face(static_cast<FT_Face>(entry->face));
    delete entry;
}

font_cache::~font_cache() {
    sized.clear();
    for (auto& [file, drawer] : drawers) cairo_font_face_destroy(drawer);
}

const font_entry* font_open(font_cache* cache, const std::string& file, double size,
                            std::string* error) {
    if (!(size >= font_size_least && size <= font_size_most)) {
        *error = "a font size must be from 1 to 1000 pixels";
        return nullptr;
    }
    auto key = std::make_pair(file, size);
    auto found = cache->sized.find(key);
    if (found != cache->sized.end()) return found->second.get();
    if (cache->sized.size() >= font_cache_most) cache->sized.clear();

    cairo_font_face_t* drawer = drawer_for(cache, file, error);
    if (!drawer) return nullptr;
    FT_Face face = nullptr;
    if (!open_face(file, &face, error)) return nullptr;
    std::unique_ptr<font_entry, font_entry_deleter> entry(new font_entry);
    entry->face = face;
    // 26.6 points at 72 dpi: one point a pixel.
    if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(size * 64)), 72, 72) != 0) {
        *error = "FreeType cannot set " + file + " at that size";
        return nullptr;
    }
    entry->shaper = hb_ft_font_create_referenced(face);
    hb_ft_font_set_load_flags(entry->shaper, FT_LOAD_NO_HINTING);
    entry->drawer = drawer;
    entry->size = size;
    // From the design units, not the hinted metrics, so that every size keeps the proportions.
    double scale = size / face->units_per_EM;
    entry->ascender = face->ascender * scale;
    entry->descender = -face->descender * scale;
    const font_entry* made = entry.get();
    cache->sized[key] = std::move(entry);
    return made;
}
