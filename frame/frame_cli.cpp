// quorl-frame's command line: four subcommands over the frame core.
#include "frame_cli.h"

#include "attributes.h"
#include "budget.h"
#include "commands.h"
#include "encode.h"
#include "files.h"
#include "frame_picture.h"
#include "message.h"
#include "options.h"
#include "panel.h"
#include "writers.h"

#include <stdio.h>

#include <CLI/CLI.hpp>

// Exit statuses: done, a command that failed, a command line that makes no sense.
enum { status_done = 0, status_failed = 1, status_usage = 2 };

// One line, whatever the text holds.
static void say_line(FILE* to, const std::string& text) {
    std::string line = message_readable(text) + "\n";
    fwrite(line.data(), 1, line.size(), to);
}

static int say_error(const std::string& text) {
    say_line(stderr, "quorl-frame: " + text);
    return status_failed;
}

// What the command line says, as CLI11 fills it in.
struct command_line {
    CLI::App app{"Turns pictures into raw frames for the quorl display board, and back."};
    CLI::App *encode = nullptr, *decode = nullptr, *pattern = nullptr, *info = nullptr;
    std::string input, output, size_text, fit, dither, attribute_name, pattern_name, format;
    std::string memory_text = budget_option_text(budget_default);
    unsigned rotate = 0;
    bool no_orient = false;
};

static void declare_options(command_line* c) {
    CLI::App& app = c->app;
    app.name("quorl-frame");
    app.set_version_flag("--version", std::string("quorl-frame ") + QUORL_VERSION);
    app.require_subcommand(1);
    // Paths from the root of the drive ("/photos/a.jpg") stay paths on Windows too.
    app.allow_windows_style_options(false);

    const encode_options defaults;
    // "800x600": the board's own panel.
    const std::string board_panel =
        std::to_string(defaults.panel.width) + "x" + std::to_string(defaults.panel.height);
    c->size_text = board_panel;
    c->fit = fit_names[defaults.fit];
    c->dither = dither_names[defaults.dither];
    c->rotate = defaults.rotate;
    c->attribute_name = attribute_names[0];
    auto size_option = [c, board_panel](CLI::App* command) {
        command
            ->add_option("--size", c->size_text,
                         "Panel size WxH, for panels other than " + board_panel)
            ->capture_default_str();
    };
    auto memory_option = [c](CLI::App* command) {
        command
            ->add_option("--max-memory", c->memory_text,
                         "The most memory one picture may take to decode, e.g. 512M or 2G; "
                         "larger ones are refused from their header")
            ->capture_default_str();
    };

    std::vector<unsigned> turns;
    for (unsigned degrees = 0; degrees < 360; ++degrees)
        if (rotation_valid(degrees)) turns.push_back(degrees);

    CLI::App* encode = c->encode = app.add_subcommand("encode", "Picture (JPEG, PNG, GIF, WebP, "
                                                                "BMP, TGA, PNM) to frame");
    encode->add_option("image", c->input, "Picture to read, - for standard input")->required();
    encode->add_option("frame", c->output, "Frame to write, - for standard output")->required();
    encode
        ->add_option("--fit", c->fit,
                     "contain: whole picture, black bars; cover: fill the panel, "
                     "crop; stretch: fill the panel, distort")
        ->check(CLI::IsMember(std::vector<std::string>(fit_names, fit_names + 3)))
        ->capture_default_str();
    encode
        ->add_option("--rotate", c->rotate,
                     "Turn the picture clockwise, in degrees, after its EXIF orientation")
        ->check(CLI::IsMember(turns))
        ->capture_default_str();
    encode->add_flag("--no-orient", c->no_orient, "Ignore the picture's EXIF orientation tag");
    encode
        ->add_option("--dither", c->dither,
                     "fs: Floyd-Steinberg error diffusion; none: drop the "
                     "low bits as quorl --fill does")
        // fs first, as the help has always listed them.
        ->check(CLI::IsMember(
            std::vector<std::string>{dither_names[dither_fs], dither_names[dither_none]}))
        ->capture_default_str();
    size_option(encode);
    memory_option(encode);

    CLI::App* decode = c->decode = app.add_subcommand(
        "decode", "Frame to picture (PNG, JPEG, WebP, BMP, PPM), as the board shows it");
    decode->add_option("frame", c->input, "Frame to read, - for standard input")->required();
    decode
        ->add_option("image", c->output,
                     "Picture to write, of the format its extension names (.png, .jpg, .jpeg, "
                     ".webp, .bmp, .ppm); - for standard output, PNG")
        ->required();
    decode
        ->add_option("--format", c->format,
                     "Write this format whatever the picture's name: JPEG at quality " +
                         std::to_string(jpeg_write_quality) + ", WebP lossless")
        ->check(CLI::IsMember(std::vector<std::string>(
            picture_format_names, picture_format_names + picture_format_count)));
    decode
        ->add_option("--attribute", c->attribute_name, "Display attribute to show the frame under")
        ->check(CLI::IsMember(
            std::vector<std::string>(attribute_names, attribute_names + attribute_count)))
        ->capture_default_str();
    size_option(decode);

    CLI::App* pattern = c->pattern =
        app.add_subcommand("pattern", "Test frame: bars, grey, ramps, grid or R,G,B");
    pattern->add_option("name", c->pattern_name, "bars, grey, ramps, grid, or a solid colour R,G,B")
        ->required();
    pattern->add_option("frame", c->output, "Frame to write, - for standard output")->required();
    size_option(pattern);

    CLI::App* info = c->info = app.add_subcommand("info", "Check that a file is a raw frame; of a "
                                                          "picture, say its format, size and "
                                                          "orientation");
    info->add_option("frame", c->input, "File to check, - for standard input")->required();
    size_option(info);
    memory_option(info);
}

// False, with the status to end with, when there is nothing to run: help, the version, or a
// command line CLI11 refuses.
static bool parse_command_line(command_line* c, int argc, char** argv, int* status) {
    // A misspelt subcommand would otherwise be reported as a missing one.
    const std::string first = argc > 1 ? argv[1] : "-";
    if (first[0] != '-' && first != "encode" && first != "decode" && first != "pattern" &&
        first != "info") {
        say_line(stderr, "quorl-frame: no subcommand " + first +
                             ": there are encode, decode, pattern and info");
        *status = status_usage;
        return false;
    }
    try {
        c->app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) { // --help
            *status = c->app.exit(e);
            return false;
        }
        say_line(stderr, "quorl-frame: " + command_line_refusal("quorl-frame", e.what()));
        *status = status_usage;
        return false;
    }
    return true;
}

// What CLI11 does not check itself.
static bool check_values(const command_line& c, panel_size* panel, uint64_t* budget) {
    if (!parse_panel(c.size_text, panel)) {
        const panel_size board;
        say_line(stderr, "quorl-frame: --size " + c.size_text + ": give width x height, e.g. " +
                             std::to_string(board.width) + "x" + std::to_string(board.height) +
                             ", each 1 to " + std::to_string(panel_max_side));
        return false;
    }
    if (!parse_budget(c.memory_text, budget)) {
        say_line(stderr, "quorl-frame: " + budget_refusal(c.memory_text));
        return false;
    }
    return true;
}

static int run_command(const command_line& c, panel_size panel, uint64_t budget) {
    std::string error;
    if (c.encode->parsed()) {
        encode_options options;
        options.panel = panel;
        // CLI11 has checked the names.
        parse_fit(c.fit, &options.fit);
        options.rotate = c.rotate;
        options.orient = !c.no_orient;
        parse_dither(c.dither, &options.dither);
        if (!command_encode(c.input, c.output, options, &error, budget)) return say_error(error);
    } else if (c.decode->parsed()) {
        unsigned code = 0;
        parse_attribute(c.attribute_name, &code);
        if (!command_decode(c.input, c.output, panel, code, c.format, &error))
            return say_error(error);
    } else if (c.pattern->parsed()) {
        if (!command_pattern(c.pattern_name, c.output, panel, &error)) return say_error(error);
    } else {
        std::vector<std::string> findings;
        bool looks_right = false;
        if (!command_info(c.input, panel, &findings, &looks_right, &error, budget))
            return say_error(error);
        for (const std::string& line : findings)
            say_line(stdout, file_input_name(c.input) + ": " + line);
        fflush(stdout);
        return looks_right ? status_done : status_failed;
    }
    return status_done;
}

int frame_main(int argc, char** argv) {
    command_line c;
    declare_options(&c);
    int status = status_done;
    if (!parse_command_line(&c, argc, argv, &status)) return status;
    panel_size panel;
    uint64_t budget = budget_default;
    if (!check_values(c, &panel, &budget)) return status_usage;
    return run_command(c, panel, budget);
}
