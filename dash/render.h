// A layout drawn at one moment with the values given: the background, then every widget in its
// box in the layout's order, a value that is missing, stale or failed shown with the marker.
#ifndef QUORL_DASH_RENDER_H
#define QUORL_DASH_RENDER_H

#include "draw.h"
#include "fonts.h"
#include "layout.h"
#include "value.h"
#include "zone.h"

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

// What the widgets show: values by name, and each graph's history, oldest first.
struct render_values {
    value_set current;
    std::map<std::string, std::vector<double>> history;
};

// The marker's colours: a value failed or missing, and a value stale.
constexpr draw_rgb render_failed_colour{255, 60, 60};
constexpr draw_rgb render_stale_colour{250, 180, 0};

// What a drawing thread keeps from one render to the next: fonts opened, fontconfig names and
// time zones resolved.
struct render_cache {
    font_cache fonts;
    std::map<std::string, std::string> font_files; // layout font name -> file, or "" failed
    std::map<std::string, time_zone> zones;
};

// The canvas of the layout's view with its background, the layout's rect and line widgets drawn
// into it (they are drawn once, and a widget drawn again over one gets it back); false with
// *error.
bool render_open(const dash_layout& layout, draw_canvas* canvas, std::string* error);
// One widget drawn again in its box at `now` (UTC seconds). What it could not show (a value
// missing, a font, a zone, a picture) goes into *notes, one line each, and the marker is drawn.
void render_widget(const dash_layout& layout, const dash_widget& widget,
                   const render_values& values, int64_t now, render_cache* cache,
                   draw_canvas* canvas, std::vector<std::string>* notes);
// The whole view: render_open, then every other widget in the layout's order.
bool render_layout(const dash_layout& layout, const render_values& values, int64_t now,
                   render_cache* cache, draw_canvas* canvas, std::vector<std::string>* notes,
                   std::string* error);

// A value as a template's format writes it: [<>^][+][0][width][.precision][d f e g s % b t]
// ('%' is the number times 100 with a '%'; 'b' bytes in binary units, "2.4 MiB", precision its
// decimals; 't' seconds as "12d 3h 41m", precision how many units, 3 by default). False when the
// format asks for a number and the value is a string: then the string is written as it is.
bool format_value(const value& v, const std::string& format, std::string* out);
// The template's text; names of the values missing, failed or not numbers go to *missing, and
// "--" stands in for each; a stale value is written, and named in *stale.
std::string format_template(const dash_template& parts, const value_set& values,
                            std::vector<std::string>* missing, std::vector<std::string>* stale);

// A moment as --at writes it: "2027-01-05T12:34:56" local time (the system's zone), or with "Z"
// or an offset ("+01:00", "-0500"); a space may stand for the T. False when it is not one.
bool parse_moment(const std::string& text, int64_t* utc);
// strftime's text of `utc` in `zone` (null: the system's zone); %z and %Z are the zone's own.
std::string clock_text(const std::string& format, const time_zone* zone, int64_t utc);

// Values as --values gives them: a JSON object of name to number, string, or array of numbers
// (a graph's history; its last is the value). False with *error saying what was expected.
bool values_from_json(const std::string& text, double now, render_values* values,
                      std::string* error);

#endif
