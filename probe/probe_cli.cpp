#include "probe_cli.h"

#include "binding.h"
#include "bus_compare.h"
#include "capture_read.h"
#include "device.h"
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
static void bus_step(const std::string& path, bool ours, report* r) {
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
    if (!capture_read(path, &capture, &why) || !bus_check_capture(capture, &checked, &why)) {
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
        bus_step(capture, ours, r);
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

void compare_captures(const std::vector<std::string>& paths, report* r) {
    std::vector<bus_check> checked;
    for (const std::string& path : paths) {
        usb_capture capture;
        std::string why;
        check c;
        c.step = "capture";
        if (!capture_read(path, &capture, &why)) {
            c.result = verdict_fail;
            c.detail = path + ": " + why;
            report_add(r, c);
            continue;
        }
        c.detail = path + ": " + capture.format + ", " + links_text(capture.link_types) + ", " +
                   std::to_string(capture.records) + " records";
        c.facts = {fact_text("format", capture.format), fact_number("records", capture.records)};
        report_add(r, c);
        checked.emplace_back();
        if (!bus_check_capture(capture, &checked.back(), &why)) {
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
    for (CLI::Option* option : {index, write, compare}) exclusions_in_description(option);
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
        compare_captures(captures, &r);
        return report_finish(&r);
    }
    r.facts.push_back(fact_number("index", options.index));
    r.facts.push_back(fact_flag("write", options.write));
    options.open_advice = open_advice;
    return run_probe(options, &r);
}
