// The layout reader: YAML through yaml-cpp, every field checked against what its type takes,
// every error kept with its place so that one pass reports them all.
#include "layout.h"

#include "format.h"

#include <quorl.h>
#include <quorl_picture.h>

#include <ctype.h>
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

#include <yaml-cpp/yaml.h>

namespace {
// Past this many errors the rest are dropped; a file that bad is not worth listing further.
constexpr size_t most_errors = 200;

// What the readers share, handed down by reference: a bad field is recorded in errors and reading
// goes on with the next. Both pointers are borrowed from layout_parse's caller.
struct reading {
    std::filesystem::path folder; // of the layout file
    std::vector<layout_error>* errors;
    dash_layout* layout;
};

using field_reader = std::function<void(const YAML::Node& value)>;
// One key a mapping may hold and what reads its value. The readers capture locals of the function
// that lists them by reference, so a list of fields must not outlive that function.
struct field {
    const char* name;
    field_reader read;
};
} // namespace

// The names must stand in the enum's order, since the type is the index. read_widget builds its
// list of accepted types from here, and a position found in that list is cast straight back to the
// enum.
const char* widget_type_name(dash_widget_type type) {
    static const char* const names[dash_widget_types] = {"text",  "clock", "bar",  "gauge",
                                                         "graph", "image", "rect", "line"};
    return names[static_cast<int>(type)];
}

// A rotation of 90 or 270 leaves 90 when divided by 180, which swaps the panel's sides; 0 and 180
// leave no remainder and keep them.
int view_width(const dash_layout& layout) {
    return static_cast<int>(layout.rotation % 180 ? panel_height : panel_width);
}
int view_height(const dash_layout& layout) {
    return static_cast<int>(layout.rotation % 180 ? panel_width : panel_height);
}

std::string layout_error_text(const std::string& file, const layout_error& error) {
    if (error.mark.line == 0) return file + ": " + error.message;
    return file + ":" + std::to_string(error.mark.line) + ":" + std::to_string(error.mark.column) +
           ": " + error.message;
}

static dash_mark mark_of(const YAML::Mark& mark) {
    if (mark.is_null() || mark.line < 0 || mark.column < 0) return {};
    return {static_cast<unsigned>(mark.line) + 1, static_cast<unsigned>(mark.column) + 1};
}

static dash_mark mark_of(const YAML::Node& node) { return mark_of(node.Mark()); }

// Records the error and returns; whether to give up the item or to read on is the caller's
// decision.
static void fail(reading& r, dash_mark mark, const std::string& message) {
    if (r.errors->size() < most_errors) r.errors->push_back({mark, message});
}

static void fail(reading& r, const YAML::Node& node, const std::string& message) {
    fail(r, mark_of(node), message);
}

// "a, b or c".
static std::string listed(const std::vector<std::string>& names) {
    // The last of several names gets " or " before it, so two give "a or b"; a single name stands
    // alone and an empty list gives an empty text.
    std::string text;
    for (size_t k = 0; k < names.size(); ++k)
        text += (k == 0 ? "" : k + 1 < names.size() ? ", " : " or ") + names[k];
    return text;
}

// The scalar's text, quoted for a message and kept short.
static std::string shown(const YAML::Node& node) {
    // A mapping or a list has no text of its own, so its kind is told instead, and a null node is
    // "nothing".
    if (!node.IsScalar())
        return node.IsMap() ? "a mapping" : node.IsSequence() ? "a list" : "nothing";
    std::string text = node.Scalar();
    // A value of 50 bytes shows its first 40 and then three dots, so that one long scalar cannot
    // fill the message.
    if (text.size() > 40) text = text.substr(0, 40) + "...";
    return "'" + text + "'";
}

// Where the readers of plain values start: a null, a list or a mapping is reported here and *text
// stays as it was, so the caller has only to return. The text comes as written, with no type put
// on it.
static bool scalar(reading& r, const YAML::Node& node, const std::string& what, std::string* text) {
    if (!node.IsScalar()) {
        fail(r, node, what + ": expected a value, found " + shown(node));
        return false;
    }
    *text = node.Scalar();
    return true;
}

// The whole text must be one decimal number. strtoll skips leading spaces and stops at the first
// character it cannot use, so the end pointer catches "12px", the search catches " 12" and errno
// catches a number too large for a long long. *value may be written even when the answer is false.
static bool whole_number(const std::string& text, long long* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    // strtoll sets errno on a range error but never clears it, so a value left by an earlier call
    // would be taken for its own.
    errno = 0;
    *value = strtoll(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0' && text.find_first_of(" \t") == std::string::npos;
}

// strtod takes more than a layout does: refusing x and p keeps hexadecimal out, and isfinite keeps
// out inf and nan. ".5" and "1e3" pass, while "1e999" fails through errno. *value may be written
// on failure too, so callers that must keep an old value pass a local.
static bool real_number(const std::string& text, double* value) {
    if (text.empty() || text.find_first_of(" \txXpP") != std::string::npos) return false;
    char* end = nullptr;
    errno = 0;
    *value = strtod(text.c_str(), &end);
    return errno == 0 && *end == '\0' && isfinite(*value);
}

// Both bounds are accepted, and *out is written only once the value has passed, so a default
// survives a refused one. The bounds must themselves fit an int, since the value is narrowed after
// the check.
static void read_int(reading& r, const YAML::Node& node, const std::string& what, long long low,
                     long long high, int* out) {
    std::string text;
    if (!scalar(r, node, what, &text)) return;
    long long value = 0;
    if (!whole_number(text, &value) || value < low || value > high) {
        fail(r, node,
             what + ": expected a whole number from " + std::to_string(low) + " to " +
                 std::to_string(high) + ", found " + shown(node));
        return;
    }
    *out = static_cast<int>(value);
}

// %g drops trailing zeros, so the limits in a message read 0.5 and 600, where std::to_string would
// give 0.500000 and 600.000000.
static std::string number_text(double value) {
    char text[32];
    snprintf(text, sizeof text, "%g", value);
    return text;
}

// The counterpart of read_int for fractions: both ends of the range are allowed, and *out keeps
// its default when the text is refused.
static void read_real(reading& r, const YAML::Node& node, const std::string& what, double low,
                      double high, double* out) {
    std::string text;
    if (!scalar(r, node, what, &text)) return;
    double value = 0;
    if (!real_number(text, &value) || value < low || value > high) {
        fail(r, node,
             what + ": expected a number from " + number_text(low) + " to " + number_text(high) +
                 ", found " + shown(node));
        return;
    }
    *out = value;
}

// For figures without limits: min, max and a threshold's `at`. real_number writes straight into
// *out, so after a failure the old value may be gone and only the recorded error tells.
static void read_number(reading& r, const YAML::Node& node, const std::string& what, double* out) {
    std::string text;
    if (!scalar(r, node, what, &text)) return;
    if (!real_number(text, out)) fail(r, node, what + ": expected a number, found " + shown(node));
}

// The text itself is compared, and in lower case only: "True" and "1" are refused like any other
// word outside these six.
static void read_bool(reading& r, const YAML::Node& node, const std::string& what, bool* out) {
    std::string text;
    if (!scalar(r, node, what, &text)) return;
    if (text == "true" || text == "yes" || text == "on")
        *out = true;
    else if (text == "false" || text == "no" || text == "off")
        *out = false;
    else
        fail(r, node, what + ": expected true or false, found " + shown(node));
}

// One of `names`, its position in *out.
template <typename T>
static void read_choice(reading& r, const YAML::Node& node, const std::string& what,
                        const std::vector<std::string>& names, T* out) {
    // The position found is cast to T, so a caller must give the names in the order of T's values.
    // With {"auto", "fixed"} the word "fixed" is at position 1, which makes fixed_scale true. A
    // refused word leaves *out alone.
    std::string text;
    if (!scalar(r, node, what, &text)) return;
    auto found = std::find(names.begin(), names.end(), text);
    if (found == names.end()) {
        fail(r, node, what + ": expected " + listed(names) + ", found " + shown(node));
        return;
    }
    *out = static_cast<T>(found - names.begin());
}

// The library is asked for one name after another until it gives null, so the list in the message
// follows the library without a count kept here.
static std::vector<std::string> colour_names() {
    std::vector<std::string> names;
    for (int k = 0; quorl_colour_name(k, nullptr); ++k)
        names.push_back(quorl_colour_name(k, nullptr));
    return names;
}

// quorl_colour_parse decides what a colour is and writes into the bytes of *out itself; the
// spellings in the message are for the reader of the error and play no part in the decision.
static void read_colour(reading& r, const YAML::Node& node, const std::string& what,
                        dash_rgb* out) {
    std::string text;
    if (!scalar(r, node, what, &text)) return;
    if (quorl_colour_parse(text.c_str(), out->data()) != QUORL_OK)
        fail(r, node,
             what + ": expected a colour (R,G,B, #RRGGBB, #RGB or " + listed(colour_names()) +
                 "), found " + shown(node));
}

static void read_optional_colour(reading& r, const YAML::Node& node, const std::string& what,
                                 std::optional<dash_rgb>* out) {
    // These two words empty the optional, which differs from leaving the field out: then this
    // reader is not called and the widget's default stays.
    if (node.IsScalar() && (node.Scalar() == "none" || node.Scalar() == "false")) {
        out->reset();
        return;
    }
    dash_rgb colour{};
    // read_colour returns nothing, so its success is told by the error count standing still.
    // Reading into a local keeps a refused colour out of *out.
    size_t before = r.errors->size();
    read_colour(r, node, what, &colour);
    if (r.errors->size() == before) *out = colour;
}

// In the library's own numbering: read_choice stores a name's position, and that position is the
// number quorl_fit_name was asked with.
static std::vector<std::string> fit_names() {
    std::vector<std::string> names;
    for (int k = 0; quorl_fit_name(k); ++k) names.push_back(quorl_fit_name(k));
    return names;
}

// A file the layout names: resolved against the layout's folder, and there.
static void read_path(reading& r, const YAML::Node& node, const std::string& what,
                      std::string* out) {
    std::string text;
    if (!scalar(r, node, what, &text)) return;
    if (text.empty()) {
        fail(r, node, what + ": expected a file's path");
        return;
    }
    std::filesystem::path path = std::filesystem::path(text);
    // Relative paths count from the layout file's folder and not from the working directory:
    // "pics/a.png" named in /etc/dash/main.yaml becomes /etc/dash/pics/a.png.
    if (path.is_relative()) path = r.folder / path;
    std::error_code error;
    // With an error_code the call does not throw: a path that cannot be examined counts as no
    // file, and so does a folder.
    if (!std::filesystem::is_regular_file(path, error)) {
        fail(r, node, what + ": no file " + path.string());
        return;
    }
    *out = path.string();
}

// A number with an optional unit, taken as seconds when there is none: "1.5s" gives 1500 ms and
// "90" gives 90000. *duration is written on success alone.
bool parse_duration(const std::string& text, dash_ms* duration) {
    static const struct {
        const char* suffix;
        double ms;
    } units[] = {{"ms", 1}, {"s", 1e3}, {"m", 60e3}, {"h", 3600e3}};
    double scale = 1e3;
    std::string number = text;
    // "ms" must be tried before "s", since "500ms" ends in both: taking off the "s" first would
    // leave "500m", which is no number. The first unit that fits ends the search.
    for (const auto& unit : units) {
        size_t length = strlen(unit.suffix);
        // The text must be longer than the unit. A bare "s" therefore matches nothing, goes whole
        // to real_number and is refused there.
        if (text.size() > length && text.compare(text.size() - length, length, unit.suffix) == 0) {
            number = text.substr(0, text.size() - length);
            scale = unit.ms;
            break;
        }
    }
    double value = 0;
    // The limit is a week, 7 * 86400000 = 604800000 ms: "168h" is exactly that and passes, "169h"
    // does not. It also keeps the later cast to long long far from overflowing.
    if (!real_number(number, &value) || value < 0 || value * scale > 7 * 86400e3) return false;
    double ms = value * scale;
    if (ms != floor(ms)) return false; // no part of a millisecond
    *duration = dash_ms(static_cast<long long>(ms));
    return true;
}

// The largest unit that divides the value evenly is used, hours before minutes: 7200000 gives
// "2h", 90000 gives "90s" as it is no whole number of minutes, 1500 gives "1.5s" and 250 gives
// "250ms".
std::string duration_text(dash_ms duration) {
    long long ms = duration.count();
    char text[32];
    // Zero divides evenly by everything, so it is kept out of the first two branches and comes out
    // as "0ms".
    if (ms != 0 && ms % 3600000 == 0)
        snprintf(text, sizeof text, "%lldh", ms / 3600000);
    else if (ms != 0 && ms % 60000 == 0)
        snprintf(text, sizeof text, "%lldm", ms / 60000);
    else if (ms >= 1000)
        snprintf(text, sizeof text, "%gs", static_cast<double>(ms) / 1e3);
    else
        snprintf(text, sizeof text, "%lldms", ms);
    return text;
}

// Zero is allowed for an alert's `for` alone; intervals and timeouts must be above it. *out keeps
// its default when the text is refused.
static void read_duration(reading& r, const YAML::Node& node, const std::string& what,
                          bool zero_allowed, dash_ms* out) {
    std::string text;
    if (!scalar(r, node, what, &text)) return;
    dash_ms value{0};
    if (!parse_duration(text, &value) || (!zero_allowed && value.count() == 0)) {
        fail(r, node,
             what + ": expected a duration" + (zero_allowed ? "" : " above zero") +
                 " in whole milliseconds up to a week, e.g. 500ms, 1s, 1.5s, 2m or 1h, found " +
                 shown(node));
        return;
    }
    *out = value;
}

// A source's key: dotted names of letters, digits, '_', '-' and '/' ("net.eth0.rx_bytes_per_s",
// "disk./home.used_percent": the system source names a mount by its path).
static bool good_key(const std::string& key) {
    // No piece between dots may be empty: ".percent", "cpu." and "cpu..percent" are refused, so
    // there is always a group's name before the first dot for unknown_value and feed_settings_for
    // to cut out.
    if (key.empty() || key.front() == '.' || key.back() == '.' || key.find("..") != key.npos)
        return false;
    return std::all_of(key.begin(), key.end(), [](char c) {
        // strchr finds the closing null of its set when asked for a null character, so that one is
        // ruled out first. The cast keeps bytes above 127 from reaching isalnum as negative
        // numbers, which it does not take.
        return isalnum(static_cast<unsigned char>(c)) || (c && strchr("._-/", c));
    });
}

// Each part is optional but their order is fixed: alignment, plus sign, zero, width, precision,
// type. ">6.1f" is used up as '>', width 6, precision 1 and 'f'; in "f6" the 6 is left over after
// the type and the answer is false. An empty format passes.
static bool good_format(const std::string& format) {
    size_t k = 0;
    auto next_is = [&](const char* set) {
        return k < format.size() && strchr(set, format[k]) != nullptr;
    };
    if (next_is("<>^")) ++k;
    if (next_is("+")) ++k;
    if (next_is("0")) ++k;
    // The test runs when a fourth digit is met, so a width of 999 passes and 1000 does not. A
    // leading zero was taken above as the fill and does not count here.
    for (int digits = 0; next_is("0123456789"); ++digits, ++k)
        if (digits == 3) return false;
    if (next_is(".")) {
        ++k;
        // A point needs one or two digits after it: ".0f" and ".12f" pass, ".f" and ".123f" do
        // not.
        if (!next_is("0123456789")) return false;
        for (int digits = 0; next_is("0123456789"); ++digits, ++k)
            if (digits == 2) return false;
    }
    if (next_is("dfegs%bt")) ++k;
    return k == format.size();
}

// One pass from left to right splits the text into literals and values. "CPU {cpu.percent:.0f}%"
// gives the literal "CPU ", the value cpu.percent with the format .0f, and the literal "%". When
// it fails, *parts holds only what was complete by then, and the places named in *why count from
// 1.
bool parse_template(const std::string& text, dash_template* parts, std::string* why) {
    parts->clear();
    std::string literal;
    // Literal text gathers over plain characters and doubled braces until a value or the end is
    // reached. An empty literal is not stored, so "{a}{b}" gives two parts and no more.
    auto flush = [&] {
        if (!literal.empty()) parts->push_back({literal, "", ""});
        literal.clear();
    };
    for (size_t k = 0; k < text.size(); ++k) {
        char c = text[k];
        // Doubled braces must be tested before a single one gets its meaning: "{{x}}" becomes the
        // literal "{x}", and the second of each pair is stepped over so that it does not open or
        // close anything.
        if ((c == '{' || c == '}') && k + 1 < text.size() && text[k + 1] == c) {
            literal += c;
            ++k;
            continue;
        }
        if (c == '}') {
            *why = "a '}' at " + std::to_string(k + 1) + " closes nothing (write }} for one)";
            return false;
        }
        if (c != '{') {
            literal += c;
            continue;
        }
        // The first '}' closes the value, since neither a name nor a format can hold one. "{a}}}"
        // is therefore the value a followed by a literal '}'.
        size_t close = text.find('}', k);
        if (close == std::string::npos) {
            *why = "the '{' at " + std::to_string(k + 1) + " is not closed (write {{ for one)";
            return false;
        }
        std::string inside = text.substr(k + 1, close - k - 1);
        size_t colon = inside.find(':');
        // Without a colon find gives npos, and substr then takes all of `inside` as the key. Only
        // the first colon counts; a second one would land in the format and be refused.
        std::string key = inside.substr(0, colon);
        std::string format = colon == std::string::npos ? "" : inside.substr(colon + 1);
        if (!good_key(key)) {
            *why = "'{" + inside + "}': expected a value's name, as in {cpu.percent}";
            return false;
        }
        if (!good_format(format)) {
            *why = "'{" + inside + "}': expected a format such as .0f, >6.1f, d or %";
            return false;
        }
        // The literal before the value has to be stored first, or the parts would come out in the
        // wrong order.
        flush();
        parts->push_back({"", key, format});
        // On the closing brace itself; the loop's own step then moves past it.
        k = close;
    }
    flush();
    return true;
}

static void read_template(reading& r, const YAML::Node& node, const std::string& what,
                          dash_template* out) {
    std::string text, why;
    if (!scalar(r, node, what, &text)) return;
    if (!parse_template(text, out, &why)) fail(r, node, what + ": " + why);
}

static void read_key(reading& r, const YAML::Node& node, const std::string& what,
                     std::string* out) {
    std::string text;
    if (!scalar(r, node, what, &text)) return;
    // A value may also be written as in a text, "{cpu.percent}", and loses its braces here. It has
    // to be quoted in the file, since bare braces are a YAML mapping and fail in scalar. A format
    // is not taken: good_key refuses the colon.
    if (text.size() > 2 && text.front() == '{' && text.back() == '}')
        text = text.substr(1, text.size() - 2);
    if (!good_key(text)) {
        fail(r, node, what + ": expected a value's name, as in cpu.percent, found " + shown(node));
        return;
    }
    *out = text;
}

// Walks a mapping: each key one of `fields`, read by its reader, none twice; false when `node`
// is not a mapping. The names present go into *present.
static bool read_fields(reading& r, const YAML::Node& node, const std::string& what,
                        const std::vector<field>& fields, std::set<std::string>* present) {
    if (!node.IsMap()) {
        fail(r, node, what + ": expected a mapping of fields, found " + shown(node));
        return false;
    }
    for (auto it = node.begin(); it != node.end(); ++it) {
        const YAML::Node key = it->first; // a copy: the iterator hands out a temporary
        if (!key.IsScalar()) {
            fail(r, key, what + ": expected a field's name, found " + shown(key));
            continue;
        }
        // Valid as long as `key` lives, being a reference into its text.
        const std::string& name = key.Scalar();
        auto known = std::find_if(fields.begin(), fields.end(),
                                  [&](const field& f) { return name == f.name; });
        // An unknown field is reported at its key with the accepted names in the order of
        // `fields`, and the walk goes on, so that several misspellings show up together.
        if (known == fields.end()) {
            std::vector<std::string> names;
            for (const field& f : fields) names.push_back(f.name);
            fail(r, key, what + ": unknown field '" + name + "'; known: " + listed(names));
            continue;
        }
        // The name counts as present before its value is judged, so a bad value is not reported as
        // missing as well. Of two equal keys the first stands and the second is not read.
        if (!present->insert(name).second) {
            fail(r, key, what + ": '" + name + "' given twice");
            continue;
        }
        const YAML::Node value = it->second;
        // A field with nothing after it: the value's place would be the next line's.
        if (value.IsNull())
            fail(r, key, what + " " + name + ": expected a value, found nothing");
        else
            known->read(value);
    }
    // True even when single fields failed: the caller then goes on to look for missing ones, and
    // both kinds of error are reported at once.
    return true;
}

// A missing field has no place of its own, so the error points at the mapping that should hold it.
// Call it after read_fields has filled `present`.
static void require(reading& r, const YAML::Node& node, const std::string& what,
                    const std::set<std::string>& present, const std::vector<const char*>& names) {
    for (const char* name : names)
        if (!present.count(name)) fail(r, node, what + ": '" + name + "' is missing");
}

// Must run before the widgets are read, as their edges are checked against the view that the
// rotation gives. read_document sees to that, whatever the order in the file.
static void read_board(reading& r, const YAML::Node& node) {
    dash_layout& layout = *r.layout;
    std::set<std::string> present;
    int index = 0, rotation = 0;
    read_fields(r, node, "board",
                {{"index",
                  [&](const YAML::Node& v) {
                      read_int(r, v, "board index", 0, QUORL_MAX_BOARDS - 1, &index);
                  }},
                 {"rotation",
                  [&](const YAML::Node& v) {
                      std::vector<std::string> turns;
                      // The list ends where quorl_rotation gives a negative number.
                      for (int t = 0; quorl_rotation(t) >= 0; ++t)
                          turns.push_back(std::to_string(quorl_rotation(t)));
                      read_choice(r, v, "board rotation", turns, &rotation);
                      // Until here `rotation` is a position in `turns`, and now it becomes
                      // degrees: the third name gives 2, and quorl_rotation(2) the angle that name
                      // was made from. A refused value leaves position 0, so the first rotation is
                      // taken.
                      rotation = quorl_rotation(rotation);
                  }}},
                &present);
    layout.board = static_cast<unsigned>(index);
    layout.rotation = static_cast<unsigned>(rotation);
}

// A bare colour is short for a mapping that holds nothing but `colour`. Fields left out keep the
// defaults of the layout, as each reader writes only its own member.
static void read_background(reading& r, const YAML::Node& node) {
    dash_background& background = r.layout->background;
    if (node.IsScalar()) {
        read_colour(r, node, "background", &background.colour);
        return;
    }
    std::set<std::string> present;
    read_fields(
        r, node, "background",
        {{"colour",
          [&](const YAML::Node& v) { read_colour(r, v, "background colour", &background.colour); }},
         {"picture",
          [&](const YAML::Node& v) { read_path(r, v, "background picture", &background.picture); }},
         {"fit",
          [&](const YAML::Node& v) {
              read_choice(r, v, "background fit", fit_names(), &background.fit);
          }}},
        &present);
}

// The keys are names of the layout's choosing, so the mapping is walked here and not by
// read_fields, and repeats have to be looked for by hand. What ends up in layout->fonts is what
// the texts and clocks may name.
static void read_fonts(reading& r, const YAML::Node& node) {
    if (!node.IsMap()) {
        fail(r, node, "fonts: expected a mapping of names to font files or fontconfig names");
        return;
    }
    std::vector<dash_font>& fonts = r.layout->fonts;
    for (auto it = node.begin(); it != node.end(); ++it) {
        std::string name, text;
        if (!scalar(r, it->first, "fonts", &name)) continue;
        // Tested before the new name is looked at: the list never passes the limit, and returning
        // leaves one error instead of one for each font beyond it.
        if (fonts.size() == layout_max_items) {
            fail(r, it->first, "fonts: more than " + std::to_string(layout_max_items));
            return;
        }
        if (std::any_of(fonts.begin(), fonts.end(),
                        [&](const dash_font& f) { return f.name == name; })) {
            fail(r, it->first, "fonts: '" + name + "' given twice");
            continue;
        }
        if (!scalar(r, it->second, "font " + name, &text)) continue;
        dash_font font;
        font.name = name;
        std::string extension = std::filesystem::path(text).extension().string();
        for (char& c : extension) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        // A slash, a backslash or a font file's extension makes the text a file, and all else is a
        // fontconfig name: "Arial.TTF" is a file through its lowered extension, "DejaVu Sans:bold"
        // is a name.
        bool file = text.find('/') != std::string::npos || text.find('\\') != std::string::npos ||
                    extension == ".ttf" || extension == ".otf" || extension == ".ttc";
        if (!file && text.empty()) {
            fail(r, it->second, "font " + name + ": expected a font file or a fontconfig name");
            continue;
        }
        if (file)
            read_path(r, it->second, "font " + name, &font.file);
        else
            font.fontconfig = text;
        // The font is kept even when read_path refused its file, so that the widgets naming it do
        // not add errors of their own about an unknown font.
        fonts.push_back(font);
    }
}

static void read_thresholds(reading& r, const YAML::Node& node, const std::string& what,
                            std::vector<dash_threshold>* out) {
    // Shared by bar and gauge, which pass their own name in `what` for the messages.
    if (!node.IsSequence()) {
        fail(r, node, what + ": expected a list of {at: NUMBER, colour: COLOUR}");
        return;
    }
    for (const YAML::Node& item : node) {
        if (out->size() == layout_max_items) {
            fail(r, item, what + ": more than " + std::to_string(layout_max_items));
            return;
        }
        dash_threshold threshold;
        std::set<std::string> present;
        if (!read_fields(
                r, item, what,
                {{"at",
                  [&](const YAML::Node& v) { read_number(r, v, what + " at", &threshold.at); }},
                 {"colour",
                  [&](const YAML::Node& v) {
                      read_colour(r, v, what + " colour", &threshold.colour);
                  }}},
                &present))
            continue;
        // Reached with an item whose fields were refused too, so a threshold with a bad colour and
        // no `at` gives both errors.
        require(r, item, what, present, {"at", "colour"});
        out->push_back(threshold);
    }
    // The list ends in rising order of `at` whatever the order in the file. The sort is stable, so
    // thresholds at the same figure stay as they were written.
    std::stable_sort(out->begin(), out->end(),
                     [](const dash_threshold& a, const dash_threshold& b) { return a.at < b.at; });
}

// The fields text and clock share.
static void style_fields(reading& r, const std::string& what, dash_text_style* style,
                         std::vector<field>* fields) {
    // The readers run after this function has returned, so they hold `what` as a copy. `r` and
    // `style` belong to the caller and must last until read_fields is done.
    fields->push_back(
        {"font", [&r, what, style](const YAML::Node& v) {
             if (!scalar(r, v, what + " font", &style->font)) return;
             const std::vector<dash_font>& fonts = r.layout->fonts;
             // The fonts were read before any widget, so a name not found now is nowhere in the
             // file, not merely further down.
             if (std::any_of(fonts.begin(), fonts.end(),
                             [&](const dash_font& f) { return f.name == style->font; }))
                 return;
             std::vector<std::string> names;
             for (const dash_font& f : fonts) names.push_back(f.name);
             fail(r, v,
                  what + " font: '" + style->font + "' is not among the fonts" +
                      (names.empty() ? " (the layout names none)" : "; known: " + listed(names)));
         }});
    // From 4 to 600, which lies inside the 1 to 1000 pixels font_open accepts.
    fields->push_back({"size", [&r, what, style](const YAML::Node& v) {
                           read_real(r, v, what + " size", 4, 600, &style->size);
                       }});
    fields->push_back({"colour", [&r, what, style](const YAML::Node& v) {
                           read_colour(r, v, what + " colour", &style->colour);
                       }});
    fields->push_back(
        {"align", [&r, what, style](const YAML::Node& v) {
             // "center" too, as it is so often written.
             if (v.IsScalar() && v.Scalar() == "center") {
                 style->align = dash_align::centre;
                 return;
             }
             read_choice(r, v, what + " align", {"left", "centre", "right"}, &style->align);
         }});
    fields->push_back({"ellipsis", [&r, what, style](const YAML::Node& v) {
                           read_bool(r, v, what + " ellipsis", &style->ellipsis);
                       }});
}

// The fields bar and gauge share, into a value, a range, colours and thresholds.
template <typename T>
static void scale_fields(reading& r, const std::string& what, T* widget,
                         std::vector<field>* fields) {
    // T is a bar, a gauge or a graph: the template asks only that they have members of these
    // names. The readers keep the pointer, so the object must neither move nor be replaced before
    // read_fields has run.
    fields->push_back({"value", [&r, what, widget](const YAML::Node& v) {
                           read_key(r, v, what + " value", &widget->value);
                       }});
    fields->push_back({"min", [&r, what, widget](const YAML::Node& v) {
                           read_number(r, v, what + " min", &widget->min);
                       }});
    fields->push_back({"max", [&r, what, widget](const YAML::Node& v) {
                           read_number(r, v, what + " max", &widget->max);
                       }});
    fields->push_back({"colour", [&r, what, widget](const YAML::Node& v) {
                           read_colour(r, v, what + " colour", &widget->colour);
                       }});
    fields->push_back({"background", [&r, what, widget](const YAML::Node& v) {
                           read_colour(r, v, what + " background", &widget->background);
                       }});
}

// Takes the address of the width alone, so that gauge, graph, rect and line can share it though
// they have little else in common.
static void line_width_field(reading& r, const std::string& what, double* width,
                             std::vector<field>* fields) {
    fields->push_back({"line_width", [&r, what, width](const YAML::Node& v) {
                           read_real(r, v, what + " line_width", 0.5, 100, width);
                       }});
}

// The clock's interval unless given: a second when its format shows seconds, else a minute.
static dash_ms clock_interval(const std::string& format) {
    // Looks at one directive after another: "%H:%M" holds only H and M and gives a minute, while
    // "%H:%M:%S" meets the S and gives a second.
    for (size_t k = 0; k + 1 < format.size(); ++k) {
        if (format[k] != '%') continue;
        // The character after the '%' is used up here, so "%%S" is not taken for seconds: its
        // second '%' belongs to the literal percent sign, and the S is plain text.
        char c = format[++k];
        // E and O are strftime's modifiers, as in %OS: the directive is the character after them.
        // A format that ends on a modifier has none, and the search stops.
        if (c == 'E' || c == 'O') {
            if (k + 1 >= format.size()) break;
            c = format[++k];
        }
        // The directives whose output holds seconds: S itself, T and r as whole times, s as
        // seconds since the epoch, and X and c, the locale's time and its date with time.
        if (strchr("STrsXc", c)) return dash_ms(1000);
    }
    return dash_ms(60000);
}

// The type is read first, because it decides which fields the mapping may hold; read_fields then
// walks them all. Checks that compare one field with another come after that walk, and the widget
// joins the layout only at the very end, when none of its parts has failed.
static void read_widget(reading& r, const YAML::Node& node, size_t index) {
    std::string what = "widget " + std::to_string(index + 1);
    if (!node.IsMap()) {
        fail(r, node, what + ": expected a mapping of fields, found " + shown(node));
        return;
    }
    // `node` is const, so asking for a key that is not there gives an undefined node and adds
    // nothing to the document.
    const YAML::Node type_node = node["type"];
    std::vector<std::string> types;
    for (int t = 0; t < dash_widget_types; ++t)
        types.push_back(widget_type_name(static_cast<dash_widget_type>(t)));
    if (!type_node) {
        fail(r, node, what + ": 'type' is missing; expected " + listed(types));
        return;
    }
    int type = -1;
    size_t before = r.errors->size();
    read_choice(r, type_node, what + " type", types, &type);
    if (r.errors->size() != before) return;

    dash_widget widget;
    widget.mark = mark_of(node);
    // The default name counts from 1 in the file's order: a bar in third place is "bar-3". A
    // `name` field replaces it later.
    widget.name = types[type] + "-" + std::to_string(index + 1);
    // Named in later messages once it has a name.
    if (node["name"] && node["name"].IsScalar() && !node["name"].Scalar().empty())
        what += " (" + node["name"].Scalar() + ")";
    else
        what += " (" + types[type] + ")";

    dash_area& area = widget.area;
    // Rects and lines show nothing that changes, so they get no `interval` field, and one written
    // for them is reported as unknown.
    bool changes = type != static_cast<int>(dash_widget_type::rect) &&
                   type != static_cast<int>(dash_widget_type::line);
    // `type` has been read already, but it must be listed or read_fields would call it unknown.
    // The readers use `what`, `area` and `widget` by reference, which works because the walk
    // happens inside this function.
    std::vector<field> fields = {
        {"type", [](const YAML::Node&) {}},
        {"name",
         [&](const YAML::Node& v) {
             if (scalar(r, v, what + " name", &widget.name) && widget.name.empty())
                 fail(r, v, what + " name: expected a name, found none");
         }},
        {"x", [&](const YAML::Node& v) { read_int(r, v, what + " x", 0, 10000, &area.x); }},
        {"y", [&](const YAML::Node& v) { read_int(r, v, what + " y", 0, 10000, &area.y); }},
        {"width",
         [&](const YAML::Node& v) { read_int(r, v, what + " width", 1, 10000, &area.width); }},
        {"height",
         [&](const YAML::Node& v) { read_int(r, v, what + " height", 1, 10000, &area.height); }},
    };
    // Empty until a good interval is read, so that a missing one can be told apart: its default
    // depends on the kind of widget and, for a clock, on a format that may stand further down.
    std::optional<dash_ms> interval;
    if (changes)
        fields.push_back({"interval", [&](const YAML::Node& v) {
                              dash_ms value{0};
                              size_t had = r.errors->size();
                              read_duration(r, v, what + " interval", false, &value);
                              if (r.errors->size() == had) interval = value;
                          }});
    // Needed by every type; some of the cases below add one more, without which the widget would
    // have nothing to show.
    std::vector<const char*> required = {"x", "y", "width", "height"};

    // Each case puts its own type into the variant first and takes references to it afterwards.
    // Another emplace later on would destroy that object while the readers still write to it.
    switch (static_cast<dash_widget_type>(type)) {
    case dash_widget_type::text: {
        dash_text& text = widget.fields.emplace<dash_text>();
        fields.push_back({"text", [&](const YAML::Node& v) {
                              read_template(r, v, what + " text", &text.text);
                          }});
        style_fields(r, what, &text.style, &fields);
        required.push_back("text");
        break;
    }
    case dash_widget_type::clock: {
        dash_clock& clock = widget.fields.emplace<dash_clock>();
        fields.push_back(
            {"format", [&](const YAML::Node& v) {
                 if (scalar(r, v, what + " format", &clock.format) && clock.format.empty())
                     fail(r, v, what + " format: expected a strftime format, e.g. %H:%M");
             }});
        fields.push_back({"timezone", [&](const YAML::Node& v) {
                              // Taken as written: whether such a time zone exists is not checked
                              // here.
                              scalar(r, v, what + " timezone", &clock.time_zone);
                          }});
        style_fields(r, what, &clock.style, &fields);
        break;
    }
    case dash_widget_type::bar: {
        dash_bar& bar = widget.fields.emplace<dash_bar>();
        scale_fields(r, what, &bar, &fields);
        fields.push_back({"orientation", [&](const YAML::Node& v) {
                              // Position 0, "horizontal", gives false and position 1, "vertical",
                              // gives true.
                              read_choice(r, v, what + " orientation", {"horizontal", "vertical"},
                                          &bar.vertical);
                          }});
        fields.push_back({"thresholds", [&](const YAML::Node& v) {
                              read_thresholds(r, v, what + " thresholds", &bar.thresholds);
                          }});
        required.push_back("value");
        break;
    }
    case dash_widget_type::gauge: {
        dash_gauge& gauge = widget.fields.emplace<dash_gauge>();
        scale_fields(r, what, &gauge, &fields);
        fields.push_back({"thresholds", [&](const YAML::Node& v) {
                              read_thresholds(r, v, what + " thresholds", &gauge.thresholds);
                          }});
        line_width_field(r, what, &gauge.line_width, &fields);
        required.push_back("value");
        break;
    }
    case dash_widget_type::graph: {
        dash_graph& graph = widget.fields.emplace<dash_graph>();
        scale_fields(r, what, &graph, &fields);
        fields.push_back({"style", [&](const YAML::Node& v) {
                              read_choice(r, v, what + " style", {"line", "area"}, &graph.area);
                          }});
        fields.push_back({"points", [&](const YAML::Node& v) {
                              // read_int needs an int to write to, hence the detour. The range
                              // starts at 2, the fewest points a line can join. feed_settings_for
                              // takes the widget's width for a graph whose points are 0.
                              int points = 0;
                              read_int(r, v, what + " points", 2, 10000, &points);
                              graph.points = static_cast<unsigned>(points);
                          }});
        fields.push_back(
            {"scale", [&](const YAML::Node& v) {
                 read_choice(r, v, what + " scale", {"auto", "fixed"}, &graph.fixed_scale);
             }});
        line_width_field(r, what, &graph.line_width, &fields);
        required.push_back("value");
        break;
    }
    case dash_widget_type::image: {
        dash_image& image = widget.fields.emplace<dash_image>();
        fields.push_back(
            {"path", [&](const YAML::Node& v) { read_path(r, v, what + " path", &image.path); }});
        fields.push_back({"fit", [&](const YAML::Node& v) {
                              read_choice(r, v, what + " fit", fit_names(), &image.fit);
                          }});
        required.push_back("path");
        break;
    }
    case dash_widget_type::rect: {
        dash_rect& rect = widget.fields.emplace<dash_rect>();
        fields.push_back({"colour", [&](const YAML::Node& v) {
                              // fill and border are optionals, so either can be turned off with
                              // "none".
                              read_optional_colour(r, v, what + " colour", &rect.fill);
                          }});
        fields.push_back({"border", [&](const YAML::Node& v) {
                              read_optional_colour(r, v, what + " border", &rect.border);
                          }});
        line_width_field(r, what, &rect.line_width, &fields);
        break;
    }
    case dash_widget_type::line: {
        dash_line& line = widget.fields.emplace<dash_line>();
        fields.push_back({"colour", [&](const YAML::Node& v) {
                              read_colour(r, v, what + " colour", &line.colour);
                          }});
        fields.push_back({"direction", [&](const YAML::Node& v) {
                              // The names must keep dash_direction's order, as the position is
                              // cast to it.
                              read_choice(r, v, what + " direction",
                                          {"horizontal", "vertical", "down", "up"},
                                          &line.direction);
                          }});
        line_width_field(r, what, &line.line_width, &fields);
        break;
    }
    }

    std::set<std::string> present;
    size_t had = r.errors->size();
    read_fields(r, node, what, fields, &present);
    require(r, node, what, present, required);
    // The checks below compare fields with each other. After a refused field its default would
    // still be in place, and they would report faults that are not in the file.
    if (r.errors->size() != had) return;

    // A clock without an interval gets it from its format, now that the format is final, and the
    // other changing widgets get a second.
    if (auto* clock = std::get_if<dash_clock>(&widget.fields))
        widget.interval = interval.value_or(clock_interval(clock->format));
    else if (changes)
        widget.interval = interval.value_or(dash_ms(1000));
    // Without a direction the longer side decides: an area 2 wide and 100 high gives a vertical
    // line, and a square one a horizontal line.
    if (auto* line = std::get_if<dash_line>(&widget.fields); line && !present.count("direction"))
        line->direction =
            area.height > area.width ? dash_direction::vertical : dash_direction::horizontal;
    auto* graph = std::get_if<dash_graph>(&widget.fields);
    // `present` is asked and not the values, since a default cannot be told from the same number
    // written out. An auto graph that gets past this has neither bound set, so its range need not
    // be checked below.
    if (graph && !graph->fixed_scale && (present.count("min") || present.count("max")))
        fail(r, node, what + ": min and max go with scale: fixed");
    // Defaults take part as well: giving only one of the two can put them in the wrong order.
    // Equal bounds are refused too, as they leave a range of no length.
    auto range_checked = [&](double min, double max) {
        if (min >= max) fail(r, node, what + ": min must be below max");
    };
    if (auto* bar = std::get_if<dash_bar>(&widget.fields)) range_checked(bar->min, bar->max);
    if (auto* gauge = std::get_if<dash_gauge>(&widget.fields))
        range_checked(gauge->min, gauge->max);
    if (graph && graph->fixed_scale) range_checked(graph->min, graph->max);

    int width = view_width(*r.layout), height = view_height(*r.layout);
    std::string view =
        "the view is " + std::to_string(width) + "x" + std::to_string(height) +
        (r.layout->rotation ? " turned " + std::to_string(r.layout->rotation) : std::string());
    // An area may end exactly on the edge: in a view 400 wide, x 300 with width 100 passes and x
    // 301 does not. Both numbers were held to 10000 on reading, so the sum cannot overflow.
    if (area.x + area.width > width)
        fail(r, node,
             what + ": reaches x " + std::to_string(area.x + area.width) +
                 ", past the view's right edge (" + view + ")");
    if (area.y + area.height > height)
        fail(r, node,
             what + ": reaches y " + std::to_string(area.y + area.height) +
                 ", past the view's bottom edge (" + view + ")");
    // Default names take part: a widget called "bar-3" by hand clashes with an unnamed bar in
    // third place. Only widgets already accepted are compared, so of two with one name the later
    // is refused.
    for (const dash_widget& other : r.layout->widgets)
        if (other.name == widget.name)
            fail(r, node,
                 what + ": the name '" + widget.name + "' is taken by the widget at line " +
                     std::to_string(other.mark.line));
    // `had` dates from before the fields were read, so an error from any of the checks above keeps
    // the widget out.
    if (r.errors->size() == had) r.layout->widgets.push_back(std::move(widget));
}

static void read_widgets(reading& r, const YAML::Node& node) {
    if (!node.IsSequence()) {
        fail(r, node, "widgets: expected a list of widgets");
        return;
    }
    // Refused widgets are counted too, so "widget 3" in a message is the third in the file
    // whatever became of the first two, and the limit holds for the list as written.
    size_t index = 0;
    for (const YAML::Node& item : node) {
        if (index == layout_max_widgets) {
            fail(r, item, "widgets: more than " + std::to_string(layout_max_widgets));
            return;
        }
        read_widget(r, item, index++);
    }
}

// "{cpu.percent} > 90".
static bool parse_condition(const std::string& text, dash_alert* alert) {
    // Only blanks may stand before the '{', so the first '}' in the text, if there is one, must
    // lie behind it.
    size_t open = text.find_first_not_of(" \t");
    size_t close = text.find('}');
    if (open == std::string::npos || text[open] != '{' || close == std::string::npos) return false;
    std::string key = text.substr(open + 1, close - open - 1);
    if (!good_key(key)) return false;
    size_t at = text.find_first_not_of(" \t", close + 1);
    if (at == std::string::npos) return false;
    static const struct {
        const char* text;
        dash_compare compare;
    } operators[] = {{">=", dash_compare::at_least}, {"<=", dash_compare::at_most},
                     {"==", dash_compare::equal},    {"!=", dash_compare::not_equal},
                     {">", dash_compare::above},     {"<", dash_compare::below}};
    // Operators of two characters are tried before those of one: for ">= 90", taking '>' first
    // would leave "= 90" as the number.
    for (const auto& op : operators) {
        size_t length = strlen(op.text);
        if (text.compare(at, length, op.text) != 0) continue;
        std::string number = text.substr(at + length);
        // real_number refuses blanks, so they come off at both ends. If nothing else is left, the
        // first erase empties the text, the second has nothing to do as npos + 1 is 0, and the
        // empty text is refused.
        number.erase(0, number.find_first_not_of(" \t"));
        number.erase(number.find_last_not_of(" \t") + 1);
        // The key and the operator are stored only after the number has passed.
        if (!real_number(number, &alert->threshold)) return false;
        alert->key = key;
        alert->compare = op.compare;
        return true;
    }
    return false;
}

// For the message alone; whether a name is an attribute is decided by quorl_attribute_code.
static std::vector<std::string> attribute_names() {
    std::vector<std::string> names;
    for (int code = 0; quorl_attribute_name(code); ++code)
        names.push_back(quorl_attribute_name(code));
    return names;
}

static void read_alerts(reading& r, const YAML::Node& node) {
    if (!node.IsSequence()) {
        fail(r, node, "alerts: expected a list of {when, attribute, for}");
        return;
    }
    size_t index = 0;
    for (const YAML::Node& item : node) {
        // Counted up for each item, refused or not, so that the number matches the place in the
        // file.
        std::string what = "alert " + std::to_string(++index);
        if (r.layout->alerts.size() == layout_max_items) {
            fail(r, item, "alerts: more than " + std::to_string(layout_max_items));
            return;
        }
        dash_alert alert;
        alert.mark = mark_of(item);
        std::set<std::string> present;
        // Taken before the fields are read, so that a refused field or a missing one keeps this
        // alert out while the rest of the list is still read.
        size_t had = r.errors->size();
        read_fields(
            r, item, what,
            {{"when",
              [&](const YAML::Node& v) {
                  std::string text;
                  // scalar has already reported a list or a mapping, so the condition's own
                  // message is left for a text that does not parse.
                  if (scalar(r, v, what + " when", &text) && !parse_condition(text, &alert))
                      fail(r, v,
                           what +
                               " when: expected \"{name} OP NUMBER\" with OP one "
                               "of >, >=, <, <=, ==, !=, found " +
                               shown(v));
              }},
             {"attribute",
              [&](const YAML::Node& v) {
                  std::string text;
                  if (!scalar(r, v, what + " attribute", &text)) return;
                  alert.attribute = quorl_attribute_code(text.c_str());
                  // A negative code is the library's answer to a name it does not know.
                  if (alert.attribute < 0)
                      fail(r, v,
                           what + " attribute: expected " + listed(attribute_names()) + ", found " +
                               shown(v));
              }},
             {"for",
              [&](const YAML::Node& v) { read_duration(r, v, what + " for", true, &alert.hold); }}},
            &present);
        require(r, item, what, present, {"when", "attribute"});
        if (r.errors->size() == had) r.layout->alerts.push_back(alert);
    }
}

// "HH:MM", 00:00 to 24:00, into minutes.
static bool parse_clock_time(const std::string& text, unsigned* minutes) {
    // Exactly five characters, so a leading zero is needed: "07:00" passes and "7:00" does not.
    // The length is tested first, before any single character is looked at.
    if (text.size() != 5 || text[2] != ':' || !isdigit(static_cast<unsigned char>(text[0])) ||
        !isdigit(static_cast<unsigned char>(text[1])) ||
        !isdigit(static_cast<unsigned char>(text[3])) ||
        !isdigit(static_cast<unsigned char>(text[4])))
        return false;
    // Only digits reach this point, so subtracting '0' gives their figures: "23:30" becomes 23 and
    // 30, and 23 * 60 + 30 = 1410 minutes.
    unsigned hours = (text[0] - '0') * 10u + (text[1] - '0');
    unsigned mins = (text[3] - '0') * 10u + (text[4] - '0');
    // Hour 24 is taken with no minutes only, as 1440, so that a window can run to the end of the
    // day; "24:01" is refused.
    if (mins > 59 || hours > 24 || (hours == 24 && mins)) return false;
    *minutes = hours * 60 + mins;
    return true;
}

static void read_blank(reading& r, const YAML::Node& node) {
    std::vector<YAML::Node> list;
    if (node.IsScalar()) {
        // A single scalar goes through the same loop as a list of one.
        list.push_back(node); // one window alone
    } else if (node.IsSequence()) {
        for (const YAML::Node& item : node) list.push_back(item);
    } else {
        fail(r, node, "blank: expected a list of windows, e.g. [\"23:00-07:00\"]");
        return;
    }
    for (const YAML::Node& item : list) {
        std::string text;
        if (!scalar(r, item, "blank", &text)) continue;
        if (r.layout->blank.size() == layout_max_items) {
            fail(r, item, "blank: more than " + std::to_string(layout_max_items));
            return;
        }
        // The first dash parts the two times; a second one would land in the end's text and fail
        // there.
        size_t dash = text.find('-');
        dash_blank_window window;
        // "23:00-07:00" gives 1380 and 420: a start later than the end is accepted. Equal times
        // are not, while "00:00-24:00" passes because 0 and 1440 differ. A missing dash is ruled
        // out first, before its position is used to cut the text.
        if (dash == std::string::npos || !parse_clock_time(text.substr(0, dash), &window.start) ||
            !parse_clock_time(text.substr(dash + 1), &window.end) || window.start == window.end) {
            fail(r, item,
                 "blank: expected a window HH:MM-HH:MM that ends when it does not start, e.g. "
                 "23:00-07:00, found " +
                     shown(item));
            continue;
        }
        r.layout->blank.push_back(window);
    }
}

// Three answers in one optional: false empties it, true stores 0, and a duration stores itself.
// parse_duration takes zero here, so "0s" ends up the same as true.
static void read_idle(reading& r, const YAML::Node& node) {
    if (node.IsScalar() &&
        (node.Scalar() == "false" || node.Scalar() == "no" || node.Scalar() == "off")) {
        r.layout->blank_when_idle.reset();
        return;
    }
    if (node.IsScalar() &&
        (node.Scalar() == "true" || node.Scalar() == "yes" || node.Scalar() == "on")) {
        r.layout->blank_when_idle = dash_ms(0);
        return;
    }
    std::string text;
    dash_ms after{0};
    if (!scalar(r, node, "blank_when_idle", &text)) return;
    if (!parse_duration(text, &after)) {
        fail(r, node,
             "blank_when_idle: expected true, false or a duration such as 10m, found " +
                 shown(node));
        return;
    }
    r.layout->blank_when_idle = after;
}

// [a-z0-9_-]+: a source's name or a field's.
static bool good_name(const std::string& name) {
    // No dot is allowed, because the first dot in a value's key parts the source from its field.
    // Capitals are refused as well, though good_key would take them.
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

// Sources keep their times in seconds as a double: "1500ms" becomes 1.5. *seconds keeps its
// default when the duration is refused.
static void read_seconds(reading& r, const YAML::Node& node, const std::string& what,
                         double* seconds) {
    dash_ms value{0};
    size_t had = r.errors->size();
    read_duration(r, node, what, false, &value);
    if (r.errors->size() == had) *seconds = static_cast<double>(value.count()) / 1e3;
}

// {json: POINTER}, {regex: PATTERN, group: N} or {first_line: true}.
static void read_extract(reading& r, const YAML::Node& node, const std::string& what,
                         source_field* field) {
    // The node that held the pattern, so that a fault in the pattern itself is reported there and
    // not at the whole mapping.
    YAML::Node way;
    std::set<std::string> present;
    size_t had = r.errors->size();
    // Makes the reader for json and for regex, which differ only in kind and name. It is called
    // after this lambda has returned, so kind and name are copied into it.
    auto pattern = [&](extract_kind kind, const char* name) {
        return [&r, &way, field, what, kind, name](const YAML::Node& v) {
            if (!scalar(r, v, what + " " + name, &field->pattern)) return;
            field->kind = kind;
            // reset makes `way` stand for another node. With json and regex both given, a plain
            // assignment would change the first node in the document instead.
            way.reset(v);
        };
    };
    if (!read_fields(
            r, node, what,
            {{"json", pattern(extract_json, "json")},
             {"regex", pattern(extract_regex, "regex")},
             {"group",
              [&](const YAML::Node& v) { read_int(r, v, what + " group", 0, 99, &field->group); }},
             {"first_line",
              [&](const YAML::Node& v) {
                  bool first = false;
                  read_bool(r, v, what + " first_line", &first);
                  // false would name no way to read the field, so it is an error. The count is
                  // compared so that a value that is no boolean is not reported a second time.
                  if (!first && r.errors->size() == had)
                      fail(r, v, what + " first_line: expected true, or another way");
              }}},
            &present))
        return;
    // Each count is 0 or 1, so exactly one way must be there: json with regex makes 2, and a lone
    // group makes 0.
    size_t ways = present.count("json") + present.count("regex") + present.count("first_line");
    if (ways != 1) {
        fail(r, node, what + ": expected one of json, regex or first_line");
        return;
    }
    if (present.count("group") && !present.count("regex")) {
        fail(r, node, what + ": group goes with regex");
        return;
    }
    std::string why;
    // The pattern is tried now, so that a broken one becomes an error with a place in the file. It
    // is left alone when an earlier error may have left the field half filled.
    if (r.errors->size() == had && !source_field_check(*field, &why))
        fail(r, way, what + (field->kind == extract_json ? " json: " : " regex: ") + why);
}

static void read_source_fields(reading& r, const YAML::Node& node, const std::string& what,
                               std::vector<source_field>* fields) {
    if (!node.IsMap()) {
        fail(r, node,
             what + " fields: expected a mapping of names to {json: POINTER}, {regex: PATTERN} "
                    "or {first_line: true}");
        return;
    }
    for (auto it = node.begin(); it != node.end(); ++it) {
        // Both are copies, which are cheap as a node is a handle: the iterator hands out
        // temporaries.
        const YAML::Node key = it->first, item = it->second;
        std::string name;
        if (!scalar(r, key, what + " fields", &name)) continue;
        // Counts the fields accepted so far, and returning stops the walk, so one error stands for
        // all that lie beyond the limit.
        if (fields->size() == layout_max_items) {
            fail(r, key, what + " fields: more than " + std::to_string(layout_max_items));
            return;
        }
        if (!good_name(name)) {
            fail(r, key,
                 what + " fields: expected a name of a-z, 0-9, '_' and '-', found " + shown(key));
            continue;
        }
        if (std::any_of(fields->begin(), fields->end(),
                        [&](const source_field& f) { return f.name == name; })) {
            fail(r, key, what + " fields: '" + name + "' given twice");
            continue;
        }
        source_field field;
        field.name = name;
        size_t had = r.errors->size();
        read_extract(r, item, what + " field " + name, &field);
        // Only a field without errors joins the list, so the search for repeats above compares
        // with good fields alone.
        if (r.errors->size() == had) fields->push_back(field);
    }
}

// [program, arguments...], or one line for the shell.
static void read_command(reading& r, const YAML::Node& node, const std::string& what,
                         source_setup* setup, bool* one_line) {
    *one_line = node.IsScalar();
    // One line becomes the only element of argv. Whether `shell` goes with it cannot be told here,
    // as that field may come later, so the form is passed on in *one_line for read_source to
    // judge.
    if (node.IsScalar()) {
        setup->argv = {node.Scalar()};
    } else if (node.IsSequence()) {
        for (const YAML::Node& item : node) {
            std::string arg;
            if (!scalar(r, item, what + " command", &arg)) return;
            // The program itself counts towards the limit, being the first element.
            if (setup->argv.size() == layout_max_items) {
                fail(r, item,
                     what + " command: more than " + std::to_string(layout_max_items) +
                         " arguments");
                return;
            }
            setup->argv.push_back(arg);
        }
    } else {
        fail(r, node,
             what + " command: expected a list of the program and its arguments, found " +
                 shown(node));
        return;
    }
    // An empty list, an empty line and a list that starts with an empty text all end here; the
    // size is tested first because argv[0] needs an element.
    if (setup->argv.empty() || setup->argv[0].empty())
        fail(r, node, what + " command: expected the program to run, found none");
}

// Relies on a new dash_layout holding the system's source at position 0. The other sources are
// appended behind it, so the entry changes that one in place, and its interval is the only field
// it may give.
static void read_system_entry(reading& r, const YAML::Node& key, const YAML::Node& node) {
    dash_source& system = r.layout->sources[0];
    system.mark = mark_of(key);
    std::set<std::string> present;
    read_fields(r, node, "source system",
                {{"interval",
                  [&](const YAML::Node& v) {
                      read_seconds(r, v, "source system interval", &system.setup.interval);
                  }}},
                &present);
}

static void read_source(reading& r, const YAML::Node& key, const YAML::Node& node,
                        const std::string& name) {
    const std::string what = "source " + name;
    if (!node.IsMap()) {
        // A null value has no useful place of its own, so the key is pointed at instead.
        fail(r, node.IsNull() ? key : node,
             what + ": expected a mapping with a command or a file, found " + shown(node));
        return;
    }
    bool command = static_cast<bool>(node["command"]), file = static_cast<bool>(node["file"]);
    // Equal flags mean both or neither, and either flag then tells which message to give. This
    // comes before any field is read because the kind decides which fields are allowed and which
    // interval is the default.
    if (command == file) {
        fail(r, key,
             what + (command ? ": takes a command or a file, not both"
                             : ": expected a command or a file to read"));
        return;
    }
    dash_source source;
    source.mark = mark_of(key);
    source_setup& setup = source.setup;
    setup.kind = command ? source_command : source_file;
    setup.name = name;
    setup.interval = command ? dash_command_interval : dash_source_interval;
    bool one_line = false;
    size_t had = r.errors->size();
    std::vector<field> fields = {{"interval", [&](const YAML::Node& v) {
                                      read_seconds(r, v, what + " interval", &setup.interval);
                                  }}};
    if (command) {
        // Put in front, so that `command` and `shell` lead the list of known fields in a message
        // about an unknown one.
        fields.insert(
            fields.begin(),
            {{"command", [&](const YAML::Node& v) { read_command(r, v, what, &setup, &one_line); }},
             {"shell",
              [&](const YAML::Node& v) { read_bool(r, v, what + " shell", &setup.shell); }}});
        fields.push_back({"timeout", [&](const YAML::Node& v) {
                              read_seconds(r, v, what + " timeout", &setup.timeout);
                          }});
    } else {
        fields.insert(fields.begin(), {"file", [&](const YAML::Node& v) {
                                           std::string path;
                                           if (!scalar(r, v, what + " file", &path)) return;
                                           if (path.empty())
                                               fail(r, v, what + " file: expected a file's path");
                                           // The path is only resolved, against the layout's
                                           // folder when relative. Unlike read_path, this does not
                                           // ask that the file exist, so a source can name one
                                           // that is written later.
                                           std::filesystem::path resolved(path);
                                           if (resolved.is_relative())
                                               resolved = r.folder / resolved;
                                           setup.path = resolved.string();
                                       }});
    }
    fields.push_back(
        {"fields", [&](const YAML::Node& v) { read_source_fields(r, v, what, &setup.fields); }});
    std::set<std::string> present;
    read_fields(r, node, what, fields, &present);
    if (r.errors->size() != had) return;
    // `command` and `shell` may stand in either order, so whether they agree can be checked only
    // after the walk: one line needs shell: true, and a list must go without it.
    const YAML::Node line = node["command"];
    if (command && one_line && !setup.shell)
        fail(r, line,
             what + " command: expected a list of the program and its arguments, e.g. "
                    "[weather-now, --city, Paris], or one line with shell: true");
    else if (command && !one_line && setup.shell)
        fail(r, line, what + " command: with shell: true, expected one line for /bin/sh -c");
    if (r.errors->size() == had) r.layout->sources.push_back(std::move(source));
}

static void read_sources(reading& r, const YAML::Node& node) {
    if (!node.IsMap()) {
        fail(r, node, "sources: expected a mapping of names to sources");
        return;
    }
    // Holds refused names too, so a repeat is reported even when the first of the two had errors.
    std::set<std::string> names;
    size_t count = 0;
    for (auto it = node.begin(); it != node.end(); ++it) {
        const YAML::Node key = it->first, item = it->second;
        std::string name;
        if (!scalar(r, key, "sources", &name)) continue;
        if (!names.insert(name).second) {
            fail(r, key, "sources: '" + name + "' given twice");
            continue;
        }
        // The system's entry only adjusts a source that is there already, so it does not count
        // towards the limit.
        if (name == "system") {
            read_system_entry(r, key, item);
            continue;
        }
        if (++count > layout_max_items) {
            fail(r, key, "sources: more than " + std::to_string(layout_max_items));
            return;
        }
        // A source may not take the name of one of the system's groups: its keys would have two
        // meanings, and unknown_value gives such a group to the system without looking at the
        // sources.
        if (!good_name(name))
            fail(r, key, "sources: expected a name of a-z, 0-9, '_' and '-', found " + shown(key));
        else if (source_system_group(name))
            fail(r, key,
                 "sources: '" + name + "' is the system's (its values are " + name +
                     ".*); expected another name");
        else
            read_source(r, key, item, name);
    }
}

static void read_document(reading& r, const YAML::Node& root) {
    if (!root.IsMap()) {
        // An empty file parses to a null node, which is reported at the file's first character.
        fail(r, root.IsNull() ? dash_mark{1, 1} : mark_of(root),
             "expected a layout: a mapping of board, background, fonts, sources, widgets, alerts, "
             "blank and blank_when_idle");
        return;
    }
    // Fonts first, so that widgets before them in the file can name them.
    const YAML::Node fonts = root["fonts"], board = root["board"];
    // Null entries are passed over here and reported by read_fields below.
    if (fonts && !fonts.IsNull()) read_fonts(r, fonts);
    if (board && !board.IsNull()) read_board(r, board);
    std::set<std::string> present;
    // `board` and `fonts` have been read, so their entries do nothing; they are listed so that
    // read_fields knows the names and can report a repeat or an empty value. The rest are read in
    // the file's order.
    read_fields(r, root, "layout",
                {{"board", [](const YAML::Node&) {}},
                 {"background", [&](const YAML::Node& v) { read_background(r, v); }},
                 {"fonts", [](const YAML::Node&) {}},
                 {"sources", [&](const YAML::Node& v) { read_sources(r, v); }},
                 {"widgets", [&](const YAML::Node& v) { read_widgets(r, v); }},
                 {"alerts", [&](const YAML::Node& v) { read_alerts(r, v); }},
                 {"blank", [&](const YAML::Node& v) { read_blank(r, v); }},
                 {"blank_when_idle", [&](const YAML::Node& v) { read_idle(r, v); }}},
                &present);
}

// Where a second document starts: a "---" line after content, or content after a "..." line
// (both markers stand at a line's start, so no scalar holds them), line and column from 1; none
// is {0, 0}. Told from the text because Debian's yaml-cpp 0.7 loops for ever in LoadAll on some
// broken streams (", x: -"; its issue 1040, fixed in 0.8), so only one document is ever parsed.
static dash_mark second_document(const std::string& text) {
    // `content` says that the first document has begun and `ended` that a "..." closed it. For the
    // lines "a: 1", "---", "b: 2" the first sets `content` and the second returns {2, 1}.
    bool content = false, ended = false;
    unsigned line = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        // A last line without a newline ends with the text; `at` then lands one past the size and
        // the loop is over.
        if (end == std::string::npos) end = text.size();
        std::string row = text.substr(at, end - at);
        ++line;
        at = end + 1;
        // With Windows line ends a marker would otherwise read "---" and a carriage return, and go
        // unnoticed.
        if (!row.empty() && row.back() == '\r') row.pop_back();
        auto marker = [&](const char* three) {
            // compare stops at the row's end, so a shorter row simply differs. After the three
            // characters only a blank or the end may follow: "---x" is ordinary content.
            return row.compare(0, 3, three) == 0 &&
                   (row.size() == 3 || row[3] == ' ' || row[3] == '\t');
        };
        size_t first = row.find_first_not_of(" \t");
        // Blank lines and comments neither begin the first document nor count as a second one
        // after "...".
        bool blank = first == std::string::npos || row[first] == '#';
        if (marker("---")) {
            if (content || ended) return {line, 1};
            content = true; // the first document's own start, which may hold content after it
        } else if (marker("...")) {
            // A "..." before any content closes nothing, and the one document may still follow it.
            ended = content;
        } else if (!blank) {
            if (ended) return {line, 1};
            content = true;
        }
    }
    return {0, 0};
}

// Ends in one of two states: true with the layout filled and no errors, or false with the layout
// at its defaults and at least one error. `file` is not opened: it gives the folder that relative
// paths count from.
bool layout_parse(const std::string& text, const std::string& file, dash_layout* layout,
                  std::vector<layout_error>* errors) {
    errors->clear();
    *layout = dash_layout();
    reading r{std::filesystem::path(file).parent_path(), errors, layout};
    // Comes before the text is scanned or parsed, so an oversized one costs no more than this
    // test.
    if (text.size() > layout_max_bytes) {
        fail(r, dash_mark{},
             "larger than a layout may be (" + std::to_string(layout_max_bytes) + " bytes)");
        return false;
    }
    // yaml-cpp reports broken YAML by throwing, and the handlers turn that into an entry in the
    // list. Their order matters: YAML::Exception and bad_alloc are std::exceptions too, and the
    // general handler would take them if it stood first.
    try {
        dash_mark second = second_document(text);
        if (second.line) {
            fail(r, second, "expected one layout, found a second document");
            return false;
        }
        read_document(r, YAML::Load(text));
    } catch (const YAML::Exception& e) {
        fail(r, mark_of(e.mark), "not YAML: " + e.msg);
    } catch (const std::bad_alloc&) {
        fail(r, dash_mark{}, "not enough memory to read it");
    } catch (const std::exception& e) {
        fail(r, dash_mark{}, std::string("cannot be read: ") + e.what());
    }
    std::stable_sort(errors->begin(), errors->end(),
                     [](const layout_error& a, const layout_error& b) {
                         return a.mark.line != b.mark.line ? a.mark.line < b.mark.line
                                                           : a.mark.column < b.mark.column;
                     });
    if (errors->empty()) return true;
    *layout = dash_layout();
    return false;
}

bool layout_read(const std::string& path, dash_layout* layout, std::vector<layout_error>* errors) {
    errors->clear();
    std::ifstream in(path, std::ios::binary);
    std::error_code error;
    // On Linux a folder can be opened like a file and fails only on reading, so it is asked about
    // separately to get the right message.
    if (!in || std::filesystem::is_directory(path, error)) {
        errors->push_back({{}, "cannot be opened"});
        return false;
    }
    std::string text;
    // One byte more than allowed is asked for. A larger file, however long, then fills the buffer
    // with layout_max_bytes + 1 bytes, and layout_parse refuses it by its size.
    text.resize(layout_max_bytes + 1);
    in.read(&text[0], static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer sets the eof and fail bits, which is the usual case, so only
    // bad() is taken for an error.
    if (in.bad()) {
        errors->push_back({{}, "cannot be read"});
        return false;
    }
    // Cut back to what was read, as the rest of the buffer is null characters.
    text.resize(static_cast<size_t>(in.gcount()));
    return layout_parse(text, path, layout, errors);
}

// What a key that no source gives lacks, or empty when a source gives it.
static std::string unknown_value(const dash_layout& layout, const std::string& key) {
    std::string group = key.substr(0, key.find('.'));
    if (source_system_group(group)) return ""; // the machine decides which of these it has
    // "weather.temp" gives the group weather and the field temp; a key without a dot, "weather",
    // gives an empty field.
    std::string field = key.size() > group.size() ? key.substr(group.size() + 1) : "";
    std::vector<std::string> names;
    const dash_source* found = nullptr;
    // Starts at 1 because position 0 is the system's source, whose groups were answered above. The
    // names are gathered in the same loop for the message.
    for (size_t k = 1; k < layout.sources.size(); ++k) {
        names.push_back(layout.sources[k].setup.name);
        if (names.back() == group) found = &layout.sources[k];
    }
    if (!found) {
        std::vector<std::string> groups;
        for (const std::string& g : source_system_groups()) groups.push_back(g + ".");
        return "names no source '" + group + "'; " +
               (names.empty() ? "the layout defines none"
                              : "the layout's sources: " + listed(names)) +
               "; the system's values start " + listed(groups);
    }
    const std::vector<source_field>& fields = found->setup.fields;
    // A source without fields has one value, under its own name: "weather" passes and
    // "weather.temp" does not. With fields it is the other way round, and only the names with a
    // field pass.
    if (fields.empty())
        return field.empty() ? ""
                             : "source '" + group + "' has no fields: its value is '" + group + "'";
    std::vector<std::string> known;
    for (const source_field& f : fields) known.push_back(f.name);
    if (std::find(known.begin(), known.end(), field) != known.end()) return "";
    if (field.empty()) {
        // Completed to whole keys, so that the message shows what can be written in the layout.
        for (std::string& name : known) name = group + "." + name;
        return "source '" + group + "' gives its fields' values: " + listed(known);
    }
    return "source '" + group + "' has no field '" + field + "'; known: " + listed(known);
}

// Every value a widget or an alert names, with its place and who names it.
static void
each_value(const dash_layout& layout,
           const std::function<void(const std::string&, dash_mark, const std::string&)>& visit) {
    for (size_t k = 0; k < layout.widgets.size(); ++k) {
        const dash_widget& widget = layout.widgets[k];
        std::string what = "widget " + std::to_string(k + 1) + " (" + widget.name + ")";
        // Parts without a key are literals. A value that stands twice in a text is visited twice.
        // A new kind of widget that shows a value needs a branch here, or layout_value_errors will
        // not check its key and feed_settings_for will not learn of it.
        if (auto* text = std::get_if<dash_text>(&widget.fields))
            for (const dash_template_part& part : text->text)
                if (!part.key.empty()) visit(part.key, widget.mark, what + " text");
        if (auto* bar = std::get_if<dash_bar>(&widget.fields))
            visit(bar->value, widget.mark, what + " value");
        if (auto* gauge = std::get_if<dash_gauge>(&widget.fields))
            visit(gauge->value, widget.mark, what + " value");
        if (auto* graph = std::get_if<dash_graph>(&widget.fields))
            visit(graph->value, widget.mark, what + " value");
    }
    for (size_t k = 0; k < layout.alerts.size(); ++k)
        visit(layout.alerts[k].key, layout.alerts[k].mark,
              "alert " + std::to_string(k + 1) + " when");
}

// A separate step for a layout already read: layout_parse does not call it, and a source may stand
// below the widgets that use it, so keys can be checked only once all sources are known. The place
// given is that of the whole widget or alert.
std::vector<layout_error> layout_value_errors(const dash_layout& layout) {
    std::vector<layout_error> errors;
    each_value(layout, [&](const std::string& key, dash_mark mark, const std::string& what) {
        std::string lacks = unknown_value(layout, key);
        if (!lacks.empty()) errors.push_back({mark, what + ": '" + key + "' " + lacks});
    });
    return errors;
}

// The set drops repeats and gives the names in sorted order. feed_settings_for looks through them
// to see whether the system's source is needed at all.
std::vector<std::string> layout_value_names(const dash_layout& layout) {
    std::set<std::string> names;
    each_value(layout,
               [&](const std::string& key, dash_mark, const std::string&) { names.insert(key); });
    return {names.begin(), names.end()};
}
