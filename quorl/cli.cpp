// The command line: dispatch, the texts, and the colour value of "--fill".
#include "main.h"

#include <stdio.h>
#include <string.h>

static const char usage_text[] =
    "Usage: quorl [--help] [--version] [--fill] [--download] [--set]\n";

static const char help_text[] =
    "\nUsage: quorl [--help] [--version] [--fill] [--download] [--set]\n\n\n"
    "1. fill: fill RGB color to screen.\n\t e.g. quorl --fill 128,25,22;\n\n"
    "2. download: download image to screen.\n\t e.g. quorl --download a.bin;\n\n"
    "3. set: set display attribute.\n\tparameter:\n\tNO_CHANGE,\n\tONLY_R,\n\tONLY_G,\n\tONLY_B,"
    "\n\tREVERSE,\n\tRGB2GRAY,\n\tNOT_DISPLAY;\n\te.g. quorl --set ONLY_B.\n";

static const char version_text[] =
    "\nQuorl, a console driver for 800x600 display boards on a CH341 USB parallel bridge.\n\n"
    "Version: 0.01 / 2009.6.28.\n\n"
    "By the quorl maintainers, maintainers@users.noreply.c-seed-8bf41d42.example.\n";

// A decimal number read as atoi reads it, reduced to its low 8 bits. Digits are folded in
// modulo 256 as they come, so any count of them is exact and nothing overflows.
static uint8_t parse_byte(const char* text) {
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    unsigned value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) value = (value * 10 + (*text - '0')) & 0xFF;
    return static_cast<uint8_t>(negative ? 0u - value : value);
}

bool parse_colour(const char* value, colour* out) {
    const char* first = strchr(value, ',');
    if (!first) return false;
    const char* second = strchr(first + 1, ',');
    if (!second) return false;
    out->red = parse_byte(value);
    out->green = parse_byte(first + 1);
    out->blue = parse_byte(second + 1);
    return true;
}

// A board command inside one connection; a device that does not open ends the run.
template <typename Command> static void connected(Command command) {
    if (init() != 0) return;
    command();
    close_app();
}

// The name is matched exactly against the `attribute` table, whose positions are the codes.
static void set_command(const char* value) {
    int code = attribute_code(value);
    if (code < 0) {
        fputs("parameter error!", stdout);
        return;
    }
    connected([code] { set_attrib(static_cast<uint8_t>(code)); });
}

int quorl_main(int argc, char** argv) {
    const char* command = argc > 1 ? argv[1] : nullptr;
    // Only the second argument is ever read; a missing one is never dereferenced.
    const char* value = argc > 2 ? argv[2] : nullptr;
    if (!command) {
        fputs(usage_text, stdout);
    } else if (strcmp(command, "--help") == 0) {
        fputs(help_text, stdout);
    } else if (strcmp(command, "--version") == 0) {
        fputs(version_text, stdout);
    } else if (strcmp(command, "--fill") == 0) {
        colour c;
        if (value && parse_colour(value, &c)) connected([c] { fill(c.red, c.green, c.blue); });
    } else if (strcmp(command, "--download") == 0) {
        connected([value] { download(value); });
    } else if (strcmp(command, "--set") == 0) {
        set_command(value);
    } else {
        fputs(usage_text, stdout);
    }
    fflush(stdout);
    return 0;
}
