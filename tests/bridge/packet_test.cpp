// The MEM packet layout, against packets spelled out here byte by byte.
#include "packet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The packets for `size` bytes of `data`, written the slow way: a command byte before every
// 31st data byte.
static std::vector<uint8_t> spelled_out(uint8_t command, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> wire;
    for (size_t i = 0; i < data.size(); ++i) {
        if (i % 31 == 0) wire.push_back(command);
        wire.push_back(data[i]);
    }
    return wire;
}

static std::vector<uint8_t> counting(size_t size) {
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
    return data;
}

struct write_case {
    size_t size, packets, wire;
};

// Named by size, in the cases' names and in test listings (not their bytes).
static std::string write_name(const write_case& c) { return "bytes" + std::to_string(c.size); }

static void PrintTo(const write_case& c, std::ostream* out) { *out << write_name(c); }

class packet_write : public ::testing::TestWithParam<write_case> {};

TEST_P(packet_write, lays_out_whole_packets_and_one_remainder) {
    const write_case c = GetParam();
    EXPECT_EQ(packet_count(c.size), c.packets);
    EXPECT_EQ(packet_wire_bytes(c.size), c.wire);
    for (uint8_t command : {uint8_t{0xA6}, uint8_t{0xA7}}) {
        std::vector<uint8_t> data = counting(c.size);
        // One byte past the end stays untouched.
        std::vector<uint8_t> out(c.wire + 1, 0x5A);
        EXPECT_EQ(packet_build_write(command, data.data(), data.size(), out.data()), c.wire);
        EXPECT_EQ(out.back(), 0x5A);
        out.pop_back();
        EXPECT_EQ(out, spelled_out(command, data));
        // Every packet but the last is exactly 32 bytes.
        for (size_t at = 0; at + 32 < out.size(); at += 32) ASSERT_EQ(out[at], command);
        EXPECT_EQ(packet_data_sent(c.size, c.wire), c.size);
    }
}

INSTANTIATE_TEST_SUITE_P(sizes, packet_write,
                         ::testing::Values(write_case{0, 0, 0}, write_case{1, 1, 2},
                                           write_case{31, 1, 32}, write_case{32, 2, 34},
                                           write_case{62, 2, 64}, write_case{4096, 133, 4229},
                                           write_case{1536, 50, 1586}),
                         [](const ::testing::TestParamInfo<write_case>& info) {
                             return write_name(info.param);
                         });

TEST(packet_write, a_frame_is_the_floor_of31172_packets_and991172_bytes) {
    size_t packets = 234 * packet_count(4096) + packet_count(1536);
    size_t wire = 234 * packet_wire_bytes(4096) + packet_wire_bytes(1536);
    EXPECT_EQ(packets, 31172u);
    EXPECT_EQ(wire, 991172u);
}

TEST(packet_write, a_long_transfer_ends_on_a_packet_boundary) {
    EXPECT_EQ(packet_wire_bytes(packet_transfer_data), packet_max_per_transfer * 32);
}

// Data bytes the chip took when a transfer stopped after `wire` bytes.
struct partial_case {
    size_t size, wire, sent;
};

static std::string partial_name(const partial_case& c) {
    return "bytes" + std::to_string(c.size) + "_wire" + std::to_string(c.wire);
}

static void PrintTo(const partial_case& c, std::ostream* out) { *out << partial_name(c); }

class packet_partial : public ::testing::TestWithParam<partial_case> {};

TEST_P(packet_partial, counts_only_data_that_reached_the_chip) {
    const partial_case c = GetParam();
    EXPECT_EQ(packet_data_sent(c.size, c.wire), c.sent);
}

INSTANTIATE_TEST_SUITE_P(
    cuts, packet_partial,
    ::testing::Values(partial_case{4096, 0, 0},       // nothing went out
                      partial_case{4096, 1, 0},       // a command byte alone carries no data
                      partial_case{4096, 2, 1},       // a command byte and one data byte
                      partial_case{4096, 31, 30},     // one byte short of a whole packet
                      partial_case{4096, 32, 31},     // one whole packet
                      partial_case{4096, 33, 31},     // and the next packet's command byte
                      partial_case{4096, 100, 96},    // three packets and 3 data bytes
                      partial_case{4096, 4224, 4092}, // the 132 whole packets
                      partial_case{4096, 4228, 4095}, // all but the last byte
                      partial_case{4096, 4229, 4096}, // everything
                      partial_case{1, 2, 1}),
    [](const ::testing::TestParamInfo<partial_case>& info) { return partial_name(info.param); });

TEST(packet_read, chunk_grows_from_version20) {
    EXPECT_EQ(packet_read_chunk(0x10), 31u);
    EXPECT_EQ(packet_read_chunk(0x1F), 31u);
    EXPECT_EQ(packet_read_chunk(0x20), 224u);
    EXPECT_EQ(packet_read_chunk(0x30), 224u);
}

TEST(packet_read, request_is_ac_then_the_count) {
    uint8_t out[3] = {0, 0, 0x5A};
    EXPECT_EQ(packet_build_read(224, out), 2u);
    EXPECT_EQ(out[0], 0xAC);
    EXPECT_EQ(out[1], 224);
    EXPECT_EQ(out[2], 0x5A);
}
