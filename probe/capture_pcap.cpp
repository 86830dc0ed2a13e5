// pcap files (tcpdump.org's pcap file format, the layout in ch341/usbmon.h): a file header
// naming one link type, then records one after another.
#include "capture_formats.h"
#include "usbmon.h"

bool read_pcap(const uint8_t* data, size_t size, bool big, capture_decoder* d, std::string* error) {
    bytes_in in{data, big};
    if (size < pcap_file_header_bytes) {
        *error = "the capture is cut short in its file header";
        return false;
    }
    // The low 16 bits are the link type; the bits above carry FCS information.
    uint32_t link = in.u32(pcap_file_linktype) & 0xFFFF;
    size_t number = 0;
    for (size_t at = pcap_file_header_bytes; at < size;) {
        ++number;
        size_t left = size - at;
        if (left < pcap_record_header_bytes ||
            in.u32(at + pcap_record_captured) > left - pcap_record_header_bytes) {
            *error = capture_cut_short(number);
            return false;
        }
        uint32_t captured = in.u32(at + pcap_record_captured);
        capture_decode(d, {link, big, data + at + pcap_record_header_bytes, captured, number});
        at += pcap_record_header_bytes + size_t{captured};
    }
    return true;
}
