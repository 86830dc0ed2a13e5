#include "bus_check.h"

#include "findings.h"
#include "format.h"
#include "wire.h"

#include <stdio.h>

#include <algorithm>

// The register bits the board leaves undefined (format.h): 7, 3, 2 and 0.
constexpr uint8_t register_undefined_bits = 0x8D;
// Enough departures to find the cause; the rest are counted.
constexpr size_t most_listed = 20;

// The walk keeps four machines side by side, each moved by its own events: the chip's mode, the
// init pulse, a stalled endpoint and the frame the register's clear pulse starts.
namespace {
// The chip's mode, as the connection's requests and failures leave it.
enum class mode_state {
    epp,            // no switch yet: EPP mode, as the chip starts
    epp_named,      // the same, MEM data before the switch already departed from
    mem,            // the switch took
    lost,           // the switch was refused, or a transfer failed after it: it is due again
    lost_named,     // the same, data without it already departed from
    mem_unswitched, // a resend went through with no switch in the connection
};
enum class mode_event { connection, switch_taken, switch_refused, failure, data, resend };
enum class mode_says { nothing, extra_switch, data_before_switch, data_after_failure };

// The init pulse: once a connection, after the switch and before any data.
enum class init_state {
    due,  // neither it nor data yet
    late, // data first: a pulse now comes after it
    seen, // one came
};
enum class init_event { connection, data, pulse };
enum class init_says { fine, after_data, second };

// Endpoint 0x02's halt. A stall of the connection's first transfer with nothing crossed may be
// a halt left by another program: cleared, the same transfer may go once more.
enum class halt_state {
    none,
    stalled,       // the next thing on 0x02 is the clearing of its halt
    stalled_first, // the same, the connection's first transfer with nothing crossed
    cleared_first, // that halt cleared: the next transfer may be its resend
};
enum class halt_event { stall, first_stall, cleared, transfer };
enum class halt_says { nothing, no_stall, uncleared, may_resend };

// The register's address-clear bit and the frame it starts as it falls.
enum class frame_state {
    idle,       // the bit low, no frame open
    pulse,      // the bit high: a frame starts as it falls
    open,       // a frame taking data
    open_pulse, // the bit high again with a frame open, which ends as it falls
};
enum class frame_event { bit_high, bit_low, data, end, connection };
enum class frame_does { nothing, start, start_unpulsed, end, restart };

// What the next bulk IN should bring.
enum class answer_state { none, status, read };

struct walk {
    bus_check* out = nullptr;
    size_t record = 0; // of the transfer being read
    mode_state mode = mode_state::epp;
    init_state init = init_state::due;
    halt_state halt = halt_state::none;
    frame_state frame = frame_state::idle;
    answer_state answer = answer_state::none;
    bool first_bulk = true; // of the connection
    // Departures made once until their cause changes.
    bool said_unconnected = false, said_clear_high = false;
    size_t failed_record = 0, stall_record = 0;
    std::vector<uint8_t> stalled_data;
    uint8_t pulse_value = 0;     // the register byte that raised the clear bit
    size_t frame_step = 0;       // the open frame's step
    size_t read_step = SIZE_MAX; // the last read's step, which the next bulk IN answers
    const frame_fn* each_frame = nullptr;
    uint32_t block_fill = 0; // data bytes of its block so far
    unsigned asked = 0;      // by the read request
    size_t dropped = 0;      // departures past the listed ones
    // The open frame holds a transfer the capture cut (its snap length): its sizes are unknown.
    bool frame_cut = false;
    size_t cut_record = 0, cut_at = 0, cut_count = 0; // the first cut transfer, and how many
    size_t others = 0; // transfers on endpoints the bridge does not use
};
} // namespace

static bool switched(mode_state s) {
    return s == mode_state::mem || s == mode_state::lost || s == mode_state::lost_named;
}

static mode_state mode_next(mode_state s, mode_event e, mode_says* says) {
    *says = mode_says::nothing;
    switch (e) {
    case mode_event::connection:
        return mode_state::epp;
    case mode_event::switch_taken:
    case mode_event::switch_refused:
        if (s == mode_state::mem) *says = mode_says::extra_switch;
        return e == mode_event::switch_taken ? mode_state::mem : mode_state::lost;
    case mode_event::failure:
        return switched(s) ? mode_state::lost : mode_state::epp;
    case mode_event::data:
        if (s == mode_state::epp) {
            *says = mode_says::data_before_switch;
            return mode_state::epp_named;
        }
        if (s == mode_state::lost) {
            *says = mode_says::data_after_failure;
            return mode_state::lost_named;
        }
        return s;
    case mode_event::resend:
        // The chip took the first one's switch, if the connection had one.
        return switched(s) ? mode_state::mem : mode_state::mem_unswitched;
    }
    return s;
}

static init_state init_next(init_state s, init_event e, init_says* says) {
    *says = init_says::fine;
    switch (e) {
    case init_event::connection:
        return init_state::due;
    case init_event::data:
        return s == init_state::due ? init_state::late : s;
    case init_event::pulse:
        if (s == init_state::late) *says = init_says::after_data;
        if (s == init_state::seen) *says = init_says::second;
        return init_state::seen;
    }
    return s;
}

static bool halted(halt_state s) {
    return s == halt_state::stalled || s == halt_state::stalled_first;
}

static halt_state halt_next(halt_state s, halt_event e, halt_says* says) {
    *says = halt_says::nothing;
    switch (e) {
    case halt_event::stall:
        return halt_state::stalled;
    case halt_event::first_stall:
        return halt_state::stalled_first;
    case halt_event::cleared:
        if (s == halt_state::stalled) return halt_state::none;
        if (s == halt_state::stalled_first) return halt_state::cleared_first;
        *says = halt_says::no_stall;
        return s;
    case halt_event::transfer:
        if (halted(s)) *says = halt_says::uncleared;
        if (s == halt_state::cleared_first) *says = halt_says::may_resend;
        return halt_state::none;
    }
    return s;
}

static bool clear_high(frame_state s) {
    return s == frame_state::pulse || s == frame_state::open_pulse;
}
static bool frame_open(frame_state s) {
    return s == frame_state::open || s == frame_state::open_pulse;
}

static frame_state frame_next(frame_state s, frame_event e, frame_does* does) {
    *does = frame_does::nothing;
    switch (e) {
    case frame_event::bit_high:
        return frame_open(s) ? frame_state::open_pulse : frame_state::pulse;
    case frame_event::bit_low:
        if (s == frame_state::pulse) *does = frame_does::start;
        if (s == frame_state::open_pulse) *does = frame_does::restart;
        return clear_high(s) ? frame_state::open : s;
    case frame_event::data:
        if (frame_open(s)) return s;
        *does = frame_does::start_unpulsed;
        return s == frame_state::pulse ? frame_state::open_pulse : frame_state::open;
    case frame_event::end:
    case frame_event::connection:
        if (frame_open(s)) *does = frame_does::end;
        if (e == frame_event::connection) return frame_state::idle;
        return s == frame_state::open_pulse ? frame_state::pulse
               : s == frame_state::open     ? frame_state::idle
                                            : s;
    }
    return s;
}

static std::string at(size_t record) { return "record " + std::to_string(record) + ": "; }

static void depart(walk* w, const std::string& text) {
    if (w->out->departures.size() < most_listed)
        w->out->departures.push_back(at(w->record) + text);
    else
        ++w->dropped;
}

static void note(walk* w, const std::string& text) {
    if (w->out->notes.size() < most_listed) w->out->notes.push_back(at(w->record) + text);
}

static std::string setup_text(const uint8_t* s) {
    char text[48];
    unsigned length = s[6] | s[7] << 8;
    snprintf(text, sizeof text, "%02X %02X %04X %04X", s[0], s[1], s[2] | s[3] << 8,
             s[4] | s[5] << 8);
    return length ? std::string(text) + " (" + std::to_string(length) + " bytes)" : text;
}

static bus_step& add_step(walk* w, bus_step::kind_t kind, const std::string& text) {
    std::vector<bus_step>& steps = w->out->steps;
    // A register byte written again: a count, so that a stream of them costs nothing.
    if (kind == bus_step::register_byte && !steps.empty() &&
        steps.back().kind == bus_step::register_byte && steps.back().text == text) {
        ++steps.back().repeat;
        return steps.back();
    }
    steps.push_back(bus_step{kind, w->record, text, {}, {}, 0, 1});
    return steps.back();
}

// The open frame ends: its last block is closed and every block is held to the schedule: 4,096
// bytes each, the last one what is left, or less after a failure.
static void close_frame(walk* w, bool failed) {
    // A pulse that no data followed started no frame.
    if (w->out->steps[w->frame_step].size == 0) {
        w->out->steps.erase(w->out->steps.begin() + static_cast<long>(w->frame_step));
        if (w->read_step != SIZE_MAX && w->read_step > w->frame_step) --w->read_step;
        --w->out->frames;
        w->block_fill = 0;
        return;
    }
    bus_step& frame = w->out->steps[w->frame_step];
    if (w->block_fill > 0) frame.blocks.push_back(w->block_fill);
    w->block_fill = 0;
    bool unchecked = w->frame_cut;
    w->frame_cut = false;
    size_t frame_number = w->out->frames;
    size_t wrong = 0, first = 0;
    uint64_t start = 0, first_start = 0;
    for (size_t i = 0; i < frame.blocks.size(); ++i) {
        bool last = i + 1 == frame.blocks.size();
        bool fits =
            last ? frame.blocks[i] <= block_bytes || failed : frame.blocks[i] == block_bytes;
        if (!fits && wrong++ == 0) first = i, first_start = start;
        start += frame.blocks[i];
    }
    frame.text = "frame of " + std::to_string(frame.size) + " bytes in " +
                 std::to_string(frame.blocks.size()) + " blocks";
    if (w->each_frame) (*w->each_frame)(frame, frame_number, unchecked);
    if (wrong == 0 || unchecked) return;
    size_t saved = w->record;
    w->record = frame.record;
    std::string text = "frame " + std::to_string(frame_number) + ": block " +
                       std::to_string(first) + " (data bytes " + std::to_string(first_start) +
                       " on) is " + std::to_string(frame.blocks[first]) + " bytes, not " +
                       std::to_string(block_bytes) + " (a frame goes in blocks of 4,096, the " +
                       "last one what is left)";
    if (wrong > 1) text += "; " + std::to_string(wrong) + " blocks of it are off the schedule";
    depart(w, text);
    w->record = saved;
}

static void open_frame(walk* w, bool pulsed) {
    add_step(w, bus_step::frame, "frame");
    w->frame_step = w->out->steps.size() - 1;
    ++w->out->frames;
    if (!pulsed)
        depart(w, "frame data with no address-clear pulse before it: it lands wherever the "
                  "board's write address stands");
}

// The frame machine moved, and the frames it ends and starts.
static void move_frame(walk* w, frame_event e, bool failed = false) {
    frame_does does;
    w->frame = frame_next(w->frame, e, &does);
    if (does == frame_does::end || does == frame_does::restart) close_frame(w, failed);
    if (does == frame_does::start || does == frame_does::restart) open_frame(w, true);
    if (does == frame_does::start_unpulsed) open_frame(w, false);
}

static bool connected(const walk* w) { return w->out->connections > 0; }

static void new_connection(walk* w) {
    move_frame(w, frame_event::connection);
    mode_says mode_said;
    w->mode = mode_next(w->mode, mode_event::connection, &mode_said);
    init_says init_said;
    w->init = init_next(w->init, init_event::connection, &init_said);
    w->first_bulk = true;
    ++w->out->connections;
}

static void unconnected(walk* w, const std::string& what) {
    if (connected(w) || w->said_unconnected) return;
    w->said_unconnected = true;
    depart(w, what + " before the version request (C0 5F) that opens a connection");
}

static void mode_switch(walk* w, const usb_transfer& t) {
    bool done = t.outcome == outcome_done;
    ++w->out->mode_switches;
    mode_says says;
    w->mode =
        mode_next(w->mode, done ? mode_event::switch_taken : mode_event::switch_refused, &says);
    if (says == mode_says::extra_switch)
        depart(w, "an extra mode switch: the bridge sends it once a connection, and again "
                  "only after a failed transfer");
    if (!done)
        note(w, "the chip refused the mode switch (" + std::string(outcome_name(t.outcome)) + ")");
}

static void init_pulse(walk* w, bool values_right, const std::string& text) {
    bool after_switch = switched(w->mode);
    init_says says;
    w->init = init_next(w->init, init_event::pulse, &says);
    if (!values_right)
        depart(w, "the init pulse " + text +
                      " with other values than the bridge's (0202 "
                      "0000): its wValue carries the mode the chip takes");
    else if (!after_switch)
        depart(w, "the init pulse " + text + " before the mode switch");
    else if (says == init_says::second)
        depart(w, "a second init pulse in one connection");
    else if (says == init_says::after_data)
        depart(w, "the init pulse after data: the bridge sends it once, right after the mode "
                  "switch");
    else
        note(w, "the init pulse " + text + " (QUORL_BRIDGE_INIT=1)");
}

static void vendor_request(walk* w, const usb_transfer& t) {
    const uint8_t* s = t.setup;
    unsigned value = s[2] | s[3] << 8, index = s[4] | s[5] << 8;
    std::string text = setup_text(s);
    bool done = t.outcome == outcome_done;
    bool in = s[0] & 0x80;
    if (in && done) text += " -> " + (t.data.empty() ? std::string("nothing") : bytes_text(t.data));
    if (!done) text += " " + std::string(outcome_name(t.outcome));

    if (s[0] == ch341_request_in && s[1] == ch341_request_read_register) {
        note(w, "register read " + text +
                    " (quorl-probe reads the mode register; the bridge "
                    "never does)");
        return;
    }
    ++w->out->control;
    add_step(w, bus_step::request, text);
    if (s[0] == ch341_request_in && s[1] == ch341_request_version) {
        new_connection(w);
        if (done && !t.data.empty())
            w->out->chip_version = t.data[0];
        else
            note(w, "the chip did not answer its version request (" +
                        std::string(outcome_name(t.outcome)) + ")");
        return;
    }
    unconnected(w, text);
    if (s[0] == ch341_request_out && s[1] == ch341_request_mode) {
        if (value != ch341_mode_value || index != ch341_mode_index)
            depart(w,
                   "a register write " + text + " that is not the mode switch (40 9A 2525 0202)");
        else
            mode_switch(w, t);
        return;
    }
    if (s[0] == ch341_request_out && s[1] == ch341_request_init) {
        init_pulse(w, value == ch341_init_value && index == ch341_init_index, text);
        return;
    }
    depart(w, "an extra request " + text + ": not one the bridge sends");
}

static void clear_halt(walk* w, const usb_transfer& t) {
    unsigned endpoint = t.setup[4];
    ++w->out->halts_cleared;
    add_step(w, bus_step::halt_cleared, "clear the halt of endpoint " + bytes_text({t.setup[4]}));
    halt_says says = halt_says::nothing;
    if (endpoint == ch341_bulk_out) w->halt = halt_next(w->halt, halt_event::cleared, &says);
    if (endpoint != ch341_bulk_out || says == halt_says::no_stall)
        depart(w, "a halt cleared on endpoint " + bytes_text({t.setup[4]}) +
                      " with no stall before it");
}

// The data bytes of one A6 packet: into the frame, a block ending at a short packet.
static void frame_data(walk* w, const uint8_t* data, size_t size) {
    move_frame(w, frame_event::data);
    if (clear_high(w->frame) && !w->said_clear_high) {
        w->said_clear_high = true;
        depart(w, "frame data while the address-clear bit is high: every byte lands at "
                  "address 0");
    }
    bus_step& frame = w->out->steps[w->frame_step];
    // A frame is named by where its data starts, not by its pulse.
    if (frame.size == 0) frame.record = w->record;
    uint64_t before = frame.size;
    frame.size += size;
    if (frame.data.size() < frame_kept)
        frame.data.insert(frame.data.end(), data,
                          data + std::min(size, frame_kept - frame.data.size()));
    w->out->data_bytes += size;
    w->block_fill += static_cast<uint32_t>(size);
    if (size < ch341_packet_data) {
        frame.blocks.push_back(w->block_fill);
        w->block_fill = 0;
    }
    if (before <= frame_bytes && frame.size > frame_bytes)
        depart(w, "frame " + std::to_string(w->out->frames) + " runs past " +
                      std::to_string(frame_bytes) + " bytes: the board drops the rest");
}

// Made once a value: a stream of register packets names millions of them.
static const std::string& register_text(uint8_t value) {
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> all;
        for (int v = 0; v < 256; ++v) all.push_back("register " + bytes_text({uint8_t(v)}));
        return all;
    }();
    return texts[value];
}

static void register_byte(walk* w, uint8_t value) {
    // A register write ends the block before it; a frame goes on until its next pulse.
    if (frame_open(w->frame) && w->block_fill > 0) {
        w->out->steps[w->frame_step].blocks.push_back(w->block_fill);
        w->block_fill = 0;
    }
    add_step(w, bus_step::register_byte, register_text(value));
    if (value & register_undefined_bits)
        depart(w, "control byte " + bytes_text({value}) +
                      " sets bits the board leaves undefined (7, 3, 2 or 0)");
    if (value & register_address_clear) {
        w->pulse_value = value;
        move_frame(w, frame_event::bit_high);
        return;
    }
    if (clear_high(w->frame)) {
        w->said_clear_high = false;
        if (register_attribute(w->pulse_value) != register_attribute(value))
            depart(w, "the clear pulse's two bytes carry different attributes (" +
                          bytes_text({w->pulse_value}) + ", " + bytes_text({value}) + ")");
    }
    move_frame(w, frame_event::bit_low);
}

static void packets(walk* w, const usb_transfer& t) {
    size_t crossed = t.moved_known ? std::min<size_t>(t.moved, t.data.size()) : t.data.size();
    // A packet the capture cut is not read: what it held is unknown.
    if (!t.data_complete) crossed -= crossed % ch341_packet_bytes;
    size_t number = 0;
    for (size_t start = 0; start < crossed; start += ch341_packet_bytes, ++number) {
        const uint8_t* p = t.data.data() + start;
        size_t size = std::min(ch341_packet_bytes, crossed - start);
        // A packet cut off by the failure ends the transfer; what crossed of it is counted.
        std::string where = "packet " + std::to_string(number) + ": ";
        if (p[0] == ch341_mem_write_addr0) {
            if (size == 1 && start + size == t.data.size())
                depart(w, where + "an A6 packet with no data");
            else if (size > 1)
                frame_data(w, p + 1, size - 1);
        } else if (p[0] == ch341_mem_write_addr1) {
            if (size == 1 && start + size == t.data.size())
                depart(w, where + "an A7 packet with no data");
            for (size_t i = 1; i < size; ++i) register_byte(w, p[i]);
        } else if (p[0] == ch341_status) {
            if (size != 1)
                depart(w, where + "a status command of " + std::to_string(size) +
                              " bytes: it is A0 alone");
            w->answer = answer_state::status;
            add_step(w, bus_step::read, "status");
            w->read_step = w->out->steps.size() - 1;
        } else if (p[0] == ch341_mem_read_addr0) {
            move_frame(w, frame_event::end);
            unsigned n = size > 1 ? p[1] : 0;
            size_t most = w->out->chip_version >= 0 && w->out->chip_version < ch341_version_a
                              ? ch341_read_chunk
                              : ch341_read_chunk_a;
            if (size != 2)
                depart(w, where + "a read request of " + std::to_string(size) +
                              " bytes: it is AC and a count, 2 bytes");
            else if (n == 0 || n > most)
                depart(w, where + "a read of " + std::to_string(n) +
                              " bytes: the chip reads 1 to " + std::to_string(most) + " at a time");
            // A status command before it is still owed its answer.
            if (w->answer != answer_state::status)
                w->answer = n > 0 ? answer_state::read : answer_state::none;
            w->asked = n;
            add_step(w, bus_step::read, "read " + std::to_string(n) + " bytes");
            w->read_step = w->out->steps.size() - 1;
        } else {
            depart(w, where + "starts with " + bytes_text({p[0]}) +
                          ", not a command the bridge sends (A6, A7, AC or A0)");
        }
    }
}

// A transfer the capture holds only part of: the frame it feeds goes unchecked for its sizes,
// and one line at the end says so.
static void capture_cut(walk* w, const usb_transfer& t) {
    if (frame_open(w->frame)) w->frame_cut = true;
    if (w->cut_count++ > 0) return;
    w->cut_record = w->record;
    w->cut_at = t.data.size();
}

// Any failed transfer: the bridge switches the chip again before its next data.
static void failed(walk* w, const usb_transfer& t) {
    std::string how = outcome_name(t.outcome);
    std::string text = "the transfer on endpoint " + bytes_text({t.endpoint}) + " " + how;
    if (t.moved_known && !(t.endpoint & 0x80))
        text += " after " + std::to_string(std::min<size_t>(t.moved, t.data.size())) + " of " +
                std::to_string(t.data.size()) + " bytes";
    note(w, text);
    add_step(w, bus_step::failure, how);
    if (t.outcome == outcome_stalled) ++w->out->stalls;
    if (t.outcome == outcome_cancelled) ++w->out->timeouts;
    move_frame(w, frame_event::end, true);
    mode_says says;
    w->mode = mode_next(w->mode, mode_event::failure, &says);
    w->failed_record = w->record;
}

// Whether a transfer carries a command that needs MEM mode: every one but the status command,
// which the bridge sends whatever mode the chip is in.
static bool needs_mem_mode(const usb_transfer& t) {
    for (size_t at = 0; at < t.data.size(); at += ch341_packet_bytes)
        if (t.data[at] != ch341_status) return true;
    return false;
}

static void bulk_out(walk* w, const usb_transfer& t) {
    ++w->out->bulk;
    unconnected(w, "MEM data");
    halt_says halt_said;
    w->halt = halt_next(w->halt, halt_event::transfer, &halt_said);
    bool retry = false;
    if (halt_said == halt_says::uncleared) {
        depart(w, "the stall of record " + std::to_string(w->stall_record) +
                      " was not cleared before this transfer");
    } else if (halt_said == halt_says::may_resend && t.data == w->stalled_data) {
        retry = true;
        ++w->out->retries;
        note(w, "the connection's first transfer met a halt left before it: cleared and sent "
                "once more");
    }
    bool data = needs_mem_mode(t);
    if (data && !retry && connected(w)) {
        mode_says says;
        w->mode = mode_next(w->mode, mode_event::data, &says);
        if (says == mode_says::data_after_failure)
            depart(w, "data after the failed transfer of record " +
                          std::to_string(w->failed_record) +
                          " without the mode switch again (40 9A 2525 0202)");
        else if (says == mode_says::data_before_switch)
            depart(w, "MEM data before the mode switch (40 9A 2525 0202): in EPP mode the chip "
                      "runs EPP strobes, and the board receives nothing it understands");
    }
    bool first = w->first_bulk;
    w->first_bulk = false;
    if (data) {
        init_says says;
        w->init = init_next(w->init, init_event::data, &says);
    }
    packets(w, t);
    if (!t.data_complete) capture_cut(w, t);
    if (t.outcome == outcome_done) {
        if (retry) {
            mode_says says;
            w->mode = mode_next(w->mode, mode_event::resend, &says);
        }
        return;
    }
    if (t.outcome == outcome_unfinished) {
        note(w, "the capture ends before this transfer completed");
        return;
    }
    bool nothing = t.moved_known && t.moved == 0;
    if (t.outcome == outcome_stalled) {
        halt_says says;
        w->halt = halt_next(w->halt, first && nothing ? halt_event::first_stall : halt_event::stall,
                            &says);
        w->stall_record = w->record;
        w->stalled_data = t.data;
    }
    failed(w, t);
}

static void bulk_in(walk* w, const usb_transfer& t) {
    ++w->out->bulk;
    bool sized = t.outcome == outcome_done && t.data_complete;
    if (!t.data_complete) capture_cut(w, t);
    if (w->answer == answer_state::status) {
        if (sized && t.data.size() != ch341_status_bytes)
            depart(w, "a status answer of " + std::to_string(t.data.size()) + " bytes, not " +
                          std::to_string(ch341_status_bytes));
    } else if (w->answer == answer_state::none) {
        depart(w, "a bulk IN with no read request (AC n or A0) before it");
    } else if (sized && t.data.size() != w->asked) {
        depart(w, "a read of " + std::to_string(w->asked) + " bytes answered with " +
                      std::to_string(t.data.size()));
    }
    if (w->read_step < w->out->steps.size()) w->out->steps[w->read_step].data = t.data;
    w->answer = answer_state::none;
    w->first_bulk = false;
    if (t.outcome != outcome_done && t.outcome != outcome_unfinished) failed(w, t);
}

static bool vendor_type(uint8_t request_type) { return (request_type & 0x60) == 0x40; }

static bool is_clear_halt(const uint8_t* s) {
    return s[0] == usb_request_to_endpoint && s[1] == usb_request_clear_feature && s[2] == 0 &&
           s[3] == 0;
}

static bool is_chip_traffic(const usb_transfer& t) {
    if (t.type == transfer_control) return vendor_type(t.setup[0]);
    return t.type == transfer_bulk && (t.endpoint == ch341_bulk_out || t.endpoint == ch341_bulk_in);
}

// Before the chip's first transfer the device to check is not known: what came before it is
// held, without its data, up to this many.
constexpr size_t most_held = 4096;

// Everything below is by its pointer to the walk's bus_check.
struct stream_walk {
    walk w;
    bool found = false;
    bool keep_steps = true;
    size_t last_record = 0;
    std::vector<usb_transfer> before; // transfers before the chip's first, their data dropped
    std::vector<std::pair<unsigned, unsigned>> others; // other devices talking as a CH341
};

static void walk_one(walk* w, const usb_transfer& t) {
    w->record = t.record;
    if (t.type == transfer_control) {
        if (vendor_type(t.setup[0]))
            vendor_request(w, t);
        else if (is_clear_halt(t.setup))
            clear_halt(w, t);
        // Other standard requests belong to the host's stack, not to the protocol.
    } else if (t.type == transfer_bulk && t.endpoint == ch341_bulk_out) {
        bulk_out(w, t);
    } else if (t.type == transfer_bulk && t.endpoint == ch341_bulk_in) {
        bulk_in(w, t);
    } else {
        ++w->others;
    }
}

// The steps no later transfer can touch let go: all but the open frame and the read waiting
// for its answer.
static void let_steps_go(walk* w) {
    std::vector<bus_step>& steps = w->out->steps;
    size_t keep = steps.size();
    if (frame_open(w->frame)) keep = std::min(keep, w->frame_step);
    if (w->answer != answer_state::none && w->read_step != SIZE_MAX)
        keep = std::min(keep, w->read_step);
    if (keep == 0) return;
    steps.erase(steps.begin(), steps.begin() + static_cast<long>(keep));
    if (frame_open(w->frame)) w->frame_step -= keep;
    w->read_step =
        w->read_step != SIZE_MAX && w->read_step >= keep ? w->read_step - keep : SIZE_MAX;
}

static void stream_transfer(stream_walk* s, const usb_transfer& t) {
    bus_check* out = s->w.out;
    s->last_record = t.record;
    if (!s->found) {
        if (!is_chip_traffic(t)) {
            if (s->before.size() < most_held) {
                s->before.push_back(t);
                s->before.back().data.clear();
            }
            return;
        }
        s->found = true;
        out->bus = t.bus;
        out->device = t.device;
        for (const usb_transfer& early : s->before)
            if (early.bus == out->bus && early.device == out->device) walk_one(&s->w, early);
        s->before.clear();
    } else if (is_chip_traffic(t) && (t.bus != out->bus || t.device != out->device) &&
               std::find(s->others.begin(), s->others.end(), std::make_pair(t.bus, t.device)) ==
                   s->others.end()) {
        s->others.push_back({t.bus, t.device});
    }
    if (t.bus != out->bus || t.device != out->device) return;
    walk_one(&s->w, t);
    if (!s->keep_steps) let_steps_go(&s->w);
}

static bool stream_finish(stream_walk* s, std::string* error) {
    walk& w = s->w;
    bus_check* out = w.out;
    if (!s->found) {
        *error = "no CH341 traffic in it: no vendor request, nothing on endpoints 0x02 and 0x82";
        return false;
    }
    w.record = s->last_record;
    move_frame(&w, frame_event::end);
    if (!s->keep_steps) out->steps.clear();
    if (halted(w.halt)) {
        w.record = w.stall_record;
        depart(&w, "the stall was never cleared: the chip keeps the halt for every later "
                   "program until it is");
    }
    if (w.cut_count > 0) {
        w.record = w.cut_record;
        note(&w, "capture cut at " + std::to_string(w.cut_at) + " bytes: sizes unchecked (" +
                     plural(w.cut_count, "transfer", "transfers") +
                     " cut by the capture's snap length)");
    }
    std::vector<std::string> first;
    for (auto& [bus, device] : s->others)
        first.push_back("the capture also shows device " + std::to_string(device) + " on bus " +
                        std::to_string(bus) + " talking as a CH341; only the first is checked");
    out->notes.insert(out->notes.begin(), first.begin(), first.end());
    if (w.others > 0)
        out->notes.push_back(std::to_string(w.others) +
                             " transfers on endpoints the bridge does not use (0x81, interrupt "
                             "IN, say) were left out");
    if (w.dropped > 0)
        out->departures.push_back("and " + std::to_string(w.dropped) + " more departures");
    return true;
}

bool bus_check_capture(const usb_capture& capture, bus_check* out, std::string* error) {
    *out = bus_check();
    stream_walk s;
    s.w.out = out;
    for (const usb_transfer& t : capture.transfers) stream_transfer(&s, t);
    return stream_finish(&s, error);
}

bool bus_check_file(const std::string& path, bool keep_steps, usb_capture* info, bus_check* out,
                    std::string* read_error, std::string* error, const frame_fn* each_frame) {
    *out = bus_check();
    stream_walk s;
    s.w.out = out;
    s.w.each_frame = each_frame;
    s.keep_steps = keep_steps;
    if (!capture_each(
            path, info, [&s](const usb_transfer& t) { stream_transfer(&s, t); }, read_error))
        return false;
    return stream_finish(&s, error);
}

std::string bus_summary(const bus_check& c) {
    std::string text = plural(c.connections, "connection", "connections");
    if (c.chip_version >= 0) {
        char version[16];
        snprintf(version, sizeof version, "0x%02x", static_cast<unsigned>(c.chip_version));
        text += std::string(", chip version ") + version;
    }
    text += ", " + plural(c.control, "request", "requests") + ", " +
            plural(c.bulk, "bulk transfer", "bulk transfers") + ", " +
            plural(c.frames, "frame", "frames") + " (" + std::to_string(c.data_bytes) +
            " data bytes), " + plural(c.stalls, "stall", "stalls") + ", " +
            plural(c.timeouts, "timeout", "timeouts") + ", " +
            plural(c.halts_cleared, "halt cleared", "halts cleared") + ", " +
            plural(c.retries, "retry", "retries");
    return text;
}
