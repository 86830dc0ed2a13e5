// The file's format by its magic number, each record's by its link type; the formats
// themselves are read in a file each (capture_formats.h).
#include "capture_read.h"

#include "capture_formats.h"
#include "usbmon.h"

#include <algorithm>
#include <fstream>
#include <iterator>

const char* outcome_name(transfer_outcome outcome) {
    switch (outcome) {
    case outcome_done:
        return "done";
    case outcome_stalled:
        return "stalled";
    case outcome_cancelled:
        return "cancelled (timed out)";
    case outcome_gone:
        return "device gone";
    case outcome_failed:
        return "failed";
    case outcome_unfinished:
        break;
    }
    return "unfinished";
}

usb_transfer& capture_start(capture_decoder* d, const capture_record& r, uint64_t id, bool wait) {
    d->out->transfers.emplace_back();
    d->out->transfers.back().record = r.number;
    if (wait) d->pending[id] = d->out->transfers.size() - 1;
    return d->out->transfers.back();
}

usb_transfer& capture_completed(capture_decoder* d, const capture_record& r, uint64_t id) {
    auto found = d->pending.find(id);
    if (found == d->pending.end()) return capture_start(d, r, id, false);
    size_t index = found->second;
    d->pending.erase(found);
    return d->out->transfers[index];
}

void capture_take(usb_transfer* t, const uint8_t* data, size_t size, uint32_t expected) {
    t->data.insert(t->data.end(), data, data + size);
    t->data_complete = t->data.size() >= expected;
}

std::string capture_cut_short(size_t number) {
    return "the capture is cut short in record " + std::to_string(number);
}

static bool usb_link(uint32_t link) {
    return link == linktype_usb_linux || link == linktype_usb_linux_mmapped ||
           link == linktype_usbpcap;
}

void capture_decode(capture_decoder* d, const capture_record& r) {
    ++d->out->records;
    if (!usb_link(r.link)) {
        ++d->out->skipped;
        return;
    }
    std::vector<uint32_t>& links = d->out->link_types;
    if (std::find(links.begin(), links.end(), r.link) == links.end()) links.push_back(r.link);
    if (r.link == linktype_usbpcap)
        usbpcap_record(d, r);
    else
        usbmon_record(d, r);
}

static uint32_t swapped(uint32_t value) {
    return value >> 24 | (value >> 8 & 0xFF00) | (value << 8 & 0xFF0000) | value << 24;
}

bool capture_parse(const uint8_t* data, size_t size, usb_capture* out, std::string* error) {
    *out = usb_capture();
    capture_decoder d{out, {}};
    uint32_t magic = size >= 4 ? bytes_in{data, false}.u32(0) : 0;
    bool ok;
    if (magic == pcapng_section_block) {
        out->format = "pcapng";
        ok = read_pcapng(data, size, &d, error);
    } else if (magic == pcap_magic_usec || magic == pcap_magic_nsec) {
        out->format = "pcap";
        ok = read_pcap(data, size, false, &d, error);
    } else if (magic == swapped(pcap_magic_usec) || magic == swapped(pcap_magic_nsec)) {
        out->format = "pcap";
        ok = read_pcap(data, size, true, &d, error);
    } else {
        *error = "not a pcap or pcapng file";
        return false;
    }
    if (ok && out->link_types.empty()) {
        *error = "no USB records in it: the probe reads usbmon (link types 189 and 220) and "
                 "USBPcap (249)";
        ok = false;
    }
    return ok;
}

bool capture_read(const std::string& path, usb_capture* out, std::string* error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        *error = "cannot open " + path;
        return false;
    }
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(file)),
                              std::istreambuf_iterator<char>());
    if (file.bad()) {
        *error = "cannot read " + path;
        return false;
    }
    return capture_parse(data.data(), data.size(), out, error);
}
