// Text in a box: shaped by HarfBuzz (any script the font has, right to left too), drawn as
// cairo glyphs, aligned, centred upright, cut with "…" when too wide.
#ifndef QUORL_DASH_TEXT_H
#define QUORL_DASH_TEXT_H

#include "draw.h"
#include "fonts.h"

#include <string>

enum class text_align { left, centre, right };

struct text_style {
    std::string font; // a font file
    double size = 16; // pixels
    draw_rgb colour{255, 255, 255};
    text_align align = text_align::left;
    bool ellipsis = true; // else text too wide is cut at the box's side
};

// What was set.
struct text_set {
    double width = 0; // pixels, as drawn
    bool cut = false; // ended in "…"
};

// UTF-8 text (one line; bytes that are not UTF-8 are shown as U+FFFD) drawn in the box, its
// line centred upright. False with *error when the font does not open; nothing is drawn then.
bool draw_text(draw_canvas* canvas, font_cache* fonts, draw_box box, const std::string& text,
               const text_style& style, text_set* set, std::string* error);

// How wide the text is set in that font, without drawing it.
bool text_width(font_cache* fonts, const std::string& text, const text_style& style, double* width,
                std::string* error);

#endif
