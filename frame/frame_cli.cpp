// quorl-frame's command line: four subcommands over the frame core.
#include "frame_cli.h"

#include "commands.h"
#include "encode.h"
#include "format.h"
#include "options.h"
#include "panel.h"

#include <stdio.h>

#include <CLI.hpp>

// Exit statuses: done, a command that failed, a command line that makes no sense.
enum { status_done = 0, status_failed = 1, status_usage = 2 };

static int say_error(const std::string& text) {
    fprintf(stderr, "quorl-frame: %s\n", text.c_str());
    return status_failed;
}

int frame_main(int argc, char** argv) {
    CLI::App app{"Turns pictures into raw frames for the quorl display board, and back."};
    app.name("quorl-frame");
    app.set_version_flag("--version", QUORL_VERSION);
    app.require_subcommand(1);
    // Paths from the root of the drive ("/photos/a.jpg") stay paths on Windows too.
    app.allow_windows_style_options(false);

    const encode_options defaults;
    std::string input, output, size_text = "800x600", fit = fit_names[defaults.fit];
    std::string dither = dither_names[defaults.dither], attribute_name = attribute_names[0];
    std::string pattern;
    unsigned rotate = defaults.rotate;
    bool no_orient = false;
    auto size_option = [&](CLI::App* command) {
        command->add_option("--size", size_text, "Panel size WxH, for panels other than 800x600")
            ->capture_default_str();
    };

    std::vector<unsigned> turns;
    for (unsigned degrees = 0; degrees < 360; ++degrees)
        if (rotation_valid(degrees)) turns.push_back(degrees);

    CLI::App* encode = app.add_subcommand("encode", "Picture (JPEG, PNG, GIF, WebP, BMP, TGA, "
                                                    "PNM) to frame");
    encode->add_option("image", input, "Picture to read, - for standard input")->required();
    encode->add_option("frame", output, "Frame to write")->required();
    encode
        ->add_option("--fit", fit,
                     "contain: whole picture, black bars; cover: fill the panel, "
                     "crop; stretch: fill the panel, distort")
        ->check(CLI::IsMember(std::vector<std::string>(fit_names, fit_names + 3)))
        ->capture_default_str();
    encode
        ->add_option("--rotate", rotate,
                     "Turn the picture clockwise, in degrees, after its EXIF orientation")
        ->check(CLI::IsMember(turns))
        ->capture_default_str();
    encode->add_flag("--no-orient", no_orient, "Ignore the picture's EXIF orientation tag");
    encode
        ->add_option("--dither", dither,
                     "fs: Floyd-Steinberg error diffusion; none: drop the "
                     "low bits as quorl --fill does")
        // fs first, as the help has always listed them.
        ->check(CLI::IsMember(
            std::vector<std::string>{dither_names[dither_fs], dither_names[dither_none]}))
        ->capture_default_str();
    size_option(encode);

    CLI::App* decode = app.add_subcommand("decode", "Frame to PNG, as the board shows it");
    decode->add_option("frame", input, "Frame to read")->required();
    decode->add_option("image", output, "PNG picture to write")->required();
    decode->add_option("--attribute", attribute_name, "Display attribute to show the frame under")
        ->check(CLI::IsMember(
            std::vector<std::string>(attribute_names, attribute_names + attribute_count)))
        ->capture_default_str();
    size_option(decode);

    CLI::App* make = app.add_subcommand("pattern", "Test frame: bars, grey, ramps, grid or R,G,B");
    make->add_option("name", pattern, "bars, grey, ramps, grid, or a solid colour R,G,B")
        ->required();
    make->add_option("frame", output, "Frame to write")->required();
    size_option(make);

    CLI::App* info = app.add_subcommand("info", "Check that a file is a raw frame; of a picture, "
                                                "say its format, size and orientation");
    info->add_option("frame", input, "File to check")->required();
    size_option(info);

    // A misspelt subcommand would otherwise be reported as a missing one.
    const std::string first = argc > 1 ? argv[1] : "-";
    if (first[0] != '-' && first != "encode" && first != "decode" && first != "pattern" &&
        first != "info") {
        fprintf(stderr,
                "quorl-frame: no subcommand %s: there are encode, decode, pattern and info\n",
                first.c_str());
        return status_usage;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e); // --help
        std::string text = e.what();
        for (char& c : text)
            if (c == '\n') c = ' ';
        fprintf(stderr, "quorl-frame: %s (see quorl-frame --help)\n", text.c_str());
        return status_usage;
    }

    panel_size panel;
    if (!parse_panel(size_text, &panel)) {
        fprintf(stderr, "quorl-frame: --size %s: give width x height, e.g. 800x600, each 1 to %u\n",
                size_text.c_str(), panel_max_side);
        return status_usage;
    }
    std::string error;
    if (encode->parsed()) {
        encode_options options;
        options.panel = panel;
        // CLI11 has checked the names.
        parse_fit(fit, &options.fit);
        options.rotate = rotate;
        options.orient = !no_orient;
        parse_dither(dither, &options.dither);
        if (!command_encode(input, output, options, &error)) return say_error(error);
    } else if (decode->parsed()) {
        unsigned code = 0;
        parse_attribute(attribute_name, &code);
        if (!command_decode(input, output, panel, code, &error)) return say_error(error);
    } else if (make->parsed()) {
        if (!command_pattern(pattern, output, panel, &error)) return say_error(error);
    } else {
        std::vector<std::string> findings;
        bool looks_right = false;
        if (!command_info(input, panel, &findings, &looks_right, &error)) return say_error(error);
        for (const std::string& line : findings) printf("%s: %s\n", input.c_str(), line.c_str());
        fflush(stdout);
        return looks_right ? status_done : status_failed;
    }
    return status_done;
}
