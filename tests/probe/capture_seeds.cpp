// Writes the capture fuzzer's seeds (scripts/fuzz-frame): small captures in every format and
// link type, of a connection, a short frame, a read, a stall and its clear, one cut by a snap
// length.
// Usage: probe_capture_seeds DIR
#include "bus_oracle.h"
#include "capture_writer.h"
#include "harness.h"

#include <stdio.h>

#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: probe_capture_seeds DIR\n");
        return 2;
    }
    std::vector<uint8_t> data(200, 0x5A);
    std::vector<wire_transfer> t =
        transfers_of({version_request(), mode_switch(), control_byte(0x12), control_byte(0x02),
                      mem_write(0, data.data(), data.size())});
    t.push_back({usb_bulk_out, {0xAC, 0x0A}, {}, 0, SIZE_MAX});
    t.push_back({usb_bulk_in, {}, std::vector<uint8_t>(10, 0x33), 0, SIZE_MAX});
    t.push_back({usb_bulk_out, mem_write(0, data.data(), 64).bytes, {}, -32, 40});
    t.push_back(transfers_of({clear_halt(0x02)})[0]);
    const std::pair<capture_kind, const char*> kinds[] = {
        {usbmon_pcap, "usbmon.pcap"},         {usbmon_pcap_big, "usbmon-big.pcap"},
        {usbmon_pcap_189, "usbmon-189.pcap"}, {usbmon_pcapng, "usbmon.pcapng"},
        {usbpcap_pcap, "usbpcap.pcap"},       {usbpcap_pcapng, "usbpcap.pcapng"},
    };
    std::string dir = argv[1];
    for (const auto& [kind, name] : kinds) write_file(dir + "/" + name, capture_file(t, kind));
    capture_options cut;
    cut.snap = 64 + 40;
    write_file(dir + "/usbmon-cut.pcap", capture_file(t, usbmon_pcap, cut));
    return 0;
}
