/*
 * Measures and draws one line of text: HarfBuzz chooses and places the glyphs, and cairo paints
 * them at those places. Measuring and drawing go through the same shaping, so a width told
 * beforehand matches what is drawn when nothing is cut. Text too wide for its box is shaped again
 * with an ellipsis if the style asks for it. The font comes from the caller's cache, and failing
 * to open it is the one error reported.
 */
#include "text.h"

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

namespace {

struct buffer_deleter {
    void operator()(hb_buffer_t* buffer) const { hb_buffer_destroy(buffer); }
};
using buffer_ptr = std::unique_ptr<hb_buffer_t, buffer_deleter>;

const char ellipsis[] = "\u2026";

buffer_ptr shape(const font_entry* font, const std::string& text) {
    buffer_ptr buffer(hb_buffer_create());
    hb_buffer_add_utf8(buffer.get(), text.data(), static_cast<int>(text.size()), 0,
                       static_cast<int>(text.size()));
    // Sets script, direction and language from the text, so it must come after the text is added
    // and before shaping.
    hb_buffer_guess_segment_properties(buffer.get());
    hb_shape(font->shaper, buffer.get(), nullptr, 0);
    return buffer;
}

// In pixels: HarfBuzz over FreeType gives 26.6 fixed point.
double advance(hb_buffer_t* buffer) {
    unsigned count = 0;
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
    double width = 0;
    for (unsigned i = 0; i < count; ++i) width += positions[i].x_advance / 64.0;
    return width;
}

// The text up to `cut` bytes, its trailing blanks dropped, then "…".
std::string shortened(const std::string& text, size_t cut) {
    while (cut > 0 && (text[cut - 1] == ' ' || text[cut - 1] == '\t')) --cut;
    return text.substr(0, cut) + ellipsis;
}

// The longest start of the text that fits `room` with "…" after it, cut between clusters, so
// that no letter is split from its marks; "…" alone when none does.
buffer_ptr fit_with_ellipsis(const font_entry* font, const std::string& text, hb_buffer_t* whole,
                             double room) {
    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(whole, &count);
    // Clusters are byte offsets into the text. Several glyphs can share one, and right-to-left
    // text gives them in falling order; the set makes them unique and rising, as the halving
    // needs.
    std::set<size_t> starts;
    for (unsigned i = 0; i < count; ++i)
        if (infos[i].cluster > 0) starts.insert(infos[i].cluster);
    std::vector<size_t> cuts(starts.begin(), starts.end());
    // The answer if no cut fits, even where the ellipsis itself is wider than the room.
    buffer_ptr best = shape(font, ellipsis);
    // Wider the longer the start: the cut is found by halving.
    size_t low = 0, high = cuts.size();
    // With cuts 1, 2, 3, 4 where 3 is the longest that fits, it tries 3, keeps it, tries 4, finds
    // it too wide and ends. Each try is shaped anew, because joining and kerning can change at the
    // cut.
    while (low < high) {
        size_t middle = (low + high) / 2;
        buffer_ptr tried = shape(font, shortened(text, cuts[middle]));
        if (advance(tried.get()) <= room) {
            best = std::move(tried);
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return best;
}

void set_font_options(cairo_t* cr) {
    cairo_font_options_t* options = cairo_font_options_create();
    // Grey anti-aliasing, unhinted: the panel has no sub-pixels, and the glyphs stand where
    // HarfBuzz placed them.
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, options);
    // The context holds its own copy by now.
    cairo_font_options_destroy(options);
}

} // namespace

// The width of the whole text, with no box and no ellipsis; *width is not set on failure.
bool text_width(font_cache* fonts, const std::string& text, const text_style& style, double* width,
                std::string* error) {
    const font_entry* font = font_open(fonts, style.font, style.size, error);
    if (!font) return false;
    *width = advance(shape(font, text).get());
    return true;
}

bool draw_text(draw_canvas* canvas, font_cache* fonts, draw_box box, const std::string& text,
               const text_style& style, text_set* set, std::string* error) {
    const font_entry* font = font_open(fonts, style.font, style.size, error);
    if (!font) return false;
    *set = text_set{};
    buffer_ptr buffer = shape(font, text);
    double width = advance(buffer.get());
    if (style.ellipsis && width > box.width) {
        buffer = fit_with_ellipsis(font, text, buffer.get(), box.width);
        // Measured again, so that alignment and set->width go by the shortened text.
        width = advance(buffer.get());
        set->cut = true;
    }
    set->width = width;

    // In a box 100 wide, text of 60 starts 20 in when centred and 40 in when right-aligned. Text
    // of 120 without an ellipsis starts 10 or 20 before the box.
    double x = box.x;
    if (style.align == text_align::centre) x += (box.width - width) / 2;
    if (style.align == text_align::right) x += box.width - width;
    double baseline =
        box.y + (box.height - (font->ascender + font->descender)) / 2 + font->ascender;

    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer.get(), &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer.get(), &count);
    std::vector<cairo_glyph_t> glyphs(count);
    for (unsigned i = 0; i < count; ++i) {
        glyphs[i].index = infos[i].codepoint;
        // An offset moves this glyph alone, as for a mark over a letter; the advance moves all
        // that follow.
        glyphs[i].x = x + positions[i].x_offset / 64.0;
        // HarfBuzz counts y upwards and cairo downwards, hence the minus.
        glyphs[i].y = baseline - positions[i].y_offset / 64.0;
        x += positions[i].x_advance / 64.0;
    }

    context_ptr cr = draw_begin(canvas, box);
    set_font_options(cr.get());
    cairo_set_font_face(cr.get(), font->drawer);
    // Has to be the size that the text was shaped at, or the glyphs would not match their spacing.
    cairo_set_font_size(cr.get(), font->size);
    set_colour(cr.get(), style.colour);
    cairo_show_glyphs(cr.get(), glyphs.data(), static_cast<int>(count));
    return true;
}
