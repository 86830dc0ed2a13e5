// pcap files (tcpdump.org's pcap file format, the layout in ch341/usbmon.h): a file header
// naming one link type, then records one after another.
#include "capture_formats.h"
#include "usbmon.h"

bool read_pcap(capture_source* s, std::vector<uint8_t> head, bool big, capture_decoder* d,
               std::string* error) {
    if (head.size() + source_take(s, pcap_file_header_bytes - head.size(), &head) <
        pcap_file_header_bytes) {
        *error = "the capture is cut short in its file header";
        return false;
    }
    // The low 16 bits are the link type; the bits above carry FCS information.
    uint32_t link = bytes_in{head.data(), big}.u32(pcap_file_linktype) & 0xFFFF;
    std::vector<uint8_t> record;
    for (size_t number = 1;; ++number) {
        record.clear();
        size_t got = source_take(s, pcap_record_header_bytes, &record);
        if (got == 0) return true;
        uint32_t captured = got < pcap_record_header_bytes
                                ? 0
                                : bytes_in{record.data(), big}.u32(pcap_record_captured);
        if (got < pcap_record_header_bytes || source_take(s, captured, &record) < captured) {
            *error = capture_cut_short(number);
            return false;
        }
        capture_decode(d, {link, big, record.data() + pcap_record_header_bytes, captured, number});
    }
}
