// The protocol check and the comparison of two captures, on streams built from the chip's
// rules (bus_oracle.h) and edited as the faults would edit them.
#include "bus_check.h"
#include "bus_compare.h"
#include "bus_oracle.h"
#include "capture_read.h"
#include "capture_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

using ::testing::HasSubstr;
using ::testing::Not;
using bytes = std::vector<uint8_t>;
using stream = std::vector<wire_transfer>;

static bus_check checked(const stream& s, capture_kind kind = usbmon_pcap,
                         const capture_options& options = {}) {
    return checked_capture(capture_file(s, kind, options));
}

static std::string all(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// quorl --fill of one colour, as the bridge puts it on the bus.
static stream fill(uint16_t pixel = 0x80C2) {
    return transfers_of(frame_connection(filled_frame(pixel)));
}

static wire_transfer control(std::vector<uint8_t> setup) {
    return {usb_control, setup, {}, 0, SIZE_MAX};
}

// The frame's blocks at another size.
static stream blocks_of(size_t size) {
    stream s = transfers_of(frame_start());
    bytes frame = filled_frame(0x80C2);
    for (size_t at = 0; at < frame.size(); at += size)
        s.push_back({usb_bulk_out,
                     mem_write(0, frame.data() + at, std::min(size, frame.size() - at)).bytes,
                     {},
                     0,
                     SIZE_MAX});
    return s;
}

TEST(probe_bus_check, a_whole_fill_follows_the_protocol) {
    bus_check c = checked(fill());
    EXPECT_EQ(all(c.departures), "");
    EXPECT_EQ(all(c.notes), "");
    EXPECT_EQ(c.connections, 1u);
    EXPECT_EQ(c.chip_version, 0x30);
    EXPECT_EQ(c.frames, 1u);
    EXPECT_EQ(c.data_bytes, 960000u);
    EXPECT_EQ(c.control, 2u);
    EXPECT_EQ(c.bulk, 237u);
    EXPECT_EQ(c.mode_switches, 1u);
    // Version, mode switch, the two pulse bytes, and one frame in the board's schedule.
    ASSERT_EQ(c.steps.size(), 5u);
    EXPECT_EQ(c.steps[0].text, "C0 5F 0000 0000 (2 bytes) -> 30 00");
    EXPECT_EQ(c.steps[1].text, "40 9A 2525 0202");
    EXPECT_EQ(c.steps[2].text, "register 02");
    EXPECT_EQ(c.steps[3].text, "register 00");
    EXPECT_EQ(c.steps[4].kind, bus_step::frame);
    EXPECT_EQ(c.steps[4].data, filled_frame(0x80C2));
    std::vector<uint32_t> schedule(234, 4096);
    schedule.push_back(1536);
    EXPECT_EQ(c.steps[4].blocks, schedule);
    EXPECT_EQ(bus_summary(c), "1 connection, chip version 0x30, 2 requests, 237 bulk transfers, 1 "
                              "frame (960000 data bytes), 0 stalls, 0 timeouts, 0 halts "
                              "cleared, 0 retries");
}

// Packet streams, not transfers: another driver's split of the same packets agrees, and so
// does every format of the same stream.
TEST(probe_bus_check, the_same_packets_in_other_transfers_and_formats_agree) {
    bus_check whole = checked(fill());
    for (capture_kind kind : {usbmon_pcap_189, usbmon_pcapng, usbpcap_pcap, usbpcap_pcapng}) {
        for (size_t split : {size_t{0}, size_t{32}, size_t{1024}}) {
            SCOPED_TRACE(std::to_string(kind) + " split " + std::to_string(split));
            capture_options options;
            options.split = split;
            bus_check other = checked(fill(), kind, options);
            EXPECT_EQ(all(other.departures), "");
            EXPECT_EQ(all(bus_compare(whole, other, "a", "b")), "");
        }
    }
}

struct edit_case {
    const char* name;
    std::function<stream()> make;
    const char* departure; // "" when the protocol allows it
    const char* note;      // "" for none
};

static stream edited(const std::function<void(stream*)>& edit) {
    stream s = fill();
    edit(&s);
    return s;
}

static const wire_transfer init_transfer = control({0x40, 0xB1, 0x02, 0x02, 0, 0, 0, 0});

TEST(probe_bus_check, each_fault_is_named_with_its_record) {
    const edit_case cases[] = {
        {"missing mode switch", [] { return edited([](stream* s) { s->erase(s->begin() + 1); }); },
         "record 3: MEM data before the mode switch (40 9A 2525 0202)", ""},
        {"changed block size", [] { return blocks_of(2048); },
         "record 9: frame 1: block 0 (data bytes 0 on) is 2048 bytes, not 4096", ""},
        {"extra request",
         [] {
             return edited([](stream* s) {
                 s->insert(s->begin() + 2, control({0x40, 0xA1, 0x34, 0x12, 0, 0, 0, 0}));
             });
         },
         "record 5: an extra request 40 A1 1234 0000: not one the bridge sends", ""},
        {"no version request", [] { return edited([](stream* s) { s->erase(s->begin()); }); },
         "record 1: 40 9A 2525 0202 before the version request (C0 5F)", ""},
        {"a mode switch with other values",
         [] {
             return edited(
                 [](stream* s) { (*s)[1].bytes = {0x40, 0x9A, 0x25, 0x25, 0x01, 0x01, 0, 0}; });
         },
         "record 3: a register write 40 9A 2525 0101 that is not the mode switch", ""},
        {"a second mode switch",
         [] { return edited([](stream* s) { s->insert(s->begin() + 100, (*s)[1]); }); },
         "record 201: an extra mode switch", ""},
        {"the init pulse after the mode switch",
         [] { return edited([](stream* s) { s->insert(s->begin() + 2, init_transfer); }); }, "",
         "record 5: the init pulse 40 B1 0202 0000 (QUORL_BRIDGE_INIT=1)"},
        {"the init pulse before the mode switch",
         [] { return edited([](stream* s) { s->insert(s->begin() + 1, init_transfer); }); },
         "record 3: the init pulse 40 B1 0202 0000 before the mode switch", ""},
        {"a second init pulse",
         [] {
             return edited([](stream* s) {
                 s->insert(s->begin() + 2, init_transfer);
                 s->insert(s->begin() + 2, init_transfer);
             });
         },
         "record 7: a second init pulse in one connection", "record 5: the init pulse"},
        {"the init pulse after data",
         [] { return edited([](stream* s) { s->insert(s->begin() + 10, init_transfer); }); },
         "record 21: the init pulse after data", ""},
        {"the clear bit left high",
         [] { return edited([](stream* s) { s->erase(s->begin() + 3); }); },
         "record 7: frame data while the address-clear bit is high", ""},
        {"no clear pulse",
         [] { return edited([](stream* s) { s->erase(s->begin() + 2, s->begin() + 4); }); },
         "record 5: frame data with no address-clear pulse before it", ""},
        {"a pulse whose bytes differ",
         [] { return edited([](stream* s) {
                  (*s)[3].bytes = {0xA7, 0x30};
              }); },
         "record 7: the clear pulse's two bytes carry different attributes (02, 30)", ""},
        {"undefined register bits",
         [] { return edited([](stream* s) {
                  (*s)[2].bytes = {0xA7, 0x82};
              }); },
         "record 5: control byte 82 sets bits the board leaves undefined", ""},
        {"a packet that is not a command",
         [] { return edited([](stream* s) { (*s)[10].bytes[32] = 0xA5; }); },
         "record 21: packet 1: starts with A5, not a command the bridge sends", ""},
        {"a frame past its end",
         [] {
             return edited([](stream* s) {
                 s->push_back(s->back());
                 s->push_back(s->back());
             });
         },
         "frame 1 runs past 960000 bytes", ""},
        {"a read request over the chip's chunk",
         [] {
             return edited([](stream* s) {
                 s->push_back({usb_bulk_out, {0xAC, 225}, {}, 0, SIZE_MAX});
             });
         },
         "packet 0: a read of 225 bytes: the chip reads 1 to 224 at a time", ""},
        {"a bulk IN with no request",
         [] {
             return edited([](stream* s) {
                 s->push_back({usb_bulk_in, {}, bytes(4), 0, SIZE_MAX});
             });
         },
         "a bulk IN with no read request (AC n or A0) before it", ""},
        {"an init pulse with another mode",
         [] {
             return edited([](stream* s) {
                 s->insert(s->begin() + 2, control({0x40, 0xB1, 0x02, 0x01, 0, 0, 0, 0}));
             });
         },
         "record 5: the init pulse 40 B1 0102 0000 with other values than the bridge's", ""},
        {"the pins read before the mode switch",
         [] {
             return edited([](stream* s) {
                 s->insert(s->begin() + 1, {usb_bulk_out, {0xA0}, {}, 0, SIZE_MAX});
                 s->insert(s->begin() + 2, {usb_bulk_in, {}, {0xFF, 0xED, 0xC3}, 0, SIZE_MAX});
             });
         },
         "", ""},
        {"a status answer of the wrong size",
         [] {
             return edited([](stream* s) {
                 s->push_back({usb_bulk_out, {0xA0}, {}, 0, SIZE_MAX});
                 s->push_back({usb_bulk_in, {}, {0xFF, 0xED}, 0, SIZE_MAX});
             });
         },
         "a status answer of 2 bytes, not 3", ""},
        {"a halt cleared with no stall",
         [] {
             return edited(
                 [](stream* s) { s->insert(s->begin() + 5, transfers_of({clear_halt(0x02)})[0]); });
         },
         "record 11: a halt cleared on endpoint 02 with no stall before it", ""},
    };
    for (const edit_case& c : cases) {
        SCOPED_TRACE(c.name);
        bus_check got = checked(c.make());
        if (*c.departure)
            EXPECT_THAT(all(got.departures), HasSubstr(c.departure));
        else
            EXPECT_EQ(all(got.departures), "");
        if (*c.note)
            EXPECT_THAT(all(got.notes), HasSubstr(c.note));
        else
            EXPECT_EQ(all(got.notes), "");
    }
}

// What a stall asks of the bridge: the halt cleared before anything else on the endpoint,
// the mode switch again before more data, and a resend only of a connection's first transfer.
TEST(probe_bus_check, after_a_stall_the_halt_is_cleared_and_the_chip_switched_again) {
    stream s = transfers_of(frame_start());
    bytes frame = filled_frame(0x001F);
    wire_transfer block = {usb_bulk_out, mem_write(0, frame.data(), 4096).bytes, {}, 0, SIZE_MAX};
    wire_transfer stalled = block;
    stalled.status = -32;
    stalled.moved = 100;
    wire_transfer clear = transfers_of({clear_halt(0x02)})[0];
    wire_transfer again = transfers_of({mode_switch()})[0];
    stream pulse = transfers_of({control_byte(0x02), control_byte(0x00)});
    struct stall_case {
        const char* name;
        stream tail;
        const char* departure;
        unsigned halts, stalls;
    } cases[] = {
        {"cleared and switched again",
         {block, stalled, clear, again, pulse[0], pulse[1], block},
         "",
         1,
         1},
        {"never cleared", {block, stalled}, "record 11: the stall was never cleared", 0, 1},
        {"not cleared before the next transfer",
         {stalled, block},
         "record 11: the stall of record 9 was not cleared before this transfer",
         0,
         1},
        {"no mode switch after it",
         {stalled, clear, block},
         "record 13: data after the failed transfer of record 9 without the mode switch again",
         1,
         1},
    };
    for (const stall_case& c : cases) {
        SCOPED_TRACE(c.name);
        stream all_of = s;
        all_of.insert(all_of.end(), c.tail.begin(), c.tail.end());
        bus_check got = checked(all_of);
        if (*c.departure)
            EXPECT_THAT(all(got.departures), HasSubstr(c.departure));
        else
            EXPECT_EQ(all(got.departures), "");
        EXPECT_THAT(all(got.notes),
                    HasSubstr("the transfer on endpoint 02 stalled after 100 of 4229 bytes"));
        EXPECT_EQ(got.halts_cleared, c.halts);
        EXPECT_EQ(got.stalls, c.stalls);
    }
}

TEST(probe_bus_check, a_halt_left_before_the_connection_is_cleared_and_the_first_transfer_resent) {
    stream s = transfers_of({version_request(), mode_switch()});
    wire_transfer first = transfers_of({control_byte(0x02)})[0];
    wire_transfer stalled = first;
    stalled.status = -32;
    stalled.moved = 0;
    s.push_back(stalled);
    s.push_back(transfers_of({clear_halt(0x02)})[0]);
    s.push_back(first);
    s.push_back(transfers_of({control_byte(0x00)})[0]);
    bus_check got = checked(s);
    EXPECT_EQ(all(got.departures), "");
    EXPECT_THAT(all(got.notes), HasSubstr("record 9: the connection's first transfer met a halt "
                                          "left before it: cleared and sent once more"));
    EXPECT_EQ(got.retries, 1u);
    // Later in a connection there is no resend: the same bytes again need the mode switch.
    stream later = s;
    later.erase(later.begin() + 2, later.begin() + 5);
    later.insert(later.begin() + 2, first);
    later.insert(later.begin() + 3, stalled);
    later.insert(later.begin() + 4, transfers_of({clear_halt(0x02)})[0]);
    got = checked(later);
    EXPECT_THAT(all(got.departures), HasSubstr("without the mode switch again"));
    EXPECT_EQ(got.retries, 0u);
}

TEST(probe_bus_check, a_transfer_the_host_gave_up_on_is_a_timeout) {
    stream s = fill();
    s[20].status = -104;
    s[20].moved = 64;
    s.resize(21);
    bus_check got = checked(s);
    EXPECT_EQ(got.timeouts, 1u);
    EXPECT_THAT(all(got.notes),
                HasSubstr("record 41: the transfer on endpoint 02 cancelled (timed out) after 64"));
    EXPECT_EQ(all(got.departures), "");
}

// A snap length cuts every long record: what the capture does not hold is not judged, and one
// warning says so, whatever the cut leaves of the last packet.
TEST(probe_bus_check, a_capture_cut_by_its_snap_length_warns_instead_of_failing) {
    struct snap_case {
        size_t snap;
        const char* said;
        unsigned frames; // cut to nothing, the register's pulse is gone too
    } cases[] = {
        {64 + 200, "record 9: capture cut at 200 bytes: sizes unchecked (235 transfers cut", 1},
        {64 + 32, "record 9: capture cut at 32 bytes: sizes unchecked (235 transfers cut", 1},
        {64 + 1, "record 5: capture cut at 1 bytes: sizes unchecked (237 transfers cut", 0},
    };
    for (const snap_case& c : cases) {
        SCOPED_TRACE(c.snap);
        capture_options options;
        options.snap = c.snap;
        bus_check got = checked(fill(), usbmon_pcap, options);
        EXPECT_EQ(all(got.departures), "");
        EXPECT_THAT(all(got.notes), HasSubstr(c.said));
        EXPECT_EQ(got.frames, c.frames);
    }
    // A whole capture says nothing of cuts.
    EXPECT_THAT(all(checked(fill()).notes), Not(HasSubstr("capture cut")));
}

TEST(probe_bus_check, a_capture_without_the_chips_traffic_is_refused) {
    stream s = {control({0x80, 0x06, 0x00, 0x01, 0, 0, 0x12, 0})}; // GET_DESCRIPTOR, the host's
    std::string file = capture_file(s, usbmon_pcap);
    usb_capture capture;
    bus_check result;
    std::string error;
    ASSERT_TRUE(capture_parse(reinterpret_cast<const uint8_t*>(file.data()), file.size(), &capture,
                              &error));
    EXPECT_FALSE(bus_check_capture(capture, &result, &error));
    EXPECT_THAT(error, HasSubstr("no CH341 traffic in it"));
}

struct compare_case {
    const char* name;
    std::function<stream()> other;
    std::vector<const char*> departures; // in order; none when they agree
};

TEST(probe_bus_compare, two_captures_depart_where_their_streams_do) {
    const compare_case cases[] = {
        {"the same", [] { return fill(); }, {}},
        {"another colour",
         [] { return fill(0x80C3); },
         {"frame 1 (a record 9, b record 9): the data departs at byte 0 (pixel 0: row 0, column "
          "0): C2 in a, C3 in b"}},
        {"one pixel late in the frame",
         [] { return edited([](stream* s) { (*s)[200].bytes[1] ^= 0xFF; }); },
         {"the data departs at byte 802816 (pixel 401408: row 501, column 608): C2 in a, 3D in b"}},
        {"the mode switch missing",
         [] { return edited([](stream* s) { s->erase(s->begin() + 1); }); },
         {"step 2: a has record 3, 40 9A 2525 0202, b has record 3, register 02"}},
        {"another block size",
         [] { return blocks_of(2048); },
         {"frame 1 (a record 9, b record 9): block 0 is 4096 bytes in a, 2048 in b"}},
        {"a request more",
         [] { return edited([](stream* s) { s->push_back(init_transfer); }); },
         {"b goes on after step 5 with record 479, 40 B1 0202 0000 (1 step more)"}},
        // The same register byte again is one step counted twice: the count departs.
        {"the register written once more",
         [] { return edited([](stream* s) { s->insert(s->begin() + 2, (*s)[2]); }); },
         {"step 4: record 5, register 02, 1 time in a row in a, 2 times in b"}},
        {"another chip",
         [] { return transfers_of(frame_connection(filled_frame(0x80C2)), 0x20); },
         {"step 1: a has record 1, C0 5F 0000 0000 (2 bytes) -> 30 00, b has record 1, C0 5F "
          "0000 0000 (2 bytes) -> 20 00"}},
    };
    bus_check a = checked(fill());
    for (const compare_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> got = bus_compare(a, checked(c.other()), "a", "b");
        ASSERT_EQ(got.size(), c.departures.size()) << all(got);
        for (size_t i = 0; i < got.size(); ++i) EXPECT_THAT(got[i], HasSubstr(c.departures[i]));
    }
}
