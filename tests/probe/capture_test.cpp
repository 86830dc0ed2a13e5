// Reading captures: every format and link type gives the same transfers, submit and completion
// paired; a file that is not a capture, or is cut short, is refused with the reason.
#include "bus_oracle.h"
#include "capture_read.h"
#include "capture_writer.h"

#include <stdio.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::HasSubstr;
using bytes = std::vector<uint8_t>;

static usb_capture parsed(const std::string& file) {
    usb_capture capture;
    std::string error;
    EXPECT_TRUE(
        capture_parse(reinterpret_cast<const uint8_t*>(file.data()), file.size(), &capture, &error))
        << error;
    return capture;
}

// Every kind of transfer the protocol has: both control directions, bulk both ways, a stall
// part way and the clear that follows it.
static std::vector<wire_transfer> sample() {
    bytes data(100);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    std::vector<usb_event> bus = {version_request(), mode_switch(), control_byte(0x02),
                                  mem_write(0, data.data(), data.size())};
    std::vector<wire_transfer> t = transfers_of(bus, 0x30);
    t.push_back({usb_bulk_out, {0xAC, 0x0A}, {}, 0, SIZE_MAX});
    t.push_back({usb_bulk_in, {}, bytes(10, 0x5A), 0, SIZE_MAX});
    t.push_back({usb_bulk_out, mem_write(0, data.data(), 64).bytes, {}, -32, 40});
    t.push_back(transfers_of({clear_halt(0x02)})[0]);
    return t;
}

struct kind_case {
    capture_kind kind;
    const char* format;
    uint32_t link;
};

TEST(probe_capture, every_format_reads_as_the_same_transfers) {
    const kind_case cases[] = {
        {usbmon_pcap, "pcap", 220},     {usbmon_pcap_big, "pcap", 220},
        {usbmon_pcap_189, "pcap", 189}, {usbmon_pcapng, "pcapng", 220},
        {usbpcap_pcap, "pcap", 249},    {usbpcap_pcapng, "pcapng", 249},
    };
    std::vector<wire_transfer> wanted = sample();
    for (const kind_case& c : cases) {
        SCOPED_TRACE(c.kind);
        usb_capture capture = parsed(capture_file(wanted, c.kind));
        EXPECT_EQ(capture.format, c.format);
        EXPECT_EQ(capture.link_types, std::vector<uint32_t>{c.link});
        EXPECT_EQ(capture.records, 2 * wanted.size());
        EXPECT_EQ(capture.skipped, 0u);
        ASSERT_EQ(capture.transfers.size(), wanted.size());
        bool usbpcap = c.link == 249;
        for (size_t i = 0; i < wanted.size(); ++i) {
            SCOPED_TRACE(i);
            const usb_transfer& got = capture.transfers[i];
            const wire_transfer& w = wanted[i];
            EXPECT_EQ(got.record, 2 * i + 1);
            EXPECT_EQ(got.bus, 3u);
            EXPECT_EQ(got.device, 5u);
            EXPECT_TRUE(got.data_complete);
            if (w.kind == usb_control) {
                EXPECT_EQ(got.type, transfer_control);
                EXPECT_EQ(bytes(got.setup, got.setup + 8),
                          bytes(w.bytes.begin(), w.bytes.begin() + 8));
                EXPECT_EQ(got.data, w.answer);
                // USBPcap records no request for a halt cleared: the probe stands one in.
                EXPECT_EQ(got.synthetic, usbpcap && w.bytes[0] == 0x02);
            } else {
                EXPECT_EQ(got.type, transfer_bulk);
                EXPECT_EQ(got.endpoint, w.kind == usb_bulk_out ? 0x02 : 0x82);
                EXPECT_EQ(got.data, w.kind == usb_bulk_out ? w.bytes : w.answer);
            }
            EXPECT_EQ(got.outcome, w.status == -32 ? outcome_stalled : outcome_done);
            // usbmon says how much of an OUT transfer crossed; USBPcap only that it all did.
            if (w.kind == usb_bulk_out && (!usbpcap || w.status == 0)) {
                EXPECT_TRUE(got.moved_known);
                EXPECT_EQ(got.moved, std::min(w.moved, w.bytes.size()));
            }
        }
    }
}

TEST(probe_capture, outcomes_are_read_from_the_completion_status) {
    const std::pair<int, transfer_outcome> cases[] = {
        {0, outcome_done},       {-32, outcome_stalled}, {-104, outcome_cancelled},
        {-2, outcome_cancelled}, {-19, outcome_gone},    {-108, outcome_gone},
        {-71, outcome_failed},
    };
    for (auto [status, outcome] : cases) {
        SCOPED_TRACE(status);
        std::vector<wire_transfer> t = {{usb_bulk_out, {0xA7, 0x00}, {}, status, 0}};
        EXPECT_EQ(parsed(capture_file(t, usbmon_pcap)).transfers.at(0).outcome, outcome);
    }
}

// A capture that ends between a submit and its completion.
TEST(probe_capture, a_submit_without_its_completion_is_unfinished) {
    std::string file = capture_file({{usb_bulk_out, {0xA7, 0x00}, {}, 0, SIZE_MAX}}, usbmon_pcap);
    file.resize(file.size() - 16 - 64); // the completion's record, header and all
    usb_capture capture = parsed(file);
    ASSERT_EQ(capture.transfers.size(), 1u);
    EXPECT_EQ(capture.transfers[0].outcome, outcome_unfinished);
    EXPECT_FALSE(capture.transfers[0].moved_known);
}

TEST(probe_capture, a_file_that_is_no_usb_capture_is_refused_with_the_reason) {
    std::string good = capture_file(sample(), usbmon_pcap);
    std::string ethernet = good.substr(0, 24);
    ethernet[20] = 1; // LINKTYPE_ETHERNET
    std::string pcapng = capture_file(sample(), usbmon_pcapng);
    std::string no_magic = pcapng;
    no_magic[8] = 0;                          // the section's byte-order magic
    std::string headless = pcapng.substr(28); // from the interface block on
    const std::pair<std::string, const char*> cases[] = {
        {"", "not a pcap or pcapng file"},
        {"GIF89a, say", "not a pcap or pcapng file"},
        {good.substr(0, 20), "cut short in its file header"},
        {good.substr(0, good.size() - 5), "cut short in record 16"},
        {ethernet, "no USB records in it"},
        {good.substr(0, 24), "no USB records in it"},
        {no_magic, "no byte-order magic"},
        {headless, "not a pcap or pcapng file"},
        {pcapng.substr(0, pcapng.size() - 4), "cut short, or a block is damaged"},
    };
    for (const auto& [file, reason] : cases) {
        SCOPED_TRACE(reason);
        usb_capture capture;
        std::string error;
        EXPECT_FALSE(capture_parse(reinterpret_cast<const uint8_t*>(file.data()), file.size(),
                                   &capture, &error));
        EXPECT_THAT(error, HasSubstr(reason));
    }
}

// A pcap file's records, each with its header, in order.
static std::vector<std::string> records_of(const std::string& file) {
    std::vector<std::string> out;
    for (size_t at = 24; at + 16 <= file.size();) {
        size_t captured = uint8_t(file[at + 8]) | uint8_t(file[at + 9]) << 8 |
                          uint8_t(file[at + 10]) << 16 | size_t(uint8_t(file[at + 11])) << 24;
        out.push_back(file.substr(at, 16 + captured));
        at += 16 + captured;
    }
    return out;
}

// Transfers go on as they complete, yet always in the order they were submitted; those that
// never complete are handed on unfinished, however many there are.
TEST(probe_capture, transfers_in_flight_keep_their_submit_order) {
    std::vector<wire_transfer> three;
    for (uint8_t value : {0x10, 0x11, 0x12})
        three.push_back({usb_bulk_out, {0xA7, value}, {}, 0, SIZE_MAX});
    std::string file = capture_file(three, usbmon_pcap);
    std::vector<std::string> r = records_of(file);
    ASSERT_EQ(r.size(), 6u);
    // Submit, submit, submit, then the completions last first.
    std::string reordered = file.substr(0, 24) + r[0] + r[2] + r[4] + r[5] + r[1] + r[3];
    usb_capture capture = parsed(reordered);
    ASSERT_EQ(capture.transfers.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(capture.transfers[i].record, i + 1);
        EXPECT_EQ(capture.transfers[i].data, three[i].bytes);
        EXPECT_EQ(capture.transfers[i].outcome, outcome_done);
        EXPECT_EQ(capture.transfers[i].moved, 2u);
    }

    std::vector<wire_transfer> many(5000, three[0]);
    std::string submits = capture_file(many, usbmon_pcap).substr(0, 24);
    std::vector<std::string> all = records_of(capture_file(many, usbmon_pcap));
    for (size_t i = 0; i < all.size(); i += 2) submits += all[i];
    capture = parsed(submits);
    ASSERT_EQ(capture.transfers.size(), many.size());
    EXPECT_EQ(capture.transfers.front().outcome, outcome_unfinished);
    EXPECT_EQ(capture.transfers.back().outcome, outcome_unfinished);
    EXPECT_EQ(capture.transfers.back().record, many.size());
}

// Read from a file as a stream, a capture gives what it gives read whole.
TEST(probe_capture, a_file_read_as_a_stream_reads_as_its_bytes_do) {
    std::string file = capture_file(sample(), usbmon_pcapng);
    std::string path = ::testing::TempDir() + "/probe_capture_stream.pcapng";
    FILE* out = fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    fwrite(file.data(), 1, file.size(), out);
    fclose(out);
    usb_capture read, whole = parsed(file);
    std::string error;
    ASSERT_TRUE(capture_read(path, &read, &error)) << error;
    remove(path.c_str());
    ASSERT_EQ(read.transfers.size(), whole.transfers.size());
    EXPECT_EQ(read.records, whole.records);
    for (size_t i = 0; i < read.transfers.size(); ++i) {
        EXPECT_EQ(read.transfers[i].record, whole.transfers[i].record);
        EXPECT_EQ(read.transfers[i].data, whole.transfers[i].data);
    }
}
