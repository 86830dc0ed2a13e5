// quorl-show's command line: sources, a sequence file or a stream, then one run.
#include "show_cli.h"

#include "message.h"
#include "pictures.h"
#include "prepare.h"
#include "report.h"
#include "run.h"
#include "sequence.h"
#include "sources.h"
#include "stop.h"
#include "stream.h"

#include <quorl.h>

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <new>

#include <CLI/CLI.hpp>

enum { status_failed = 1, status_usage = 2 };

static int usage(const std::string& text) {
    fprintf(stderr, "quorl-show: %s\n", printable(text).c_str());
    return status_usage;
}

static int failed(const std::string& text) {
    fprintf(stderr, "quorl-show: %s\n", printable(text).c_str());
    return status_failed;
}

static std::vector<std::string> attribute_names() {
    std::vector<std::string> names;
    for (int code = 0; quorl_attribute_name(code); ++code)
        names.push_back(quorl_attribute_name(code));
    return names;
}

// The turns a picture may take, in degrees, as the picture library lists them; signed, so that
// "-90" is refused as a turn that is not among them rather than as a number that is not one.
static std::vector<int> library_rotations() {
    std::vector<int> turns;
    for (int turn = 0; quorl_rotation(turn) >= 0; ++turn) turns.push_back(quorl_rotation(turn));
    return turns;
}

// A list for the help, `last` before its last name: "bars, grey, ramps or grid".
static std::string listed(const std::vector<std::string>& names, const char* last = ", ") {
    std::string text;
    for (size_t k = 0; k < names.size(); ++k)
        text += (k == 0 ? "" : k + 1 < names.size() ? ", " : last) + names[k];
    return text;
}

// The dither names with the default first, as the help has always listed them.
static std::vector<std::string> dither_choices(int first) {
    std::vector<std::string> names = {quorl_dither_name(first)};
    for (const std::string& name : library_names(quorl_dither_name))
        if (name != names[0]) names.push_back(name);
    return names;
}

// Reads and parses a sequence file; false with the message for a bad one.
static bool read_sequence(const std::string& path, std::vector<show_step>* steps,
                          std::string* error) {
    std::vector<uint8_t> text;
    if (!source_file_read(path, picture_max_file_bytes, &text, error)) return false;
    std::string why;
    std::string folder = std::filesystem::path(path).parent_path().string();
    if (sequence_parse(std::string(text.begin(), text.end()), folder, steps, &why)) return true;
    *error = path + ": " + why;
    return false;
}

// The command line as CLI11 leaves it, before its parts are checked against each other.
struct show_options {
    std::vector<std::string> sources;
    std::string sequence, interval = "0", attribute, log;
    std::string fit = quorl_fit_name(picture_library_defaults().fit);
    std::string dither = quorl_dither_name(picture_library_defaults().dither);
    std::string max_memory = memory_size_text(picture_library_defaults().max_memory);
    std::string loops = "1";
    bool loop_given = false; // --loop was on the command line, even as --loop 1
    unsigned device = 0, rotate = 0;
    bool forever = false, quiet = false, partial = false, no_orient = false, raw = false;
    bool list = false, first_frame = false;
};

// What a good command line asks for: a list of steps, or frames from standard input.
struct show_request {
    show_settings settings;
    picture_options pictures;
    std::vector<show_step> steps;
    std::string sequence;     // the file the steps come from, for messages
    std::string log;          // opened once the frames are ready
    unsigned long passes = 1; // 0: until stopped
    bool stream = false;
    bool attribute_only = false; // no source: --attribute alone
    bool list = false;           // --list
};

static void options_declare(CLI::App* app, show_options* o) {
    app->description("Shows patterns, colours, frames, pictures and animations on the quorl "
                     "display board: one source after another, a timed sequence from a file, or "
                     "raw frames from standard input (-).");
    app->name("quorl-show");
    app->set_version_flag("--version", std::string("quorl-show ") + quorl_version());
    // Paths from the root of the drive ("/photos/a.jpg") stay paths on Windows too.
    app->allow_windows_style_options(false);
    app->add_option(
        "SOURCE", o->sources,
        listed(library_names(quorl_pattern_name), " or ") +
            "; a colour (R,G,B, #RRGGBB, #RGB or a name: " + listed(colour_names()) +
            "); a raw frame of " + std::to_string(QUORL_FRAME_BYTES) +
            " bytes; a picture (PNG, JPEG, WebP, GIF, BMP, TGA, PNM; an animated GIF or WebP "
            "plays); or - for raw frames, or a picture, on standard input");
    app->add_option("--sequence", o->sequence,
                    "File of steps, one a line: SOURCE [SECONDS] [ATTRIBUTE]; # comments")
        ->type_name("FILE");
    app->add_option("--interval", o->interval,
                    "Seconds each source stays, from the start of its transfer")
        ->type_name("SECONDS")
        ->capture_default_str();
    app->add_option("--loop", o->loops,
                    "Show the list this many times, 1 to " + std::to_string(show_max_passes))
        ->type_name("N")
        ->capture_default_str();
    app->add_flag("--forever", o->forever, "Show the list again and again until interrupted");
    app->add_option("--attribute", o->attribute,
                    "Display attribute to set once the first frame is on the board; with no "
                    "SOURCE, set it alone")
        ->type_name("NAME")
        ->check(CLI::IsMember(attribute_names()));
    app->add_flag("--list", o->list,
                  "Print the boards that open, index and name, one a line; no source");
    app->add_option("--device", o->device,
                    "Board index, 0 to " + std::to_string(QUORL_MAX_BOARDS - 1))
        ->type_name("N")
        ->check(CLI::Range(0u, QUORL_MAX_BOARDS - 1u))
        ->capture_default_str();
    app->add_option("--log", o->log,
                    "Append a line per step: time (UTC), source, bytes sent, result")
        ->type_name("FILE");
    app->add_flag("--quiet", o->quiet, "Print nothing but errors");
    app->add_flag("--partial", o->partial, "Send a changed frame only up to its last changed byte");
    app->add_option("--fit", o->fit,
                    "Pictures: contain (whole, black bars), cover (fill, crop) or stretch")
        ->check(CLI::IsMember(library_names(quorl_fit_name)))
        ->capture_default_str();
    app->add_option("--rotate", o->rotate,
                    "Pictures: turn clockwise, in degrees, after their EXIF orientation")
        ->check(CLI::IsMember(library_rotations()))
        ->capture_default_str();
    app->add_flag("--no-orient", o->no_orient, "Pictures: ignore their EXIF orientation tag");
    app->add_flag("--first-frame", o->first_frame,
                  "Animated GIF and WebP: show the first frame alone, as a still picture");
    app->add_flag("--raw", o->raw,
                  "Files and standard input: raw frames of " + std::to_string(QUORL_FRAME_BYTES) +
                      " bytes, never a picture");
    app->add_option("--dither", o->dither,
                    "Pictures: fs (Floyd-Steinberg) or none (drop the low bits)")
        ->check(CLI::IsMember(dither_choices(picture_library_defaults().dither)))
        ->capture_default_str();
    app->add_option(
           "--max-memory", o->max_memory,
           "Pictures: the most memory one may take to decode, e.g. 512M or 2G; larger ones "
           "are refused from their header")
        ->type_name("SIZE")
        ->capture_default_str();
}

static bool refuse(std::string* error, const std::string& text) {
    *error = text;
    return false;
}

// The run the options ask for, with its steps read and classified (no file of theirs is read
// yet); false with the usage message.
static bool options_check(const show_options& o, show_request* r, std::string* error) {
    show_settings& settings = r->settings;
    if (!parse_seconds(o.interval, &settings.interval))
        return refuse(error, "--interval " + o.interval + ": give seconds, e.g. 2 or 0.5");
    unsigned long loops = 1;
    if (!parse_passes(o.loops, &loops))
        return refuse(error, "--loop " + o.loops + ": give a count from 1 to " +
                                 std::to_string(show_max_passes));
    if (o.forever && o.loop_given) return refuse(error, "--loop and --forever: give one of them");
    r->list = o.list;
    if (o.list && (!o.sources.empty() || !o.sequence.empty()))
        return refuse(error, "--list takes no SOURCE or --sequence");
    r->attribute_only = !o.list && o.sources.empty() && o.sequence.empty() && !o.attribute.empty();
    if (r->attribute_only && (o.loop_given || o.forever))
        return refuse(error, "--attribute alone sets the attribute once: no --loop or --forever");
    if (!o.list && !r->attribute_only && o.sequence.empty() == o.sources.empty())
        return refuse(error, o.sources.empty()
                                 ? "give a SOURCE, --sequence FILE or -, or --attribute NAME "
                                   "alone (see quorl-show --help)"
                                 : "give sources or --sequence, not both");
    for (const std::string& source : o.sources) r->stream |= source == "-";
    if (r->stream && (o.sources.size() > 1 || o.loop_given || o.forever))
        return refuse(error, "- reads frames from standard input alone: no other sources, "
                             "--loop or --forever");
    if (!o.attribute.empty()) settings.attribute = quorl_attribute_code(o.attribute.c_str());
    settings.device = o.device;
    settings.quiet = o.quiet;
    settings.partial = o.partial;
    // Both names are among those the checks of options_declare allow.
    quorl_picture_options& library = r->pictures.library;
    library.fit = quorl_fit_code(o.fit.c_str());
    library.dither = quorl_dither_code(o.dither.c_str());
    library.rotate = o.rotate;
    library.orient = !o.no_orient;
    r->pictures.raw = o.raw;
    r->pictures.first_frame = o.first_frame;
    if (!memory_size_parse(o.max_memory, &library.max_memory))
        return refuse(error, memory_size_refusal(o.max_memory));
    r->sequence = o.sequence;
    r->log = o.log;
    r->passes = o.forever ? 0 : loops;

    if (!o.sequence.empty()) return read_sequence(o.sequence, &r->steps, error);
    if (r->stream || r->list || r->attribute_only) return true;
    for (const std::string& source : o.sources) {
        source_kind kind;
        if (!source_classify(source, &kind, error)) return false;
        show_step step;
        step.source = source;
        r->steps.push_back(step);
    }
    return true;
}

// A picture on standard input, after its first bytes: read to its end within the budget and
// made into its frame, kept in *plan; false with the status to end with.
static bool stream_picture(std::vector<uint8_t> head, const picture_options& options,
                           source_plan* plan, int* status) {
    std::string note;
    uint64_t most = source_most_held(options, &note);
    bool stopped = false;
    std::string error;
    if (!stream_read_rest(0, most, note, &head, &stopped, &error)) {
        *status = stopped ? stop_status() : failed("-: " + error);
        return false;
    }
    if (source_plan_of_bytes("-", std::move(head), options, plan, &error)) return true;
    *status = failed(error);
    return false;
}

// The first frame of standard input, or a picture there (in *picture, unless --raw); false
// with the status to end with.
static bool stream_first(const picture_options& options, std::vector<uint8_t>* first,
                         source_plan* picture, int* status) {
    stream_binary_input();
    first->resize(QUORL_FRAME_BYTES);
    size_t got = 0;
    std::string error;
    switch (stream_read(0, first->data(), first->size(), &got, &error)) {
    case read_frame:
        if (options.raw || !picture_stream_signature(first->data(), first->size())) return true;
        return stream_picture(std::move(*first), options, picture, status);
    case read_end:
        *status = failed("-: no frame on standard input");
        return false;
    case read_short:
        first->resize(got);
        if (!options.raw && picture_signature(first->data(), got))
            return stream_picture(std::move(*first), options, picture, status);
        *status = failed("-: frame 1 ends after " + std::to_string(got) + " of " +
                         std::to_string(QUORL_FRAME_BYTES) + " bytes; not sent" +
                         (options.raw ? "" : " (nor is it a picture)"));
        return false;
    case read_failed:
        *status = failed("-: standard input cannot be read: " + error);
        return false;
    case read_stopped:
        break;
    }
    *status = stop_status();
    return false;
}

// The boards that open, one a line: 0 when there is one at least.
static int list_boards() {
    quorl_board_info boards[QUORL_MAX_BOARDS];
    size_t count = 0;
    int status = quorl_list_boards(boards, QUORL_MAX_BOARDS, &count);
    if (status != QUORL_OK) return failed("no board can be listed: " + board_failure(status));
    for (size_t k = 0; k < count && k < QUORL_MAX_BOARDS; ++k)
        printf("%u\t%s\n", boards[k].index, boards[k].name);
    if (fflush(stdout) != 0) return failed("the list cannot be written");
    return count ? 0 : failed("no board opens");
}

// Every source checked before the board is opened, then the one run.
static int request_run(show_request* r) {
    if (r->list) return list_boards();
    source_plans plans;
    std::string error;
    int status = 0;
    if (!sources_check(r->steps, r->pictures, r->sequence, r->passes, &plans, &error, &status))
        return status == status_usage ? usage(error) : failed(error);
    show_settings& settings = r->settings;
    if (!r->log.empty()) {
        settings.log = fopen(r->log.c_str(), "a");
        if (!settings.log) return failed(r->log + ": the log cannot be opened for appending");
        settings.log_name = r->log;
    }
    settings.progress = !settings.quiet && stderr_is_terminal();
    if (r->attribute_only) {
        status = show_attribute(settings);
        if (settings.log && fclose(settings.log) != 0 && status != status_failed)
            return failed(r->log + ": the log cannot be written: " + strerror(errno));
        return status;
    }

    stop_install();
    show_next next;
    std::vector<uint8_t> first;
    source_plan picture;
    // The first frame before the board is opened, so that an empty input leaves it alone.
    if (r->stream && !stream_first(r->pictures, &first, &picture, &status)) return status;
    if (picture.kept || picture.animated) {
        // A picture: shown as a list of one source read once.
        r->steps.push_back(show_step{"-"});
        plans["-"] = std::move(picture);
        r->stream = false;
    }
    if (r->stream) {
        next = stream_source(0, std::move(first));
    } else {
        step_frames frames = prepared_frames(r->steps, plans, r->pictures, r->sequence);
        // The first frame made while the board opens.
        frames.ahead(0, 0);
        next = list_source(r->steps, frames, r->passes);
    }
    status = show_run(settings, next);
    if (settings.log && fclose(settings.log) != 0 && status != status_failed)
        return failed(r->log + ": the log cannot be written: " + strerror(errno));
    return status;
}

int show_main(int argc, char** argv) {
    CLI::App app;
    show_options options;
    options_declare(&app, &options);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e); // --help, --version
        return usage(command_line_refusal("quorl-show", e.what()));
    }
    options.loop_given = app.count("--loop") != 0;
    try {
        show_request request;
        std::string error;
        if (!options_check(options, &request, &error)) return usage(error);
        return request_run(&request);
    } catch (const std::bad_alloc&) {
        // A run closes its board itself before this.
        return failed("not enough memory");
    }
}
