#include "device.h"

#include "attributes.h"
#include "format.h"
#include "frames.h"
#include "judge.h"
#include "steps.h"
#include "wire.h"

#include <chrono>
#include <vector>

// As our bridge times out: a stuck board fails a write within it.
constexpr uint32_t timeout_ms = ch341_transfer_timeout_ms;
static_assert(timeout_ms % 1000 == 0, "the skip below says it in whole seconds");

static const char* const write_failed_advice =
    "a stall, a timeout (a board holding WAIT# low) or an unplugged board: the bus check below "
    "says which where the bridge wrote a capture (HARDWARE.md says how to make one)";

check probe_open(const bridge_ops& bridge, const probe_options& options, bool* opened) {
    check c;
    c.step = "open";
    *opened = bridge.open(options.index) != reinterpret_cast<void*>(-1);
    c.facts = {fact_number("index", options.index)};
    if (!*opened) {
        c.result = verdict_fail;
        c.detail = "the bridge library opens no device " + std::to_string(options.index);
        c.advice = options.open_advice;
        return c;
    }
    const char* name = static_cast<const char*>(bridge.get_device_name(options.index));
    std::string text = name ? name : "";
    c.detail = "device " + std::to_string(options.index) +
               " is open: " + (text.empty() ? "it has no name" : text);
    c.facts.push_back(fact_text("name", text));
    return c;
}

static check set_timeout(const bridge_extras& extras, uint32_t index) {
    check c;
    c.step = "timeout";
    if (!extras.set_timeout) {
#ifdef _WIN32
        c.result = verdict_warn;
        c.detail = "the DLL has no CH341SetTimeout: it waits for ever, so a board that holds "
                   "WAIT# low hangs this program and quorl";
        c.advice = "use a version of the vendor's DLL that has CH341SetTimeout";
#else
        c.result = verdict_skip;
        c.detail = "the library has no CH341SetTimeout; our Linux bridge gives up after " +
                   std::to_string(timeout_ms / 1000) + " s by itself";
#endif
        return c;
    }
    if (!extras.set_timeout(index, timeout_ms, timeout_ms)) {
        c.result = verdict_warn;
        c.detail = "CH341SetTimeout refused " + std::to_string(timeout_ms) + " ms";
        return c;
    }
    c.detail = "writes and reads give up after " + std::to_string(timeout_ms) + " ms";
    c.facts = {fact_number("milliseconds", timeout_ms)};
    return c;
}

static check read_version(const bridge_ops& bridge, const bridge_extras& extras, uint32_t index,
                          const std::string& step) {
    check c;
    c.step = step;
    uint32_t driver = bridge.get_drv_version();
    c.facts = {fact_number("driver_version", driver)};
    if (!extras.get_ver_ic) {
        c.result = verdict_skip;
        c.detail = "the library has no CH341GetVerIC; CH341GetDrvVersion gives " +
                   hex_byte(driver) +
                   " (our bridge answers it with the chip's version, the vendor's DLL with its "
                   "driver's)";
        return c;
    }
    uint32_t version = extras.get_ver_ic(index);
    c.facts.push_back(fact_number("chip_version", version));
    std::string name = chip_name(version);
    if (version == 0) {
        c.result = verdict_fail;
        c.detail = "CH341GetVerIC gives 0: the chip does not answer its version request";
        c.advice = "unplug the board and plug it in again";
    } else if (name.empty()) {
        c.result = verdict_warn;
        c.detail =
            "chip version " + hex_byte(version) + ", which the vendor's header does not name";
    } else {
        c.detail = "chip version " + hex_byte(version) + ": " + name;
    }
    return c;
}

static check read_status(const bridge_extras& extras, uint32_t index, const std::string& step) {
    uint32_t status = 0;
    if (!extras.get_status) {
        check c;
        c.step = step;
        c.result = verdict_skip;
        c.detail = "the library has no CH341GetStatus: the pins cannot be read";
        return c;
    }
    if (!extras.get_status(index, &status)) {
        check c;
        c.step = step;
        c.result = verdict_fail;
        c.detail = "CH341GetStatus failed";
        c.advice = "unplug the board and plug it in again";
        return c;
    }
    return judge_status(step, status);
}

using clock_type = std::chrono::steady_clock;

static double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// One whole frame after its clear pulse, block k from source + k * stride.
static bool send_frame(const bridge_ops& bridge, uint32_t index, uint8_t* shadow,
                       const uint8_t* source, uint32_t stride, const std::string& step,
                       const std::string& what_to_see, report* r) {
    check c;
    c.step = step;
    clock_type::time_point start = clock_type::now();
    uint32_t sent = 0;
    bool pulsed = board_clear_pulse(bridge, index, shadow) == 0;
    send_result result = pulsed ? board_send(bridge, index, source, stride, frame_bytes, &sent,
                                             [](uint32_t, uint32_t) { return false; })
                                : send_failed;
    double seconds = seconds_since(start);
    c.facts = {fact_number("bytes", sent), fact_number("seconds", seconds)};
    if (!pulsed) {
        c.result = verdict_fail;
        c.detail = "the clear pulse that starts the frame did not reach the board";
        c.advice = write_failed_advice;
    } else if (result != send_done) {
        c.result = verdict_fail;
        c.detail = "the write failed after " + std::to_string(sent) + " of " +
                   std::to_string(frame_bytes) + " bytes";
        c.advice = write_failed_advice;
    } else {
        c.detail = rate_text(frame_bytes, seconds);
        if (seconds > 0)
            c.facts.push_back(fact_number("kb_per_second", frame_bytes / seconds / 1000));
        c.advice = what_to_see;
    }
    bool ok = c.result != verdict_fail;
    report_add(r, c);
    return ok;
}

// The writes, last of all: the register, five colours, then the bars. The first failure ends
// them.
static void write_frames(const bridge_ops& bridge, uint32_t index, report* r) {
    uint8_t shadow = 0;
    check reg;
    reg.step = "register";
    if (board_write_register(bridge, index, &shadow) == 0) {
        reg.detail = "the control register took " + hex_byte(shadow) + " (" +
                     attribute_names[register_attribute(shadow)] + ")";
    } else {
        reg.result = verdict_fail;
        reg.detail = "the control register write failed: nothing reached the chip";
        reg.advice = write_failed_advice;
    }
    bool going = reg.result != verdict_fail;
    report_add(r, reg);
    for (const probe_colour& colour : probe_colours) {
        if (!going) break;
        std::vector<uint8_t> block = solid_block(colour);
        going = send_frame(bridge, index, &shadow, block.data(), 0,
                           std::string("frame ") + colour.name, solid_advice(colour), r);
    }
    std::vector<uint8_t> bars;
    std::string error;
    if (going && !bars_frame(&bars, &error)) {
        check c;
        c.step = "bars";
        c.result = verdict_fail;
        c.detail = "the bars could not be made: " + error;
        report_add(r, c);
        going = false;
    }
    if (going) {
        send_frame(bridge, index, &shadow, bars.data(), block_bytes, "bars", bars_advice(bars), r);
    } else {
        check c;
        c.step = "frames";
        c.result = verdict_skip;
        c.detail = "the remaining frames are not sent after a failed write";
        report_add(r, c);
    }
}

void probe_session(const bridge_ops& bridge, const bridge_extras& extras,
                   const probe_options& options, const mode_reader& read_mode, report* r) {
    uint32_t index = options.index;
    report_add(r, set_timeout(extras, index));
    report_add(r, read_version(bridge, extras, index, "version"));
    report_add(r, read_status(extras, index, "status"));
    if (read_mode) report_add(r, read_mode(false));
    if (options.write) write_frames(bridge, index, r);
    report_add(r, read_version(bridge, extras, index, "version again"));
    report_add(r, read_status(extras, index, "status again"));
    if (read_mode && options.write) report_add(r, read_mode(true));
    bridge.close(index);
}
