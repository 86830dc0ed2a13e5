// Fonts for the dashboard's text: a file opened once and kept, shaped by HarfBuzz over FreeType
// and drawn by cairo, and a fontconfig name resolved to its file on Linux.
#ifndef QUORL_DASH_FONTS_H
#define QUORL_DASH_FONTS_H

#include <cairo.h>
#include <hb.h>

#include <map>
#include <memory>
#include <string>
#include <utility>

// A font file at one size. Its faces stay the cache's; the metrics are in pixels.
struct font_entry {
    hb_font_t* shaper = nullptr;         // HarfBuzz over a FreeType face of this size
    cairo_font_face_t* drawer = nullptr; // cairo's face of the file, shared by every size
    double size = 0;                     // pixels per em
    double ascender = 0, descender = 0;  // above and below the baseline, both positive
    void* face = nullptr;                // the shaper's FT_Face
};

struct font_entry_deleter {
    void operator()(font_entry* entry) const;
};

// What one drawing thread has opened, by (file, size) and by file. Not shared across threads.
struct font_cache {
    std::map<std::pair<std::string, double>, std::unique_ptr<font_entry, font_entry_deleter>> sized;
    std::map<std::string, cairo_font_face_t*> drawers;
    font_cache() = default;
    font_cache(const font_cache&) = delete;
    font_cache& operator=(const font_cache&) = delete;
    ~font_cache();
};

// The most (file, size) pairs kept; past it the cache starts again, so that sizes that keep
// changing cannot grow it without end.
constexpr size_t font_cache_most = 64;
// Sizes a font is set at, in pixels.
constexpr double font_size_least = 1, font_size_most = 1000;

// The font file `file` at `size` pixels, opened now or earlier: null with *error saying why
// (no such file, not a font, a size out of range).
const font_entry* font_open(font_cache* cache, const std::string& file, double size,
                            std::string* error);

// The file a fontconfig name ("DejaVu Sans", "DejaVu Sans:bold", "monospace") resolves to,
// into *file (fonts_fontconfig.cpp; on Windows fonts_win32.cpp takes a name as a file in the
// system's fonts folder). fontconfig always offers its nearest font: *family says which family
// that is, for the caller to report.
bool font_resolve(const std::string& name, std::string* file, std::string* family,
                  std::string* error);

#endif
