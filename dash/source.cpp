/*
 * Turns one configured source (a command's output, a file's text or the system readings) into
 * named values. source_open checks a setup and compiles its patterns once; source_read then takes
 * a reading by the source's kind and keeps the result in s->last, which the next reading falls
 * back on when a file is unchanged or a command or file fails. Text goes through source_extract,
 * one value per field. A bad setup makes source_open return false, while a command or file that
 * cannot be read gives failed values with a reason.
 */
#include "source.h"

#include "source_file.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

// An unnamed field takes the source's own name: source "box" gives "box", and with a field "free"
// it gives "box.free".
static std::string field_value_name(const source_setup& setup, const source_field& field) {
    return field.name.empty() ? setup.name : setup.name + "." + field.name;
}

// A setup without fields acts as one default-made field, so there is at least one to walk.
// source_open and source_extract both come through here, which keeps the patterns in step with the
// fields.
static std::vector<source_field> fields_of(const source_setup& setup) {
    if (!setup.fields.empty()) return setup.fields;
    return {source_field{}};
}

std::vector<std::string> source_argv(const source_setup& setup) {
    // The whole line stays one argument, so that the shell does the splitting and expanding.
    if (setup.shell && setup.argv.size() == 1) return {"/bin/sh", "-c", setup.argv[0]};
    return setup.argv;
}

static bool check_setup(const source_setup& setup, std::string* error) {
    if (setup.kind == source_system) return true;
    if (setup.name.empty()) {
        *error = "a command or file source needs a name";
        return false;
    }
    // Written as a negation so that NaN is refused too: NaN > 0 is false, but so is NaN <= 0.
    if (!(setup.interval > 0)) {
        *error = "interval: a number of seconds above 0 was expected";
        return false;
    }
    if (setup.kind == source_command) {
        if (setup.argv.empty() || setup.argv[0].empty()) {
            *error = "command: the program to run was expected";
            return false;
        }
        if (setup.shell && setup.argv.size() != 1) {
            *error = "command: with shell, one line for /bin/sh -c was expected";
            return false;
        }
        // A grace of 0 passes, a timeout of 0 does not.
        if (!(setup.timeout > 0) || !(setup.grace >= 0)) {
            *error = "timeout: a number of seconds above 0 was expected";
            return false;
        }
    }
    if (setup.kind == source_file && setup.path.empty()) {
        *error = "path: the file to read was expected";
        return false;
    }
    return true;
}

// Checks a field's pattern before there is anything to read. The compiled regex is handed over
// only for a regex field and a non-null `compiled`; otherwise that pointer is left as it was.
bool source_field_check(const source_field& field, std::string* why,
                        std::unique_ptr<std::regex>* compiled) {
    if (field.kind == extract_regex) {
        std::unique_ptr<std::regex> pattern;
        try {
            pattern = std::make_unique<std::regex>(field.pattern, std::regex::ECMAScript);
        } catch (const std::regex_error& e) {
            *why = std::string("not a regular expression: ") + e.what();
            return false;
        }
        // mark_count leaves out group 0, the whole match: "(a)(b)" counts 2, so groups 0 to 2 pass
        // and 3 is refused. A negative group passes as well; from_regex then chooses one.
        if (field.group > static_cast<int>(pattern->mark_count())) {
            *why = "the regular expression has " + std::to_string(pattern->mark_count()) +
                   " groups, not " + std::to_string(field.group);
            return false;
        }
        if (compiled) *compiled = std::move(pattern);
    } else if (field.kind == extract_json) {
        // Built only because its constructor throws on bad syntax, such as "a/b" without the
        // leading slash. source_extract builds the pointer again outside any try and relies on
        // this check.
        try {
            nlohmann::json::json_pointer pointer(field.pattern);
        } catch (const nlohmann::json::exception&) {
            *why = "a JSON pointer (\"/a/0/b\") was expected, not '" + field.pattern + "'";
            return false;
        }
    }
    return true;
}

const std::vector<std::string>& source_system_groups() {
    static const std::vector<std::string> groups = {"cpu", "load", "memory", "swap",   "disk",
                                                    "net", "temp", "fan",    "uptime", "battery"};
    return groups;
}

bool source_system_group(const std::string& group) {
    const std::vector<std::string>& groups = source_system_groups();
    return std::find(groups.begin(), groups.end(), group) != groups.end();
}

bool source_open(const source_setup& setup, source* out, std::string* error) {
    if (!check_setup(setup, error)) return false;
    // Filled in a local and moved out at the end, so *out is untouched when a field is refused.
    source made;
    made.setup = setup;
    made.system.root = setup.root;
    made.system.space = setup.space;
    for (const source_field& field : fields_of(setup)) {
        std::unique_ptr<std::regex> pattern;
        std::string why;
        if (!source_field_check(field, &why, &pattern)) {
            *error = "field '" + field_value_name(setup, field) + "': " + why;
            return false;
        }
        // Pushed for fields without a regex too, as null, so that patterns[i] belongs to field i.
        made.patterns.push_back(std::move(pattern));
    }
    *out = std::move(made);
    return true;
}

// The line starting at `from`, without "\n" or "\r\n": "12\r\n34" gives "12" from 0 and "34" from
// 4. `from` must not lie beyond the text's end, or substr throws.
static std::string first_line(const std::string& text, size_t from = 0) {
    size_t end = text.find('\n', from);
    std::string line = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// Booleans become 1 or 0. Null, arrays and objects are kept as their JSON text.
static value from_json(const std::string& name, const nlohmann::json& found, double now) {
    if (found.is_number()) return value_number(name, found.get<double>(), now);
    if (found.is_boolean()) return value_number(name, found.get<bool>() ? 1 : 0, now);
    if (found.is_string()) return value_text(name, found.get<std::string>(), now);
    return value_text(name, found.dump(), now);
}

// libstdc++'s matcher recurses per character matched: "(x|y)*" over 8 KiB of a line takes
// the stack with it. A regex sees each line up to this.
constexpr size_t regex_line_limit = 2048;
// Nesting is parsed, and freed, by recursion too.
constexpr int json_depth_limit = 100;

static value from_regex(const std::string& name, const std::regex& pattern, int group,
                        const std::string& text, double now) {
    // A negative group means the first capture if there is one, else the whole match: "load
    // ([0-9]+)" gives group 1, "[0-9]+" group 0.
    if (group < 0) group = pattern.mark_count() > 0 ? 1 : 0;
    for (size_t from = 0; from < text.size();) {
        std::string line = first_line(text, from).substr(0, regex_line_limit);
        std::smatch match;
        try {
            // A group that took no part in the match does not count, as the second of "(a)|(b)" on
            // "a"; the search goes on with the next line.
            if (std::regex_search(line, match, pattern) && match[group].matched)
                return value_parsed(name, match[group].str(), now);
        } catch (const std::regex_error& e) {
            return value_missing(name, value_failed, std::string("regex: ") + e.what(), now);
        }
        size_t end = text.find('\n', from);
        if (end == std::string::npos) break;
        from = end + 1;
    }
    return value_missing(name, value_failed, "no line matches the regular expression", now);
}

// Runs before the parser, whose recursion is what the limit bounds. Brackets inside strings are
// not counted, and an escaped quote does not end a string. 100 open levels pass, the 101st does
// not.
static bool nested_too_deeply(const std::string& text) {
    int depth = 0;
    bool quoted = false, escaped = false;
    for (char c : text) {
        if (quoted) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '[' || c == '{') {
            if (++depth > json_depth_limit) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

std::vector<value> source_extract(const source& s, const std::string& text, double now) {
    std::vector<value> values;
    std::vector<source_field> fields = fields_of(s.setup);
    bool parsed = false;
    nlohmann::json document;
    std::string json_error;
    for (size_t i = 0; i < fields.size(); ++i) {
        const source_field& field = fields[i];
        std::string name = field_value_name(s.setup, field);
        if (field.kind == extract_first_line) {
            // Only a text of no bytes is "empty"; a lone newline goes on to value_parsed as an
            // empty line.
            if (text.empty())
                values.push_back(value_missing(name, value_failed, "empty", now));
            else
                values.push_back(value_parsed(name, first_line(text), now));
        } else if (field.kind == extract_regex) {
            values.push_back(from_regex(name, *s.patterns[i], field.group, text, now));
        } else {
            // Parsed at the first JSON field and shared by the later ones, the error included.
            if (!parsed) {
                parsed = true;
                if (nested_too_deeply(text)) {
                    json_error = "JSON nested too deeply";
                } else {
                    // With false the parser throws nothing and marks bad text as discarded.
                    document = nlohmann::json::parse(text, nullptr, false);
                    if (document.is_discarded()) json_error = "not JSON";
                }
            }
            if (!json_error.empty()) {
                values.push_back(value_missing(name, value_failed, json_error, now));
                continue;
            }
            nlohmann::json::json_pointer pointer(field.pattern);
            // Asked first because at() throws when the pointer leads nowhere.
            if (!document.contains(pointer))
                values.push_back(
                    value_missing(name, value_failed, "nothing at " + field.pattern, now));
            else
                values.push_back(from_json(name, document.at(pointer), now));
        }
    }
    return values;
}

// Every value of the source failed with one reason, each keeping what it last held so that a
// widget can still show it beside its marker.
static std::vector<value> all_failed(const source& s, const std::string& reason, double now) {
    std::vector<value> values;
    for (const source_field& field : fields_of(s.setup)) {
        value v = value_missing(field_value_name(s.setup, field), value_failed, reason, now);
        for (const value& last : s.last) {
            if (last.name != v.name || last.text.empty()) continue;
            // The copy brings the old read_at along with the text. source_read stores the result
            // as the new last, so the text survives repeated failures.
            v = last;
            v.state = value_failed;
            v.reason = reason;
        }
        values.push_back(v);
    }
    return values;
}

static std::vector<value> read_command(source* s, double now) {
    command_settings settings;
    settings.argv = source_argv(s->setup);
    settings.timeout = s->setup.timeout;
    settings.grace = s->setup.grace;
    settings.stop_fd = s->stop_fd;
    command_result result = command_run(settings);
    std::string failure = command_failure(result, settings.timeout);
    // Output of a failed command is not searched for values.
    if (!failure.empty()) return all_failed(*s, failure, now);
    return source_extract(*s, result.output, now);
}

static std::vector<value> read_file(source* s, double now) {
    file_identity seen;
    std::string text, error;
    if (!file_identify(s->setup.path, &seen, &error)) {
        // Forgotten so that the file is read again once it is back, even with the same size and
        // time; otherwise `same` would hold and hand out the failed values in s->last.
        s->file = file_identity{};
        return all_failed(*s, error, now);
    }
    // Unchanged since the last good reading: what it gave then, fresh as the file still says it.
    // proc and sys files say size 0 and keep their time whatever they hold: read every time; and
    // so is a file whose last reading came within a tick of its writing.
    bool same = s->file.known && !s->file.recent && seen.size > 0 &&
                seen.device == s->file.device && seen.inode == s->file.inode &&
                seen.size == s->file.size && seen.mtime_ns == s->file.mtime_ns;
    if (same) {
        std::vector<value> values = s->last;
        // A field that failed on this content stays failed with its old time, as the same content
        // would fail again.
        for (value& v : values)
            if (v.state == value_fresh) v.read_at = now;
        return values;
    }
    if (!file_read_text(s->setup.path, command_output_limit, &text, &error)) {
        s->file = file_identity{};
        return all_failed(*s, error, now);
    }
    // This identity was taken before the read, so a write in between shows up as a difference at
    // the next reading.
    s->file = seen;
    return source_extract(*s, text, now);
}

std::vector<value> source_read(source* s, double now) {
    std::vector<value> values;
    if (s->setup.kind == source_system)
        values = system_read(&s->system, now);
    else if (s->setup.kind == source_command)
        values = read_command(s, now);
    else
        values = read_file(s, now);
    // Stored only now, because read_file and all_failed still need the previous values.
    s->last = values;
    return values;
}
