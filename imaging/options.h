// The values options take: a panel size, a colour, an attribute name (the fit, dither and
// turn of encode_options are read as encode.h says).
#ifndef QUORL_IMAGING_OPTIONS_H
#define QUORL_IMAGING_OPTIONS_H

#include "panel.h"

#include <stdint.h>

#include <string>

// "WxH", "R,G,B" and attribute names; false when the text is not one.
bool parse_panel(const std::string& text, panel_size* out);
bool parse_rgb(const std::string& text, uint8_t rgb[3]);
// "#RRGGBB", or "#RGB" with each digit doubled as CSS does ("#f80" is "#ff8800"), either case.
bool parse_hex_colour(const std::string& text, uint8_t rgb[3]);
bool parse_attribute(const std::string& name, unsigned* code);
// The place of `name` among `count` names, exactly; -1 when it is none of them.
int name_index(const std::string& name, const char* const* names, int count);

#endif
