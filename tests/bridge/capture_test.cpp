// The capture's usbmon records, against headers spelled out here byte by byte from the
// layout in usbmon.h (tshark reads whole captures in bridge_bus_tests).
#include "bus_oracle.h"
#include "capture.h"
#include "usbmon.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const uint8_t version_setup[8] = {0xC0, 0x5F, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00};
const uint8_t payload[3] = {0xA7, 0x02, 0x5A};

struct record_case {
    const char* name;
    uint8_t type;
    capture_transfer transfer;
    int32_t status;
    uint32_t length, captured;
    const char* expected; // id, type ... setup; the 16 zero bytes after them; the data
};

// Test listings print a case by its name, not its bytes.
void PrintTo(const record_case& c, std::ostream* out) { *out << c.name; }

class capture_records : public ::testing::TestWithParam<record_case> {};

TEST_P(capture_records, lay_out_the_usbmon_header) {
    const record_case c = GetParam();
    std::vector<uint8_t> out(usbmon_header_bytes + c.captured, 0xEE);
    size_t size = capture_record(c.type, 7, c.transfer, 0x12345678, 0xABCDE, c.status, c.length,
                                 payload, c.captured, out.data());
    std::vector<uint8_t> expected = hex_bytes(c.expected);
    expected.insert(expected.begin() + 48, 16, 0x00);
    ASSERT_EQ(size, expected.size());
    for (size_t i = 0; i < size; ++i) EXPECT_EQ(int(out[i]), int(expected[i])) << "byte " << i;
}

// Each expected header: id, type, transfer, endpoint, device, bus, setup flag, data flag,
// ts_sec, ts_usec; then status, length, captured, setup.
INSTANTIATE_TEST_SUITE_P(
    events, capture_records,
    ::testing::Values(
        // The chip version request going out: setup valid, no data yet.
        record_case{"control_in_submitted",
                    usbmon_submission,
                    {usbmon_control, 0x80, 5, 3, version_setup, 2},
                    usbmon_in_progress,
                    2,
                    0,
                    "0700000000000000 53 02 80 05 0300 00 3c 7856341200000000 debc0a00"
                    "8dffffff 02000000 00000000 c05f000000000200"},
        // Its answer: no setup on a completion, the data follows.
        record_case{"control_in_completed",
                    usbmon_completion,
                    {usbmon_control, 0x80, 5, 3, version_setup, 2},
                    usbmon_ok,
                    2,
                    2,
                    "0700000000000000 43 02 80 05 0300 2d 00 7856341200000000 debc0a00"
                    "00000000 02000000 02000000 0000000000000000 a702"},
        record_case{"bulk_out_submitted",
                    usbmon_submission,
                    {usbmon_bulk, 0x02, 5, 3, nullptr, 3},
                    usbmon_in_progress,
                    3,
                    3,
                    "0700000000000000 53 03 02 05 0300 2d 00 7856341200000000 debc0a00"
                    "8dffffff 03000000 03000000 0000000000000000 a7025a"},
        // A stall after 100 bytes: an OUT completion carries no data.
        record_case{"bulk_out_stalled",
                    usbmon_completion,
                    {usbmon_bulk, 0x02, 5, 3, nullptr, 4229},
                    usbmon_stalled,
                    100,
                    0,
                    "0700000000000000 43 03 02 05 0300 2d 3e 7856341200000000 debc0a00"
                    "e0ffffff 64000000 00000000 0000000000000000"},
        record_case{"bulk_in_submitted",
                    usbmon_submission,
                    {usbmon_bulk, 0x82, 5, 3, nullptr, 32},
                    usbmon_in_progress,
                    32,
                    0,
                    "0700000000000000 53 03 82 05 0300 2d 3c 7856341200000000 debc0a00"
                    "8dffffff 20000000 00000000 0000000000000000"}),
    [](const ::testing::TestParamInfo<record_case>& info) { return info.param.name; });

} // namespace
