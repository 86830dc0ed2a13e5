// quorl-show's command line: sources, a sequence file or a stream, then one run.
#include "show_cli.h"

#include "pictures.h"
#include "run.h"
#include "sequence.h"
#include "sources.h"
#include "stop.h"
#include "stream.h"

#include <quorl.h>

#include <stdio.h>

#include <filesystem>
#include <map>

#include <CLI.hpp>

enum { status_failed = 1, status_usage = 2 };

static int usage(const std::string& text) {
    fprintf(stderr, "quorl-show: %s\n", text.c_str());
    return status_usage;
}

static int failed(const std::string& text) {
    fprintf(stderr, "quorl-show: %s\n", text.c_str());
    return status_failed;
}

static std::vector<std::string> public_attribute_names() {
    std::vector<std::string> names;
    for (int code = 0; quorl_attribute_name(code); ++code)
        names.push_back(quorl_attribute_name(code));
    return names;
}

// The turns a picture may take, in degrees; signed, so that "-90" is refused as a turn that
// is not among them rather than as a number that is not one.
static std::vector<int> rotations() {
    std::vector<int> turns;
    for (unsigned degrees = 0; degrees < 360; ++degrees)
        if (rotation_valid(degrees)) turns.push_back(int(degrees));
    return turns;
}

// Reads and parses a sequence file; false with the message for a bad one.
static bool read_sequence(const std::string& path, std::vector<show_step>* steps,
                          std::string* error) {
    std::vector<uint8_t> text;
    if (!source_file_read(path, &text, error)) return false;
    std::string why;
    std::string folder = std::filesystem::path(path).parent_path().string();
    if (sequence_parse(std::string(text.begin(), text.end()), folder, steps, &why)) return true;
    *error = path + ": " + why;
    return false;
}

int show_main(int argc, char** argv) {
    CLI::App app{"Shows patterns, colours, frames and pictures on the quorl display board: one "
                 "source after another, a timed sequence from a file, or raw frames from "
                 "standard input (-)."};
    app.name("quorl-show");
    app.set_version_flag("--version", quorl_version());
    // Paths from the root of the drive ("/photos/a.jpg") stay paths on Windows too.
    app.allow_windows_style_options(false);

    std::vector<std::string> sources;
    std::string sequence, interval_text = "0", attribute_name, log_path;
    unsigned long loops = 1;
    unsigned device = 0;
    bool forever = false;
    show_settings settings;
    picture_options pictures;
    std::string fit = fit_names[pictures.fit], dither = dither_names[pictures.dither];
    app.add_option(
        "SOURCE", sources,
        "bars, grey, ramps or grid; a colour R,G,B; a raw frame of " +
            std::to_string(QUORL_FRAME_BYTES) +
            " bytes; a picture (PNG, JPEG, WebP, GIF, BMP, TGA, PNM); or - for raw frames "
            "on standard input");
    app.add_option("--sequence", sequence,
                   "File of steps, one a line: SOURCE [SECONDS] [ATTRIBUTE]; # comments")
        ->type_name("FILE");
    app.add_option("--interval", interval_text,
                   "Seconds each source stays, from the start of its transfer")
        ->type_name("SECONDS")
        ->capture_default_str();
    app.add_option("--loop", loops, "Show the list this many times")
        ->type_name("N")
        ->capture_default_str();
    app.add_flag("--forever", forever, "Show the list again and again until interrupted");
    app.add_option("--attribute", attribute_name,
                   "Display attribute to set once the first frame is on the board")
        ->type_name("NAME")
        ->check(CLI::IsMember(public_attribute_names()));
    app.add_option("--device", device, "Board index, 0 to 15")
        ->type_name("N")
        ->check(CLI::Range(0u, 15u))
        ->capture_default_str();
    app.add_option("--log", log_path,
                   "Append a line per step: time (UTC), source, bytes sent, result")
        ->type_name("FILE");
    app.add_flag("--quiet", settings.quiet, "Print nothing but errors");
    app.add_flag("--partial", settings.partial,
                 "Send a changed frame only up to its last changed byte");
    app.add_option("--fit", fit,
                   "Pictures: contain (whole, black bars), cover (fill, crop) or stretch")
        ->check(CLI::IsMember(std::vector<std::string>(fit_names, fit_names + 3)))
        ->capture_default_str();
    app.add_option("--rotate", pictures.rotate,
                   "Pictures: turn clockwise, in degrees, after their EXIF orientation")
        ->check(CLI::IsMember(rotations()))
        ->capture_default_str();
    bool no_orient = false;
    app.add_flag("--no-orient", no_orient, "Pictures: ignore their EXIF orientation tag");
    // The default first, as the help has always listed them.
    app.add_option("--dither", dither, "Pictures: fs (Floyd-Steinberg) or none (drop the low bits)")
        ->check(CLI::IsMember(
            std::vector<std::string>{dither_names[dither_fs], dither_names[dither_none]}))
        ->capture_default_str();
    try {
        app.parse(argc, argv);
        pictures.orient = !no_orient;
        // Both names are among those the checks above allow.
        parse_fit(fit, &pictures.fit);
        parse_dither(dither, &pictures.dither);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e); // --help, --version
        std::string text = e.what();
        for (char& c : text)
            if (c == '\n') c = ' ';
        return usage(text + " (see quorl-show --help)");
    }

    if (!parse_seconds(interval_text, &settings.interval))
        return usage("--interval " + interval_text + ": give seconds, e.g. 2 or 0.5");
    if (loops == 0) return usage("--loop: give 1 or more");
    if (forever && app.count("--loop")) return usage("--loop and --forever: give one of them");
    if (sequence.empty() == sources.empty())
        return usage(sources.empty() ? "give a SOURCE, --sequence FILE or - (see quorl-show --help)"
                                     : "give sources or --sequence, not both");
    bool stream = false;
    for (const std::string& source : sources) stream |= source == "-";
    if (stream && (sources.size() > 1 || app.count("--loop") || forever))
        return usage("- reads frames from standard input alone: no other sources, --loop or "
                     "--forever");
    if (!attribute_name.empty()) settings.attribute = quorl_attribute_code(attribute_name.c_str());
    settings.device = device;

    // Everything read and encoded before the board is opened.
    std::vector<show_step> steps;
    std::string error;
    if (!sequence.empty()) {
        if (!read_sequence(sequence, &steps, &error)) return usage(error);
    } else if (!stream) {
        for (const std::string& source : sources) {
            source_kind kind;
            if (!source_classify(source, &kind, &error)) return usage(error);
            show_step step;
            step.source = source;
            steps.push_back(step);
        }
    }
    std::map<std::string, std::vector<uint8_t>> frames;
    for (const show_step& step : steps) {
        if (frames.count(step.source)) continue;
        if (!source_load(step.source, pictures, &frames[step.source], &error)) {
            if (step.line) error = sequence + ": line " + std::to_string(step.line) + ": " + error;
            return failed(error);
        }
    }
    if (!log_path.empty()) {
        settings.log = fopen(log_path.c_str(), "a");
        if (!settings.log) return failed(log_path + ": the log cannot be opened for appending");
    }
    settings.progress = !settings.quiet && stderr_is_terminal();

    stop_install();
    show_next next;
    if (stream) {
        // The first frame before the board is opened, so that an empty input leaves it alone.
        stream_binary_input();
        std::vector<uint8_t> first(QUORL_FRAME_BYTES);
        size_t got = 0;
        switch (stream_read(0, first.data(), first.size(), &got, &error)) {
        case read_frame:
            break;
        case read_end:
            return failed("-: no frame on standard input");
        case read_short:
            return failed("-: frame 1 ends after " + std::to_string(got) + " of " +
                          std::to_string(first.size()) + " bytes; not sent");
        case read_failed:
            return failed("-: standard input cannot be read: " + error);
        case read_stopped:
            return stop_status();
        }
        next = stream_source(0, std::move(first));
    } else {
        next = list_source(steps, frames, forever ? 0 : loops);
    }
    int status = show_run(library_board(), settings, next);
    if (settings.log) fclose(settings.log);
    return status;
}
