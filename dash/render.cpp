/*
 * Draws a layout's widgets on a cairo canvas and turns the values behind them into text, numbers
 * and points. render_open prepares the background with the rect and line widgets in it, and must
 * succeed before render_widget draws on that canvas; render_layout does both in order. Each
 * widget's drawing gathers its trouble in one state and a list of notes, and a marker goes on top
 * at the end. Fonts and time zones are resolved through the caller's cache, which remembers
 * failures too. The rest formats values and clocks, and reads moments and JSON values.
 */
#include "render.h"

#include "text.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

namespace {

// What a widget could not show well: the worst decides the marker's colour.
struct shown {
    // Both flags are only ever raised while a widget is drawn, and both may be set; failed then
    // wins.
    bool failed = false, stale = false;
};

draw_box box_of(const dash_area& area) { return {area.x, area.y, area.width, area.height}; }

// Counts the UTF-8 bytes that are not continuation bytes (10xxxxxx), so "é", two bytes long,
// counts as one. Widths and cuts in format_value rest on this.
size_t characters(const std::string& text) {
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xc0) != 0x80;
    }));
}

// A numeric value has something to show even when its text is empty.
bool has_content(const value& v) { return v.numeric || !v.text.empty(); }

// Notes a value's trouble and gives it, or null when there is nothing to show.
const value* look_up(const value_set& values, const std::string& key, const dash_widget& widget,
                     shown* state, std::vector<std::string>* notes) {
    const value* v = value_find(values, key);
    std::string what = "widget " + widget.name + ": value " + key;
    if (!v) {
        notes->push_back(what + " not given");
    } else if (v->state == value_failed) {
        notes->push_back(what + " failed" + (v->reason.empty() ? "" : ": " + v->reason));
    } else {
        // A stale value raises its flag without a note, and is returned even when it has no
        // content yet; callers check for that themselves.
        if (v->state == value_stale) state->stale = true;
        return v;
    }
    // Missing and failed values both end here. A failed one that still holds content is returned,
    // so its figure is drawn under the failed marker.
    state->failed = true;
    return v && has_content(*v) ? v : nullptr;
}

// Gives NAN when there is no number to use, so a caller can draw in any case. A failed value that
// still has a number gives that number; look_up has already raised the flag.
double number_of(const value_set& values, const std::string& key, const dash_widget& widget,
                 shown* state, std::vector<std::string>* notes) {
    const value* v = look_up(values, key, widget, state, notes);
    if (v && v->numeric) return v->number;
    // A stale value with no figure yet (a rate's first reading) has its marker already.
    if (v && has_content(*v)) {
        notes->push_back("widget " + widget.name + ": value " + key + " is not a number");
        state->failed = true;
    }
    return NAN;
}

draw_meter meter_of(double min, double max, dash_rgb colour, dash_rgb background,
                    const std::vector<dash_threshold>& thresholds) {
    draw_meter meter;
    meter.min = min, meter.max = max;
    meter.colour = colour, meter.background = background;
    for (const dash_threshold& t : thresholds) meter.thresholds.push_back({t.at, t.colour});
    return meter;
}

// The file of a layout font, "" for the default: the layout's first font, else the system's
// sans-serif. Resolved once a cache.
bool font_file(const dash_layout& layout, const std::string& name, render_cache* cache,
               std::string* file, std::string* error) {
    // An empty file in the cache is a remembered failure: fontconfig is not asked again, and the
    // message is made anew because the first one was not kept. The key is the name alone, so a
    // cache must not be shared between layouts that give one name to different fonts.
    auto known = cache->font_files.find(name);
    if (known != cache->font_files.end()) {
        *file = known->second;
        if (file->empty()) *error = "font '" + (name.empty() ? "sans-serif" : name) + "' not found";
        return !file->empty();
    }
    const dash_font* font = nullptr;
    // The loop runs to the end, so of several fonts with the same name the last is taken, while an
    // empty name takes the first font through the !font test. A name that matches nothing leaves
    // null, which leads to sans-serif below.
    for (const dash_font& f : layout.fonts)
        if (f.name == name || (name.empty() && !font)) font = &f;
    std::string family;
    file->clear();
    // A font that names its file is used as it is, without going through fontconfig.
    if (font && !font->file.empty())
        *file = font->file;
    else if (!font_resolve(font ? font->fontconfig : "sans-serif", file, &family, error))
        file->clear();
    cache->font_files[name] = *file;
    return !file->empty();
}

void draw_words(const dash_layout& layout, const dash_widget& widget, const std::string& words,
                const dash_text_style& style, render_cache* cache, draw_canvas* canvas,
                shown* state, std::vector<std::string>* notes) {
    text_style set_as;
    set_as.size = style.size;
    set_as.colour = style.colour;
    set_as.align = style.align == dash_align::centre  ? text_align::centre
                   : style.align == dash_align::right ? text_align::right
                                                      : text_align::left;
    set_as.ellipsis = style.ellipsis;
    std::string error;
    text_set drawn;
    // A font that can't be resolved skips the drawing, so error holds the message of whichever
    // step failed first, and the widget gets one note for it.
    if (!font_file(layout, style.font, cache, &set_as.font, &error) ||
        !draw_text(canvas, &cache->fonts, box_of(widget.area), words, set_as, &drawn, &error)) {
        notes->push_back("widget " + widget.name + ": " + error);
        state->failed = true;
    }
}

// The pointer returned points into the cache's map, where later insertions don't move entries; it
// stays good as long as the entry does.
const time_zone* zone_of(const std::string& name, render_cache* cache, std::string* error) {
    auto known = cache->zones.find(name);
    if (known == cache->zones.end()) {
        time_zone zone;
        // An emptied name is the mark of a zone that would not load. It is stored like any other,
        // so the load is tried once per name and cache.
        if (!zone_load(name, &zone, error)) zone.name.clear();
        known = cache->zones.emplace(name, zone).first;
    }
    // On a repeated request zone_load is not called and leaves no message, so a general one is
    // given. The caller must pass an empty error for this to work.
    if (known->second.name.empty() && error->empty())
        *error = "time zone " + name + " is not known here";
    return known->second.name.empty() ? nullptr : &known->second;
}

std::string offset_text(int32_t offset) {
    char text[8];
    // The sign is taken from the offset itself because abs drops it: -19800 seconds is 330
    // minutes, written "-0530". Seconds beyond the whole minute are dropped.
    int minutes = std::abs(offset) / 60;
    snprintf(text, sizeof text, "%c%02d%02d", offset < 0 ? '-' : '+', minutes / 60 % 100,
             minutes % 60);
    return text;
}

} // namespace

// Bytes in binary units: "512 B", "2.4 MiB"; `precision` decimals past bytes (default 1).
static void bytes_text(char* buffer, size_t size, double x, int precision) {
    static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    size_t unit = 0;
    // The absolute value lets negative sizes scale too, and the loop stops at the last unit
    // however large x is. 2516582 is divided twice and gives "2.4 MiB".
    for (; std::fabs(x) >= 1024 && unit + 1 < std::size(units); ++unit) x /= 1024;
    // Plain bytes get no decimals, whatever the precision. The unit is chosen before rounding, so
    // 1048575 is written "1024.0 KiB", not "1.0 MiB".
    snprintf(buffer, size, "%.*f %s",
             unit == 0       ? 0
             : precision < 0 ? 1
                             : precision,
             x, units[unit]);
}

// Seconds as its largest units: "12d 3h 41m", "41m 7s"; `precision` units (default 3, 1 to 4).
static void seconds_text(char* buffer, size_t size, double x, int precision) {
    // Converting a double that long long can't hold is undefined, and a negative count has no such
    // spelling; these, NaN and infinity are written as a plain number instead.
    if (!std::isfinite(x) || x < 0 || x > 1e15) {
        snprintf(buffer, size, "%g s", x);
        return;
    }
    static const struct {
        long long seconds;
        char name;
    } units[] = {{86400, 'd'}, {3600, 'h'}, {60, 'm'}, {1, 's'}};
    // A precision of 0 also means the default of three units.
    int wanted = precision < 1 ? 3 : std::min(precision, 4), used = 0;
    long long left = static_cast<long long>(x);
    std::string text;
    for (const auto& unit : units) {
        long long count = left / unit.seconds;
        left %= unit.seconds;
        // Leading zero units are skipped, but seconds never are, so 0 gives "0s". Once a unit is
        // written the zeros after it stay: 86405 gives "1d 0h 0m".
        if (used == 0 && count == 0 && unit.seconds > 1) continue;
        // What is left is cut off, not rounded: 1050061 seconds is 12d 3h 41m 1s, and three units
        // give "12d 3h 41m".
        if (used == wanted) break;
        text += (used ? " " : "") + std::to_string(count) + unit.name;
        ++used;
    }
    snprintf(buffer, size, "%s", text.c_str());
}

bool format_value(const value& v, const std::string& format, std::string* out) {
    size_t k = 0;
    char align = 0, type = 0;
    bool plus = false, zero = false;
    int width = 0, precision = -1;
    if (k < format.size() && strchr("<>^", format[k])) align = format[k++];
    if (k < format.size() && format[k] == '+') plus = true, ++k;
    if (k < format.size() && format[k] == '0') zero = true, ++k;
    // Reading stops once the width reaches 1000, so it can't pass 9999 or overflow an int. The
    // precision below is bounded in the same way.
    while (k < format.size() && isdigit(static_cast<unsigned char>(format[k])) && width < 1000)
        width = width * 10 + (format[k++] - '0');
    if (k < format.size() && format[k] == '.') {
        // A point with no digits after it means a precision of 0, which differs from -1, no
        // precision given.
        precision = 0;
        for (++k; k < format.size() && isdigit(static_cast<unsigned char>(format[k])) &&
                  precision < 100;)
            precision = precision * 10 + (format[k++] - '0');
    }
    if (k < format.size()) type = format[k];
    bool wants_number = type && type != 's';
    std::string text;
    // With 's' even a numeric value is written from its text, and the precision then cuts
    // characters instead of setting decimals.
    bool number = v.numeric && type != 's';
    if (number) {
        char buffer[512];
        double x = v.number;
        int digits = precision < 0 ? 6 : precision;
        // llround needs a result that fits long long, so larger and non-finite values go to "%.0f"
        // in the next branch. The two differ on halves: llround takes 2.5 to 3, where printf
        // rounds it to 2 in the usual mode.
        if (type == 'd' && std::isfinite(x) && std::fabs(x) < 9e18)
            snprintf(buffer, sizeof buffer, plus ? "%+lld" : "%lld", std::llround(x));
        else if (type == 'f' || type == 'd')
            snprintf(buffer, sizeof buffer, plus ? "%+.*f" : "%.*f", type == 'd' ? 0 : digits, x);
        else if (type == 'e')
            snprintf(buffer, sizeof buffer, plus ? "%+.*e" : "%.*e", digits, x);
        else if (type == 'b')
            bytes_text(buffer, sizeof buffer, x, precision);
        else if (type == 't')
            seconds_text(buffer, sizeof buffer, x, precision);
        else if (type == '%')
            snprintf(buffer, sizeof buffer, plus ? "%+.*f%%" : "%.*f%%", digits, x * 100);
        else // g, or no type: the shortest that reads back
            snprintf(buffer, sizeof buffer, plus ? "%+.*g" : "%.*g",
                     precision < 0 ? 15 : std::max(precision, 1), x);
        text = buffer;
    } else {
        text = v.text;
        // A string under a number format such as ".1f" is left whole: its precision meant
        // decimals, not length.
        if (precision >= 0 && !wants_number) {
            // At most `precision` characters, cut between characters.
            size_t at = 0, seen = 0;
            // Stops at the first byte of the character after the last one kept. For "naïve" and a
            // precision of 3 that is the 'v' at byte 4, so the two bytes of 'ï' stay together.
            for (; at < text.size(); ++at)
                if ((static_cast<unsigned char>(text[at]) & 0xc0) != 0x80 &&
                    seen++ == size_t(precision))
                    break;
            text.resize(at);
        }
    }
    size_t length = characters(text);
    if (static_cast<size_t>(width) > length) {
        size_t pad = static_cast<size_t>(width) - length;
        // Zeros go between the sign and the digits: 3.14 under "+07.1f" is "+3.1", padded to
        // "+0003.1". An explicit alignment turns this off, and inf or nan is padded with spaces.
        if (zero && number && !align && std::isfinite(v.number)) {
            size_t after_sign = !text.empty() && (text[0] == '-' || text[0] == '+');
            text.insert(after_sign, pad, '0');
        } else {
            char side = align ? align : number ? '>' : '<';
            // When centring, an odd space goes to the right: a pad of 5 puts 2 before and 3 after.
            size_t before = side == '>' ? pad : side == '^' ? pad / 2 : 0;
            text = std::string(before, ' ') + text + std::string(pad - before, ' ');
        }
    }
    *out = text;
    // The text is set in either case; false only tells that a string met a number format.
    return number || !wants_number;
}

std::string format_template(const dash_template& parts, const value_set& values,
                            std::vector<std::string>* missing, std::vector<std::string>* stale) {
    std::string text;
    for (const dash_template_part& part : parts) {
        // A part with no key is literal text.
        if (part.key.empty()) {
            text += part.literal;
            continue;
        }
        const value* v = value_find(values, part.key);
        std::string written;
        // The dashes stand only where there is nothing at all to write. A failed value with
        // content, or a string under a number format, goes on below, where it is both written and
        // named in *missing.
        if (!v || !has_content(*v)) {
            text += "--";
            missing->push_back(part.key);
            continue;
        }
        // format_value must come first in this test: it fills the text, and the short circuit
        // would skip it for a failed value if the order were turned.
        if (!format_value(*v, part.format, &written) || v->state == value_failed)
            missing->push_back(part.key);
        else if (v->state == value_stale)
            stale->push_back(part.key);
        text += written;
    }
    return text;
}

bool parse_moment(const std::string& text, int64_t* utc) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, used = 0;
    char between = 0;
    // %d also accepts fewer digits than its width, so the 19 characters read are what insists on
    // full fields: "2027-1-05T12:34:56" stops at 18 and is refused.
    if (sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d%n", &year, &month, &day, &between, &hour,
               &minute, &second, &used) != 7 ||
        used != 19 || (between != 'T' && between != ' '))
        return false;
    static const int lengths[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The digit test on the first character is still needed: sscanf skips leading space, and "
    // 2027-1-05T12:34:56" also comes to 19. A second of 60 is let through for leap seconds, and
    // the sum below carries it into the next minute.
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > lengths[month - 1] ||
        hour > 23 || minute > 59 || second > 60 || !isdigit(static_cast<unsigned char>(text[0])))
        return false;
    std::string zone = text.substr(19);
    // The fields are counted as if they were UTC; a zone offset is taken off at the end.
    int64_t fields = days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    if (zone.empty()) {
        // The system's zone: mktime reads it without changing it.
        struct tm local = {};
        local.tm_year = year - 1900, local.tm_mon = month - 1, local.tm_mday = day;
        local.tm_hour = hour, local.tm_min = minute, local.tm_sec = second;
        // -1 lets mktime find out for itself whether daylight saving time holds at that moment.
        local.tm_isdst = -1;
        time_t made = mktime(&local);
        if (made == static_cast<time_t>(-1)) return false;
        *utc = static_cast<int64_t>(made);
        return true;
    }
    if (zone == "Z" || zone == "z") {
        *utc = fields;
        return true;
    }
    int hours = 0, minutes = 0;
    used = 0;
    // Two shapes are accepted, "+01:00" with six characters and "-0500" with five. The digit check
    // below matters because sscanf would also take signs and spaces inside the fields.
    bool colon = zone.size() == 6 && zone[3] == ':';
    if ((zone[0] != '+' && zone[0] != '-') || (zone.size() != 5 && !colon) ||
        !std::all_of(zone.begin() + 1, zone.end(),
                     [](char c) { return isdigit(static_cast<unsigned char>(c)) || c == ':'; }) ||
        sscanf(zone.c_str() + 1, colon ? "%2d:%2d%n" : "%2d%2d%n", &hours, &minutes, &used) != 2 ||
        used != static_cast<int>(zone.size()) - 1 || hours > 23 || minutes > 59)
        return false;
    // Local time is UTC plus the offset, so the offset is subtracted: 12:00 at "-0500" has an
    // offset of -18000 and becomes 17:00 UTC.
    int offset = (hours * 3600 + minutes * 60) * (zone[0] == '-' ? -1 : 1);
    *utc = fields - offset;
    return true;
}

// The fields that C99 and POSIX added, spelled in C89's, which are all that Windows' C runtime
// knows (it writes nothing for the others); null for a field that is not one of them.
static const char* c89_spelling(char c) {
    switch (c) {
    case 'T':
        return "%H:%M:%S";
    case 'R':
        return "%H:%M";
    case 'D':
        return "%m/%d/%y";
    case 'F':
        return "%Y-%m-%d";
    case 'h':
        return "%b";
    case 'r':
        return "%I:%M:%S %p";
    case 'n':
        return "\n";
    case 't':
        return "\t";
    default:
        return nullptr;
    }
}

// Works in two passes: the format is first rewritten with the fields that are settled here, then
// strftime fills in the rest. Whatever the first pass adds is read again as a format, so a literal
// '%' must be doubled.
std::string clock_text(const std::string& format, const time_zone* zone, int64_t utc) {
    struct tm fields = {};
    zone_type type;
    if (zone) {
        // The zone's offset at this moment is added before the time is split into fields, so they
        // hold the zone's local time. The type is set only when there is a zone, and each later
        // use tests for one first.
        type = zone_at(*zone, utc);
        civil_fields(utc + type.offset, &fields);
        fields.tm_isdst = type.dst;
    } else {
        time_t t = static_cast<time_t>(utc);
        localtime_r(&t, &fields);
    }
    // %z and %Z from the zone read here: strftime would give the system's. The fields that
    // not every C runtime has are written here too, the same on every platform.
    std::string written;
    for (size_t k = 0; k < format.size(); ++k) {
        if (format[k] != '%') {
            written += format[k];
            continue;
        }
        if (k + 1 == format.size()) {
            written += "%%"; // a lone '%' at the end, as it is written
            break;
        }
        // The letter is consumed together with its '%', so "%%T" passes on as an escaped percent
        // and a plain T, not as the field %T.
        char c = format[++k];
        if (zone && c == 'z')
            written += offset_text(type.offset);
        else if (zone && c == 'Z')
            for (char a : type.abbreviation)
                written += a == '%' ? std::string("%%") : std::string(1, a);
        else if (const char* spelled = c89_spelling(c))
            written += spelled;
        else if (c == 'e' || c == 'k' || c == 'l' || c == 'u' || c == 'C') {
            // The shifts handle the wraps: for 'l' hour 0 gives 12 and hour 13 gives 1, for 'u'
            // Sunday's 0 becomes 7, and for 'C' the year 2027 gives 20.
            int number = c == 'e'   ? fields.tm_mday
                         : c == 'k' ? fields.tm_hour
                         : c == 'l' ? (fields.tm_hour + 11) % 12 + 1
                         : c == 'u' ? (fields.tm_wday + 6) % 7 + 1
                                    : (fields.tm_year + 1900) / 100;
            char digits[16];
            snprintf(digits, sizeof digits, c == 'u' ? "%d" : c == 'C' ? "%02d" : "%2d", number);
            written += digits;
        } else
            written += std::string("%") + c;
    }
    // strftime gives 0 both for a buffer too small and for an empty result: grow a few times.
    for (size_t size = 128; size <= 16384; size *= 4) {
        std::string out(size, '\0');
        size_t made = strftime(&out[0], size, written.c_str(), &fields);
        if (made > 0 || written.empty()) return out.substr(0, made);
    }
    // Reached after buffers of 128, 512, 2048 and 8192 bytes, when the text is too long for all of
    // them or really is empty.
    return "";
}

bool values_from_json(const std::string& text, double now, render_values* values,
                      std::string* error) {
    // The false turns exceptions off: malformed text comes back as a discarded value, tested next.
    nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        *error = "expected a JSON object of names to numbers, strings or arrays of numbers";
        return false;
    }
    // Entries are stored as they are read, so when a later one is refused the earlier ones are
    // already in *values.
    for (auto it = document.begin(); it != document.end(); ++it) {
        const std::string& name = it.key();
        const nlohmann::json& given = it.value();
        if (given.is_number()) {
            values->current[name] = value_number(name, given.get<double>(), now);
        } else if (given.is_string()) {
            values->current[name] = value_text(name, given.get<std::string>(), now);
        } else if (given.is_array()) {
            std::vector<double>& history = values->history[name];
            // An array replaces the history held under this name; it doesn't extend it.
            history.clear();
            for (const nlohmann::json& point : given) {
                if (!point.is_number() && !point.is_null()) {
                    *error = name + ": expected an array of numbers (null for a gap)";
                    return false;
                }
                history.push_back(point.is_number() ? point.get<double>() : NAN);
            }
            // A history that ends in null gives no current value: [1, 2, null] stores three points
            // and leaves the current entry as it was.
            if (!history.empty() && std::isfinite(history.back()))
                values->current[name] = value_number(name, history.back(), now);
        } else {
            *error = name + ": expected a number, a string or an array of numbers";
            return false;
        }
    }
    return true;
}

// rect and line are drawn once, into the background too, so that a widget drawn again over
// one of them gets it back under its box.
static bool is_static(const dash_widget& widget) {
    dash_widget_type type = widget_type(widget);
    return type == dash_widget_type::rect || type == dash_widget_type::line;
}

bool render_open(const dash_layout& layout, draw_canvas* canvas, std::string* error) {
    int width = 0, height = 0;
    view_size(layout.rotation, &width, &height);
    const dash_background& ground = layout.background;
    if (!canvas_open(canvas, width, height, error) ||
        !canvas_background(canvas, ground.colour, ground.picture, ground.fit, error))
        return false;
    // An empty cache, no values and a time of 0 are enough here, since rect and line widgets use
    // none of them and add no notes.
    render_cache none;
    std::vector<std::string> notes;
    for (const dash_widget& widget : layout.widgets)
        if (is_static(widget)) render_widget(layout, widget, {}, 0, &none, canvas, &notes);
    // Cairo may hold back drawing, so the surface is flushed before it serves as a source. The
    // copy has to follow the loop, or the background would lack the rect and line widgets.
    cairo_surface_flush(canvas->surface.get());
    context_ptr cr(cairo_create(canvas->background.get()));
    cairo_set_source_surface(cr.get(), canvas->surface.get(), 0, 0);
    // SOURCE replaces the background's pixels, alpha included, where the default operator would
    // blend the two.
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr.get());
    return true;
}

void render_widget(const dash_layout& layout, const dash_widget& widget,
                   const render_values& values, int64_t now, render_cache* cache,
                   draw_canvas* canvas, std::vector<std::string>* notes) {
    draw_box box = box_of(widget.area);
    // The box is cleared first so that nothing of the widget's previous drawing shows through the
    // new one.
    draw_clear(canvas, box);
    shown state;
    const value_set& current = values.current;
    if (auto* text = std::get_if<dash_text>(&widget.fields)) {
        std::vector<std::string> missing, stale;
        std::string words = format_template(text->text, current, &missing, &stale);
        // Called only for its notes and flags; the value it returns is not needed, as the words
        // are already made.
        for (const std::string& key : missing) look_up(current, key, widget, &state, notes);
        // look_up finds nothing wrong with a fresh string under a number format, so the flag is
        // raised here from the list itself.
        state.failed |= !missing.empty();
        state.stale |= !stale.empty();
        draw_words(layout, widget, words, text->style, cache, canvas, &state, notes);
    } else if (auto* clock = std::get_if<dash_clock>(&widget.fields)) {
        const time_zone* zone = nullptr;
        std::string error;
        // A zone that fails leaves the pointer null, and clock_text then falls back to the
        // system's time.
        if (!clock->time_zone.empty() && !(zone = zone_of(clock->time_zone, cache, &error))) {
            notes->push_back("widget " + widget.name + ": " + error + "; the system's time shown");
            state.failed = true;
        }
        draw_words(layout, widget, clock_text(clock->format, zone, now), clock->style, cache,
                   canvas, &state, notes);
    } else if (auto* bar = std::get_if<dash_bar>(&widget.fields)) {
        // The bar is drawn even when number_of has only NAN to give, and the marker follows. The
        // gauge works the same way.
        draw_bar(canvas, box,
                 meter_of(bar->min, bar->max, bar->colour, bar->background, bar->thresholds),
                 bar->vertical, number_of(current, bar->value, widget, &state, notes));
    } else if (auto* gauge = std::get_if<dash_gauge>(&widget.fields)) {
        draw_gauge(
            canvas, box,
            meter_of(gauge->min, gauge->max, gauge->colour, gauge->background, gauge->thresholds),
            gauge->line_width, number_of(current, gauge->value, widget, &state, notes));
    } else if (auto* graph = std::get_if<dash_graph>(&widget.fields)) {
        draw_plot plot;
        plot.area = graph->area;
        plot.fixed_scale = graph->fixed_scale;
        plot.min = graph->min, plot.max = graph->max;
        plot.colour = graph->colour, plot.background = graph->background;
        plot.line_width = graph->line_width;
        auto history = values.history.find(graph->value);
        std::vector<double> points;
        // With a history the graph draws that, and the current value is consulted only for its
        // state; if there is none, that is no trouble. An empty history counts as one too.
        if (history != values.history.end()) {
            points = history->second;
            const value* v = value_find(current, graph->value);
            if (v && v->state != value_fresh) look_up(current, graph->value, widget, &state, notes);
        } else {
            // Without a history the current value becomes the single point, or the graph stays
            // empty when there is no finite number.
            double latest = number_of(current, graph->value, widget, &state, notes);
            if (std::isfinite(latest)) points.push_back(latest);
        }
        draw_graph(canvas, box, plot, points, graph->points);
    } else if (auto* image = std::get_if<dash_image>(&widget.fields)) {
        std::string error;
        if (!draw_image(canvas, box, image->path, image->fit, &error)) {
            notes->push_back("widget " + widget.name + ": " + error);
            state.failed = true;
        }
    } else if (auto* rect = std::get_if<dash_rect>(&widget.fields)) {
        // Fill and border are optional, and an absent one is passed as null.
        draw_rect(canvas, box, rect->fill ? &*rect->fill : nullptr,
                  rect->border ? &*rect->border : nullptr, rect->line_width);
    } else if (auto* line = std::get_if<dash_line>(&widget.fields)) {
        double left = box.x, right = box.x + box.width, top = box.y, bottom = box.y + box.height;
        double middle_x = box.x + box.width / 2.0, middle_y = box.y + box.height / 2.0;
        // Starts as a horizontal line through the middle, and the direction then moves its ends.
        // In a box at 10, 20 sized 100 by 40, vertical runs from (60, 20) to (60, 60), down from
        // (10, 20) to (110, 60), and up from (10, 60) to (110, 20).
        double x0 = left, y0 = middle_y, x1 = right, y1 = middle_y;
        if (line->direction == dash_direction::vertical) x0 = x1 = middle_x, y0 = top, y1 = bottom;
        if (line->direction == dash_direction::down) y0 = top, y1 = bottom;
        if (line->direction == dash_direction::up) y0 = bottom, y1 = top;
        draw_line(canvas, box, x0, y0, x1, y1, line->colour, line->line_width);
    }
    // The marker comes last so that it lies over the widget.
    if (state.failed || state.stale)
        draw_marker(canvas, box, state.failed ? render_failed_colour : render_stale_colour);
}

bool render_layout(const dash_layout& layout, const render_values& values, int64_t now,
                   render_cache* cache, draw_canvas* canvas, std::vector<std::string>* notes,
                   std::string* error) {
    if (!render_open(layout, canvas, error)) return false;
    // The rect and line widgets are already in place, so they lie beneath all the others, even
    // those listed before them.
    for (const dash_widget& widget : layout.widgets)
        if (!is_static(widget)) render_widget(layout, widget, values, now, cache, canvas, notes);
    return true;
}
