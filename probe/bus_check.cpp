#include "bus_check.h"

#include "format.h"
#include "judge.h"
#include "protocol.h"

#include <stdio.h>

#include <algorithm>

// CLEAR_FEATURE(ENDPOINT_HALT): a standard request to an endpoint (USB 2.0, 9.4.1).
constexpr uint8_t request_clear_feature = 0x01;
// The register bits the board leaves undefined (format.h): 7, 3, 2 and 0.
constexpr uint8_t register_undefined_bits = 0x8D;
// The vendor's DLL takes at most 4,096 bytes a memory write call; the bridge's read chunk.
constexpr size_t most_read = ch341_read_chunk_a;
// Enough departures to find the cause; the rest are counted.
constexpr size_t most_listed = 20;

namespace {
struct walk {
    bus_check* out = nullptr;
    size_t record = 0; // of the transfer being read
    // The connection: from a version request on.
    bool connected = false, mode = false, mode_sent = false, init = false, sent_data = false;
    bool need_mode = false, first_bulk = true, flagged_mode = false, flagged_unconnected = false;
    size_t failed_record = 0;
    // A stall on 0x02 waiting for its clear, and whether the transfer after it may be a resend.
    bool stall_open = false, retry_allowed = false;
    size_t stall_record = 0;
    std::vector<uint8_t> stalled_data;
    // The register and the frame being written.
    bool clear_high = false;
    int pulse_value = -1;
    bool frame_open = false, frame_pulsed = false, frame_failed = false;
    uint32_t block_fill = 0;
    size_t frame_step = 0;
    bool flagged_long = false, flagged_high = false;
    unsigned pending_read = 0;
    bool pending_status = false;
    size_t dropped = 0; // departures past the listed ones
    size_t others = 0;  // transfers on endpoints the bridge does not use
};
} // namespace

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

static std::string bytes_text(const std::vector<uint8_t>& data, size_t most = 8) {
    std::string text;
    char byte[4];
    for (size_t i = 0; i < data.size() && i < most; ++i) {
        snprintf(byte, sizeof byte, "%s%02X", i ? " " : "", data[i]);
        text += byte;
    }
    return data.size() > most ? text + " ..." : text;
}

static bus_step& add_step(walk* w, bus_step::kind_t kind, const std::string& text) {
    w->out->steps.push_back(bus_step{kind, w->record, text, {}, {}});
    return w->out->steps.back();
}

// The frame in progress ends: its last block is closed and every block is held to the
// schedule: 4,096 bytes each, the last one what is left.
static void end_frame(walk* w) {
    if (!w->frame_open) return;
    // A pulse that no data followed started no frame.
    if (w->out->steps[w->frame_step].data.empty()) {
        w->out->steps.erase(w->out->steps.begin() + static_cast<long>(w->frame_step));
        --w->out->frames;
        w->frame_open = false;
        w->block_fill = 0;
        return;
    }
    bus_step& frame = w->out->steps[w->frame_step];
    if (w->block_fill > 0) frame.blocks.push_back(w->block_fill);
    w->block_fill = 0;
    w->frame_open = false;
    size_t frame_number = w->out->frames;
    size_t wrong = 0, first = 0;
    uint64_t start = 0, first_start = 0;
    for (size_t i = 0; i < frame.blocks.size(); ++i) {
        bool last = i + 1 == frame.blocks.size();
        bool fits = last ? frame.blocks[i] <= block_bytes || w->frame_failed
                         : frame.blocks[i] == block_bytes;
        if (!fits && wrong++ == 0) first = i, first_start = start;
        start += frame.blocks[i];
    }
    frame.text = "frame of " + std::to_string(frame.data.size()) + " bytes in " +
                 std::to_string(frame.blocks.size()) + " blocks";
    if (wrong == 0) return;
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

static void start_frame(walk* w, bool pulsed) {
    end_frame(w);
    add_step(w, bus_step::frame, "frame");
    w->frame_step = w->out->steps.size() - 1;
    w->frame_open = true;
    w->frame_pulsed = pulsed;
    w->frame_failed = false;
    w->flagged_long = false;
    ++w->out->frames;
    if (!pulsed)
        depart(w, "frame data with no address-clear pulse before it: it lands wherever the "
                  "board's write address stands");
}

static void new_connection(walk* w) {
    end_frame(w);
    w->connected = true;
    w->mode = w->mode_sent = w->init = w->sent_data = false;
    w->need_mode = w->flagged_mode = w->flagged_unconnected = false;
    w->first_bulk = true;
    w->clear_high = false;
    w->pulse_value = -1;
    ++w->out->connections;
}

static void vendor_request(walk* w, const usb_transfer& t) {
    const uint8_t* s = t.setup;
    unsigned value = s[2] | s[3] << 8, index = s[4] | s[5] << 8;
    std::string text = setup_text(s);
    bool done = t.outcome == outcome_done;
    bool in = s[0] & 0x80;
    if (in && done) text += " -> " + (t.data.empty() ? std::string("nothing") : bytes_text(t.data));
    if (!done) text += " " + std::string(outcome_name(t.outcome));

    if (s[0] == 0xC0 && s[1] == probe_request_read_register) {
        note(w, "register read " + text +
                    " (quorl-probe reads the mode register; the bridge "
                    "never does)");
        return;
    }
    ++w->out->control;
    add_step(w, bus_step::request, text);
    if (s[0] == 0xC0 && s[1] == ch341_request_version) {
        new_connection(w);
        if (done && !t.data.empty())
            w->out->chip_version = t.data[0];
        else
            note(w, "the chip did not answer its version request (" +
                        std::string(outcome_name(t.outcome)) + ")");
        return;
    }
    if (!w->connected && !w->flagged_unconnected) {
        w->flagged_unconnected = true;
        depart(w, text + " before the version request (C0 5F) that opens a connection");
    }
    if (s[0] == 0x40 && s[1] == ch341_request_mode) {
        if (value != ch341_mode_value || index != ch341_mode_index) {
            depart(w,
                   "a register write " + text + " that is not the mode switch (40 9A 2525 0202)");
            return;
        }
        ++w->out->mode_switches;
        if (w->mode_sent && !w->need_mode)
            depart(w, "an extra mode switch: the bridge sends it once a connection, and again "
                      "only after a failed transfer");
        w->mode_sent = true;
        w->mode = done;
        w->need_mode = !done;
        w->flagged_mode = false;
        if (!done)
            note(w,
                 "the chip refused the mode switch (" + std::string(outcome_name(t.outcome)) + ")");
        return;
    }
    if (s[0] == 0x40 && s[1] == ch341_request_init) {
        if (value != ch341_init_value || index != 0)
            depart(w, "the init pulse " + text +
                          " with other values than the bridge's (0202 "
                          "0000): its wValue carries the mode the chip takes");
        else if (!w->mode_sent)
            depart(w, "the init pulse " + text + " before the mode switch");
        else if (w->init)
            depart(w, "a second init pulse in one connection");
        else if (w->sent_data)
            depart(w, "the init pulse after data: the bridge sends it once, right after the mode "
                      "switch");
        else
            note(w, "the init pulse " + text + " (QUORL_BRIDGE_INIT=1)");
        w->init = true;
        return;
    }
    depart(w, "an extra request " + text + ": not one the bridge sends");
}

static void clear_halt(walk* w, const usb_transfer& t) {
    unsigned endpoint = t.setup[4];
    ++w->out->halts_cleared;
    add_step(w, bus_step::halt_cleared, "clear the halt of endpoint " + bytes_text({t.setup[4]}));
    if (endpoint != ch341_bulk_out || !w->stall_open) {
        depart(w, "a halt cleared on endpoint " + bytes_text({t.setup[4]}) +
                      " with no stall before it");
        return;
    }
    w->stall_open = false;
}

// The data bytes of one A6 packet: into the frame, a block ending at a short packet.
static void frame_data(walk* w, const uint8_t* data, size_t size) {
    if (!w->frame_open) start_frame(w, false);
    if (w->clear_high && !w->flagged_high) {
        w->flagged_high = true;
        depart(w, "frame data while the address-clear bit is high: every byte lands at "
                  "address 0");
    }
    bus_step& frame = w->out->steps[w->frame_step];
    // A frame is named by where its data starts, not by its pulse.
    if (frame.data.empty()) frame.record = w->record;
    frame.data.insert(frame.data.end(), data, data + size);
    w->out->data_bytes += size;
    w->block_fill += static_cast<uint32_t>(size);
    if (size < ch341_packet_data) {
        frame.blocks.push_back(w->block_fill);
        w->block_fill = 0;
    }
    if (frame.data.size() > frame_bytes && !w->flagged_long) {
        w->flagged_long = true;
        depart(w, "frame " + std::to_string(w->out->frames) + " runs past " +
                      std::to_string(frame_bytes) + " bytes: the board drops the rest");
    }
}

static void register_byte(walk* w, uint8_t value) {
    // A register write ends the block before it; a frame goes on until its next pulse.
    if (w->frame_open && w->block_fill > 0) {
        w->out->steps[w->frame_step].blocks.push_back(w->block_fill);
        w->block_fill = 0;
    }
    add_step(w, bus_step::register_byte, "register " + bytes_text({value}));
    if (value & register_undefined_bits)
        depart(w, "control byte " + bytes_text({value}) +
                      " sets bits the board leaves undefined (7, 3, 2 or 0)");
    if (value & register_address_clear) {
        w->clear_high = true;
        w->pulse_value = value;
        return;
    }
    if (w->clear_high) {
        w->clear_high = false;
        w->flagged_high = false;
        if (register_attribute(static_cast<uint8_t>(w->pulse_value)) != register_attribute(value))
            depart(w, "the clear pulse's two bytes carry different attributes (" +
                          bytes_text({static_cast<uint8_t>(w->pulse_value)}) + ", " +
                          bytes_text({value}) + ")");
        start_frame(w, true);
    }
}

static void packets(walk* w, const usb_transfer& t) {
    size_t crossed = t.moved_known ? std::min<size_t>(t.moved, t.data.size()) : t.data.size();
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
            w->pending_status = true;
            add_step(w, bus_step::read, "status");
        } else if (p[0] == ch341_mem_read_addr0) {
            end_frame(w);
            unsigned n = size > 1 ? p[1] : 0;
            size_t most = w->out->chip_version >= 0 && w->out->chip_version < ch341_version_a
                              ? ch341_read_chunk
                              : most_read;
            if (size != 2)
                depart(w, where + "a read request of " + std::to_string(size) +
                              " bytes: it is AC and a count, 2 bytes");
            else if (n == 0 || n > most)
                depart(w, where + "a read of " + std::to_string(n) +
                              " bytes: the chip reads 1 to " + std::to_string(most) + " at a time");
            w->pending_read = n;
            add_step(w, bus_step::read, "read " + std::to_string(n) + " bytes");
        } else {
            depart(w, where + "starts with " + bytes_text({p[0]}) +
                          ", not a command the bridge sends (A6, A7, AC or A0)");
        }
    }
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
    if (w->frame_open) w->frame_failed = true;
    end_frame(w);
    w->need_mode = true;
    w->mode = false;
    w->flagged_mode = false;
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
    if (!w->connected && !w->flagged_unconnected) {
        w->flagged_unconnected = true;
        depart(w, "MEM data before the version request (C0 5F) that opens a connection");
    }
    bool retry = false;
    if (w->stall_open) {
        depart(w, "the stall of record " + std::to_string(w->stall_record) +
                      " was not cleared before this transfer");
        w->stall_open = false;
    } else if (w->retry_allowed && t.data == w->stalled_data) {
        retry = true;
        ++w->out->retries;
        note(w, "the connection's first transfer met a halt left before it: cleared and sent "
                "once more");
    }
    w->retry_allowed = false;
    bool data = needs_mem_mode(t);
    if (data && !retry && (!w->mode || w->need_mode) && !w->flagged_mode && w->connected) {
        w->flagged_mode = true;
        if (w->need_mode && w->mode_sent)
            depart(w, "data after the failed transfer of record " +
                          std::to_string(w->failed_record) +
                          " without the mode switch again (40 9A 2525 0202)");
        else
            depart(w, "MEM data before the mode switch (40 9A 2525 0202): in EPP mode the chip "
                      "runs EPP strobes, and the board receives nothing it understands");
    }
    bool first = w->first_bulk;
    w->first_bulk = false;
    w->sent_data = w->sent_data || data;
    packets(w, t);
    if (!t.data_complete) note(w, "the capture holds only part of this transfer's data");
    if (t.outcome == outcome_done) {
        // A resend of the first transfer needs no new switch: the chip took the first one.
        if (retry) w->mode = true, w->need_mode = false;
        return;
    }
    if (t.outcome == outcome_unfinished) {
        note(w, "the capture ends before this transfer completed");
        return;
    }
    bool nothing = t.moved_known && t.moved == 0;
    if (t.outcome == outcome_stalled) {
        w->stall_open = true;
        w->stall_record = w->record;
        w->retry_allowed = first && nothing;
        w->stalled_data = t.data;
    }
    failed(w, t);
}

static void bulk_in(walk* w, const usb_transfer& t) {
    ++w->out->bulk;
    if (w->pending_status) {
        if (t.outcome == outcome_done && t.data.size() != ch341_status_bytes)
            depart(w, "a status answer of " + std::to_string(t.data.size()) + " bytes, not " +
                          std::to_string(ch341_status_bytes));
    } else if (w->pending_read == 0) {
        depart(w, "a bulk IN with no read request (AC n or A0) before it");
    } else if (t.outcome == outcome_done && t.data.size() != w->pending_read) {
        depart(w, "a read of " + std::to_string(w->pending_read) + " bytes answered with " +
                      std::to_string(t.data.size()));
    }
    for (auto it = w->out->steps.rbegin(); it != w->out->steps.rend(); ++it)
        if (it->kind == bus_step::read) {
            it->data = t.data;
            break;
        }
    w->pending_read = 0;
    w->pending_status = false;
    w->first_bulk = false;
    if (t.outcome != outcome_done && t.outcome != outcome_unfinished) failed(w, t);
}

static bool is_chip_traffic(const usb_transfer& t) {
    if (t.type == transfer_control) return (t.setup[0] & 0x60) == 0x40;
    return t.type == transfer_bulk && (t.endpoint == ch341_bulk_out || t.endpoint == ch341_bulk_in);
}

bool bus_check_capture(const usb_capture& capture, bus_check* out, std::string* error) {
    *out = bus_check();
    walk w;
    w.out = out;
    bool found = false;
    std::vector<std::pair<unsigned, unsigned>> others;
    for (const usb_transfer& t : capture.transfers) {
        if (!is_chip_traffic(t)) continue;
        if (!found) {
            found = true;
            out->bus = t.bus;
            out->device = t.device;
        } else if ((t.bus != out->bus || t.device != out->device) &&
                   std::find(others.begin(), others.end(), std::make_pair(t.bus, t.device)) ==
                       others.end()) {
            others.push_back({t.bus, t.device});
        }
    }
    if (!found) {
        *error = "no CH341 traffic in it: no vendor request, nothing on endpoints 0x02 and 0x82";
        return false;
    }
    for (auto& [bus, device] : others)
        out->notes.push_back("the capture also shows device " + std::to_string(device) +
                             " on bus " + std::to_string(bus) +
                             " talking as a CH341; only the "
                             "first is checked");
    for (const usb_transfer& t : capture.transfers) {
        if (t.bus != out->bus || t.device != out->device) continue;
        w.record = t.record;
        const uint8_t* s = t.setup;
        if (t.type == transfer_control) {
            if ((s[0] & 0x60) == 0x40)
                vendor_request(&w, t);
            else if (s[0] == 0x02 && s[1] == request_clear_feature && s[2] == 0 && s[3] == 0)
                clear_halt(&w, t);
            // Other standard requests belong to the host's stack, not to the protocol.
        } else if (t.type == transfer_bulk && t.endpoint == ch341_bulk_out) {
            bulk_out(&w, t);
        } else if (t.type == transfer_bulk && t.endpoint == ch341_bulk_in) {
            bulk_in(&w, t);
        } else {
            ++w.others;
        }
    }
    w.record = capture.transfers.empty() ? 0 : capture.transfers.back().record;
    end_frame(&w);
    if (w.stall_open) {
        w.record = w.stall_record;
        depart(&w, "the stall was never cleared: the chip keeps the halt for every later "
                   "program until it is");
    }
    if (w.others > 0)
        out->notes.push_back(std::to_string(w.others) +
                             " transfers on endpoints the bridge does not use (0x81, interrupt "
                             "IN, say) were left out");
    if (w.dropped > 0)
        out->departures.push_back("and " + std::to_string(w.dropped) + " more departures");
    return true;
}

static std::string plural(uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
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

static std::string step_name(const bus_step& s) {
    return "record " + std::to_string(s.record) + ", " + s.text;
}

// Where in the panel a frame's byte lies.
static std::string pixel_of(size_t byte) {
    size_t pixel = byte / 2;
    return "pixel " + std::to_string(pixel) + ": row " + std::to_string(pixel / panel_width) +
           ", column " + std::to_string(pixel % panel_width);
}

static void compare_frames(const bus_step& a, const bus_step& b, size_t number,
                           const std::string& na, const std::string& nb,
                           std::vector<std::string>* out) {
    std::string frame = "frame " + std::to_string(number) + " (" + na + " record " +
                        std::to_string(a.record) + ", " + nb + " record " +
                        std::to_string(b.record) + "): ";
    size_t common = std::min(a.data.size(), b.data.size());
    auto departs = std::mismatch(a.data.begin(), a.data.begin() + common, b.data.begin());
    if (departs.first != a.data.begin() + common) {
        size_t byte = departs.first - a.data.begin();
        out->push_back(frame + "the data departs at byte " + std::to_string(byte) + " (" +
                       pixel_of(byte) + "): " + bytes_text({*departs.first}) + " in " + na + ", " +
                       bytes_text({*departs.second}) + " in " + nb);
    }
    if (a.data.size() != b.data.size())
        out->push_back(frame + std::to_string(a.data.size()) + " bytes in " + na + ", " +
                       std::to_string(b.data.size()) + " in " + nb);
    size_t blocks = std::min(a.blocks.size(), b.blocks.size());
    for (size_t i = 0; i < blocks; ++i) {
        if (a.blocks[i] == b.blocks[i]) continue;
        out->push_back(frame + "block " + std::to_string(i) + " is " + std::to_string(a.blocks[i]) +
                       " bytes in " + na + ", " + std::to_string(b.blocks[i]) + " in " + nb);
        return;
    }
    if (a.blocks.size() != b.blocks.size())
        out->push_back(frame + std::to_string(a.blocks.size()) + " blocks in " + na + ", " +
                       std::to_string(b.blocks.size()) + " in " + nb);
}

std::vector<std::string> bus_compare(const bus_check& a, const bus_check& b, const std::string& na,
                                     const std::string& nb) {
    std::vector<std::string> out;
    size_t common = std::min(a.steps.size(), b.steps.size()), frames = 0;
    for (size_t i = 0; i < common; ++i) {
        const bus_step &x = a.steps[i], &y = b.steps[i];
        if (x.kind == bus_step::frame && y.kind == bus_step::frame) {
            compare_frames(x, y, ++frames, na, nb, &out);
            continue;
        }
        if (x.kind != y.kind || x.text != y.text || x.data != y.data) {
            out.push_back("step " + std::to_string(i + 1) + ": " + na + " has " + step_name(x) +
                          ", " + nb + " has " + step_name(y));
            return out;
        }
    }
    const bus_check& longer = a.steps.size() > b.steps.size() ? a : b;
    if (a.steps.size() != b.steps.size())
        out.push_back((&longer == &a ? na : nb) + " goes on after step " + std::to_string(common) +
                      " with " + step_name(longer.steps[common]) + " (" +
                      plural(longer.steps.size() - common, "step", "steps") + " more)");
    return out;
}
