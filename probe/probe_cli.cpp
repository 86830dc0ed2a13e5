#include "probe_cli.h"

#include "binding.h"
#include "bus_compare.h"
#include "capture_read.h"
#include "device.h"
#include "format.h"
#include "host.h"
#include "judge.h"
#include "message.h"
#include "usbmon.h"

#include <stdio.h>

#include <CLI/CLI.hpp>
#include <filesystem>

enum { status_usage = 2 };

static check device_line(const usb_found& d) {
    id_meaning meaning = judge_id(d.vendor, d.product);
    check c;
    c.step = "usb";
    c.result = meaning.parallel ? verdict_ok : verdict_warn;
    c.detail = hex_word(d.vendor, 4) + ":" + hex_word(d.product, 4) + " (release " +
               release_text(d.release) + ") at " + d.where + ": " + meaning.mode;
    c.advice = meaning.advice;
    c.facts = {fact_text("vendor", hex_word(d.vendor, 4)),
               fact_text("product", hex_word(d.product, 4)),
               fact_text("release", release_text(d.release)), fact_text("where", d.where),
               fact_flag("parallel", meaning.parallel)};
    return c;
}

// The find check when there are devices of the chip's vendors but none the bridge would open
// at this index.
static check none_usable(const std::vector<usb_found>& found, size_t parallel, uint32_t index) {
    check c;
    c.step = "find";
    c.result = verdict_fail;
    if (parallel == 0) {
        id_meaning first = judge_id(found[0].vendor, found[0].product);
        c.detail = found.size() == 1
                       ? "no CH341 in parallel mode: the one device found is " + first.mode
                       : "no CH341 in parallel mode among the " + std::to_string(found.size()) +
                             " devices found";
        c.advice = first.advice;
    } else {
        c.detail = "--index " + std::to_string(index) + " asks for CH341 number " +
                   std::to_string(index + 1) + " in parallel mode, and there are " +
                   std::to_string(parallel);
        c.advice = "give an index from 0 to " + std::to_string(parallel - 1);
    }
    return c;
}

static check mode_check(const usb_found* device, bool after_writes) {
    std::string step = after_writes ? "mode again" : "mode";
    check c;
    c.step = step;
    c.result = verdict_skip;
    if (!device) {
        c.detail = "no USB device to read the mode register from";
        return c;
    }
    uint8_t value = 0;
    std::string why;
    switch (usb_read_mode_register(*device, &value, &why)) {
    case register_done:
        return judge_mode_register(step, value, after_writes);
    case register_stalled:
        c.detail = "not supported: the chip stalled the register read (C0 95)";
        break;
    case register_unsupported:
        c.detail = "not read: " + why;
        break;
    case register_failed:
        c.result = verdict_warn;
        c.detail = "the register read failed: " + why;
        break;
    }
    return c;
}

static check library_check(const bridge_extras& extras) {
    check c;
    c.step = "library";
    std::string path = library_path(reinterpret_cast<const void*>(bound_bridge().open));
    std::string optional;
    if (extras.get_ver_ic) optional += ", CH341GetVerIC";
    if (extras.get_status) optional += ", CH341GetStatus";
    if (extras.set_timeout) optional += ", CH341SetTimeout";
    c.detail = (path.empty() ? std::string(binding_library_name()) : path) + ": the seven entries" +
               (optional.empty() ? ", none of the optional ones" : optional);
    c.facts = {fact_text("path", path), fact_flag("get_ver_ic", extras.get_ver_ic != nullptr),
               fact_flag("get_status", extras.get_status != nullptr),
               fact_flag("set_timeout", extras.set_timeout != nullptr)};
    return c;
}

void report_bus(report* r, const std::string& step, const std::string& prefix, const bus_check& b) {
    std::string lead = prefix.empty() ? "" : prefix + ": ";
    if (b.departures.empty()) {
        check c;
        c.step = step;
        c.detail = lead + "the protocol as our bridge speaks it: " + bus_summary(b);
        c.facts = {fact_number("connections", b.connections),
                   fact_number("frames", b.frames),
                   fact_number("stalls", b.stalls),
                   fact_number("timeouts", b.timeouts),
                   fact_number("halts_cleared", b.halts_cleared),
                   fact_number("retries", b.retries)};
        report_add(r, c);
    }
    // Each departure fails the check; each note is for a reader to know.
    for (const std::vector<std::string>* lines : {&b.departures, &b.notes}) {
        for (const std::string& line : *lines) {
            check c;
            c.step = step;
            c.result = lines == &b.departures ? verdict_fail : verdict_warn;
            c.detail = lead + line;
            report_add(r, c);
        }
    }
}

// The bridge's own capture of this run: what crossed the bus, halts cleared and retries made.
static void own_capture_step(const std::string& path, bool ours, report* r) {
    check c;
    c.step = "bus";
    c.result = verdict_skip;
    std::error_code error;
    if (path.empty()) {
        c.detail = "the vendor's DLL writes no capture: make one with USBPcap and check it with "
                   "quorl-probe --compare (HARDWARE.md)";
        report_add(r, c);
        return;
    }
    if (std::filesystem::file_size(path, error) == 0 || error) {
        c.detail = "the library wrote no capture" + (ours ? "" : " to " + path) +
                   ": only our libusb bridge writes one, where QUORL_BRIDGE_CAPTURE names a file";
        report_add(r, c);
        return;
    }
    usb_capture capture;
    bus_check checked;
    std::string why;
    if (!bus_check_file(path, false, &capture, &checked, &why, &why)) {
        c.result = verdict_fail;
        c.detail = "the bridge's capture " + path + ": " + why;
        report_add(r, c);
    } else {
        report_bus(r, "bus", "", checked);
    }
    if (ours) std::filesystem::remove(path, error);
}

static int run_probe(const probe_options& options, report* r) {
    std::vector<usb_found> found;
    std::string why;
    bool listed = usb_find(&found, &why);
    std::vector<const usb_found*> parallel;
    for (const usb_found& d : found) {
        report_add(r, device_line(d));
        if (judge_id(d.vendor, d.product).parallel) parallel.push_back(&d);
    }
    const usb_found* chosen = options.index < parallel.size() ? parallel[options.index] : nullptr;
    // With nothing on the bus the verdict waits for the open: a library may open a board this
    // probe cannot see (the simulated board, above all).
    check nothing;
    nothing.step = "find";
    nothing.result = verdict_fail;
    nothing.detail = "no CH341 on the USB bus" + (listed ? std::string() : " (" + why + ")");
    nothing.advice = "check the cable and the board's power: lsusb should list 1a86:5512 "
                     "(HARDWARE.md, first contact)";
    if (chosen) {
        check c;
        c.step = "find";
        c.detail =
            "device index " + std::to_string(options.index) + " is the CH341 at " + chosen->where;
        report_add(r, c);
        report_add(r, usb_driver(*chosen));
        report_add(r, usb_access(*chosen));
    } else if (!found.empty()) {
        report_add(r, none_usable(found, parallel.size(), options.index));
        return report_finish(r);
    }

    bool ours = false;
    std::string capture = bridge_capture(&ours);
    std::error_code ignored;
    // One the probe asked for starts empty: an earlier run of the same id may have left it.
    if (ours) std::filesystem::remove(capture, ignored);
    if (binding_acquire(&why) != 0) {
        if (!chosen) report_add(r, nothing);
        check c;
        c.step = "library";
        c.result = verdict_fail;
        c.detail = why;
        c.advice = library_advice;
        report_add(r, c);
        return report_finish(r);
    }
    bridge_extras extras = binding_extras();
    report_add(r, library_check(extras));
    bool opened = false;
    check open = probe_open(bound_bridge(), options, &opened);
    if (!chosen && opened) {
        nothing.result = verdict_skip;
        nothing.detail = "nothing of the CH341's makers on the USB bus, yet the library opens "
                         "device " +
                         std::to_string(options.index) +
                         ": the simulated board, or a bridge this probe cannot see";
        nothing.advice.clear();
    }
    if (!chosen) report_add(r, nothing);
    report_add(r, open);
    if (opened)
        probe_session(
            bound_bridge(), extras, options,
            [chosen](bool after) { return mode_check(chosen, after); }, r);
    binding_release();
    if (opened)
        own_capture_step(capture, ours, r);
    else if (ours)
        std::filesystem::remove(capture, ignored);
    return report_finish(r);
}

static std::string links_text(const std::vector<uint32_t>& links) {
    std::string text;
    for (uint32_t link : links)
        text += (text.empty() ? "" : ", ") +
                std::string(link == linktype_usbpcap ? "USBPcap" : "usbmon") + " (link type " +
                std::to_string(link) + ")";
    return text;
}

// Every frame of one capture held to the one meant, as the walk closed each.
static void expect_frames(const std::string& path, size_t frames,
                          const std::vector<std::string>& lines,
                          const std::vector<std::string>& cut, report* r) {
    auto add = [&](verdict result, const std::string& text) {
        check c;
        c.step = "expect";
        c.result = result;
        c.detail = path + ": " + text;
        report_add(r, c);
    };
    for (const std::string& line : lines) add(verdict_fail, line);
    for (const std::string& line : cut) add(verdict_warn, line);
    if (frames == 0)
        add(verdict_fail, "no frame in it to hold to the one meant");
    else if (lines.empty() && cut.empty())
        add(verdict_ok, plural(frames, "frame", "frames") +
                            ", each the one meant byte for byte, in as many blocks");
}

void compare_captures(const std::vector<std::string>& paths, report* r,
                      const std::vector<uint8_t>* meant) {
    std::vector<bus_check> checked;
    // One capture alone is only checked: its steps need not be kept.
    bool keep_steps = paths.size() == 2;
    for (const std::string& path : paths) {
        usb_capture capture;
        std::string unreadable, why;
        check c;
        c.step = "capture";
        checked.emplace_back();
        size_t frames = 0;
        std::vector<std::string> departs, cut;
        frame_fn each_frame = [&](const bus_step& frame, size_t number, bool was_cut) {
            ++frames;
            if (was_cut) {
                cut.push_back("frame " + std::to_string(number) +
                              ": cut by the capture's snap length, not held to the one meant");
                return;
            }
            for (std::string& line : frame_as_meant(frame, number, *meant))
                departs.push_back(std::move(line));
        };
        bool ok = bus_check_file(path, keep_steps, &capture, &checked.back(), &unreadable, &why,
                                 meant ? &each_frame : nullptr);
        if (!unreadable.empty()) {
            checked.pop_back();
            c.result = verdict_fail;
            c.detail = path + ": " + unreadable;
            report_add(r, c);
            continue;
        }
        c.detail = path + ": " + capture.format + ", " + links_text(capture.link_types) + ", " +
                   std::to_string(capture.records) + " records";
        c.facts = {fact_text("format", capture.format), fact_number("records", capture.records)};
        report_add(r, c);
        if (!ok) {
            checked.pop_back();
            check p;
            p.step = "protocol";
            p.result = verdict_fail;
            p.detail = path + ": " + why;
            report_add(r, p);
            continue;
        }
        bus_check& b = checked.back();
        report_bus(r, "protocol",
                   path + " (device " + std::to_string(b.device) + " on bus " +
                       std::to_string(b.bus) + ")",
                   b);
        if (meant) expect_frames(path, frames, departs, cut, r);
    }
    if (paths.size() != 2 || checked.size() != 2) return;
    std::vector<std::string> departures = bus_compare(checked[0], checked[1], paths[0], paths[1]);
    for (const std::string& departure : departures) {
        check c;
        c.step = "compare";
        c.result = verdict_fail;
        c.detail = departure;
        report_add(r, c);
    }
    if (departures.empty()) {
        check c;
        c.step = "compare";
        c.detail = paths[0] + " and " + paths[1] + " agree: the same " +
                   std::to_string(checked[0].steps.size()) +
                   " steps, every frame byte for byte and block for block";
        report_add(r, c);
    }
}

static bool colour_part(const std::string& text, uint8_t* value) {
    if (text.empty() || text.size() > 3 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    int n = std::stoi(text);
    *value = static_cast<uint8_t>(n);
    return n <= 255;
}

bool expected_frame(const std::vector<std::string>& words, std::vector<uint8_t>* frame,
                    std::string* error) {
    const std::string fill = "fill:";
    if (words.size() == 1 && words[0].compare(0, fill.size(), fill) == 0) {
        std::string rgb = words[0].substr(fill.size());
        size_t a = rgb.find(','), b = a == std::string::npos ? a : rgb.find(',', a + 1);
        uint8_t red, green, blue;
        if (b == std::string::npos || !colour_part(rgb.substr(0, a), &red) ||
            !colour_part(rgb.substr(a + 1, b - a - 1), &green) ||
            !colour_part(rgb.substr(b + 1), &blue)) {
            *error = "--expect fill:R,G,B takes three numbers from 0 to 255, not " + words[0];
            return false;
        }
        frame->assign(frame_bytes, 0);
        pack_colour(frame->data(), frame_bytes / 2, red, green, blue);
        return true;
    }
    if (words.size() != 2 || words[0] != "frame") {
        *error = "--expect takes fill:R,G,B or frame FILE";
        return false;
    }
    const std::string& path = words[1];
    std::error_code failed;
    if (!std::filesystem::is_regular_file(path, failed)) {
        *error = "--expect frame " + path + ": not a plain file";
        return false;
    }
    uintmax_t size = std::filesystem::file_size(path, failed);
    if (failed || size == 0 || size > frame_bytes) {
        *error = "--expect frame " + path + ": a frame is 1 to " + std::to_string(frame_bytes) +
                 " bytes";
        return false;
    }
    frame->assign(static_cast<size_t>(size), 0);
    FILE* file = fopen(path.c_str(), "rb");
    bool read = file && fread(frame->data(), 1, frame->size(), file) == frame->size();
    if (file) fclose(file);
    if (!read) *error = "--expect frame " + path + ": cannot read it";
    return read;
}

// CLI11 writes what an option excludes between its name and its description, run into the
// description where both fit the column: the descriptions say it, the column keeps the type and
// the default. A flag's text is a space, as an empty one brings CLI11's back.
static void exclusions_in_description(CLI::Option* option) {
    std::string text = option->get_type_name();
    if (!option->get_default_str().empty()) text += "=" + option->get_default_str();
    option->option_text(text.empty() ? " " : text);
}

int probe_main(int argc, char** argv) {
    CLI::App app{"The first command to run with a new board: finds the CH341, names its mode, "
                 "its driver and this user's access, opens it and reads its version and pins; "
                 "with --write, sends the control register and timed frames. --compare checks "
                 "bus captures against the protocol."};
    app.name("quorl-probe");
    app.set_version_flag("--version", std::string("quorl-probe ") + QUORL_VERSION);
    app.allow_windows_style_options(false);
    probe_options options;
    bool json = false;
    std::vector<std::string> captures;
    CLI::Option* index =
        app.add_option("--index", options.index,
                       "Which CH341 in parallel mode, counted as the bridge counts them; not with "
                       "--compare")
            ->type_name("N")
            ->check(CLI::Range(0u, CH341_MAX_DEVICES - 1u))
            ->capture_default_str();
    CLI::Option* write =
        app.add_flag("--write", options.write,
                     "Also write: the control register, whole frames of red, green, blue, white "
                     "and black (timed), then colour bars in a border; not with --compare");
    app.add_flag("--json", json, "Print one JSON document on standard output instead of lines");
    CLI::Option* compare =
        app.add_option("--compare", captures,
                       "Check a capture (pcap or pcapng; usbmon or USBPcap) against the protocol; "
                       "with two, say where they depart; not with --index or --write")
            ->type_name("FILE")
            ->expected(1, 2)
            ->excludes(write)
            ->excludes(index);
    std::vector<std::string> expect;
    CLI::Option* expecting =
        app.add_option("--expect", expect,
                       "With --compare: hold every frame of the capture to the one meant, "
                       "fill:R,G,B or frame FILE: its bytes and its count of blocks")
            ->type_name("WHAT")
            ->expected(1, 2)
            ->needs(compare);
    for (CLI::Option* option : {index, write, compare, expecting})
        exclusions_in_description(option);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e); // --help, --version
        fprintf(stderr, "quorl-probe: %s\n", command_line_refusal("quorl-probe", e.what()).c_str());
        return status_usage;
    }
    report r;
    r.json = json;
    r.facts = {fact_text("version", QUORL_VERSION)};
    if (!captures.empty()) {
        std::vector<uint8_t> meant;
        std::string why;
        if (!expect.empty() && !expected_frame(expect, &meant, &why)) {
            fprintf(stderr, "quorl-probe: %s\n", why.c_str());
            return status_usage;
        }
        compare_captures(captures, &r, expect.empty() ? nullptr : &meant);
        return report_finish(&r);
    }
    r.facts.push_back(fact_number("index", options.index));
    r.facts.push_back(fact_flag("write", options.write));
    options.open_advice = open_advice;
    return run_probe(options, &r);
}
