// Reading pcap (tcpdump.org's pcap file format) and pcapng (the IETF pcapng draft: section
// header, interface description, enhanced, simple and obsolete packet blocks), then each USB
// record by its link type: usbmon (bridge/usbmon.h) or USBPcap (its capture format page,
// desowin.org/usbpcap/captureformat.html, whose header is always little-endian).
#include "capture_read.h"

#include "usbmon.h"

#include <string.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

namespace {
// Bounds are the caller's: every read here is inside a length checked before.
struct bytes_in {
    const uint8_t* data;
    bool big;
    uint16_t u16(size_t at) const {
        const uint8_t* p = data + at;
        return static_cast<uint16_t>(big ? p[0] << 8 | p[1] : p[1] << 8 | p[0]);
    }
    uint32_t u32(size_t at) const {
        uint32_t a = u16(at), b = u16(at + 2);
        return big ? a << 16 | b : b << 16 | a;
    }
    uint64_t u64(size_t at) const {
        uint64_t a = u32(at), b = u32(at + 4);
        return big ? a << 32 | b : b << 32 | a;
    }
};

struct record {
    uint32_t link;
    bool big; // the file's byte order, which usbmon's header shares
    const uint8_t* bytes;
    size_t size;
    size_t number;
};

// Submits waiting for their completions, by URB or IRP id.
struct decoder {
    usb_capture* out;
    std::map<uint64_t, size_t> pending;
};
} // namespace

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

// Linux's errno values, fixed by its ABI, whatever the platform reading the file.
static transfer_outcome from_errno(int32_t status) {
    switch (status) {
    case usbmon_ok:
        return outcome_done;
    case usbmon_stalled:
        return outcome_stalled;
    case -2: // -ENOENT: killed
    case usbmon_cancelled:
        return outcome_cancelled;
    case usbmon_gone:
    case -108: // -ESHUTDOWN: the host controller went
        return outcome_gone;
    }
    return outcome_failed;
}

// USBD_STATUS values of the Windows driver kit (usb.h).
static transfer_outcome from_usbd(uint32_t status) {
    switch (status) {
    case 0:
        return outcome_done;
    case 0xC0000004: // USBD_STATUS_STALL_PID
        return outcome_stalled;
    case 0xC0010000: // USBD_STATUS_CANCELED
        return outcome_cancelled;
    case 0xC0007000: // USBD_STATUS_DEVICE_GONE
        return outcome_gone;
    }
    return outcome_failed;
}

static usb_transfer& start(decoder* d, const record& r, uint64_t id, bool wait) {
    d->out->transfers.emplace_back();
    d->out->transfers.back().record = r.number;
    if (wait) d->pending[id] = d->out->transfers.size() - 1;
    return d->out->transfers.back();
}

// The submit a completion belongs to; a completion whose submit the capture missed (it began
// mid-transfer) stands for a transfer of its own.
static usb_transfer& completed(decoder* d, const record& r, uint64_t id) {
    auto found = d->pending.find(id);
    if (found == d->pending.end()) return start(d, r, id, false);
    size_t index = found->second;
    d->pending.erase(found);
    return d->out->transfers[index];
}

static void take(usb_transfer* t, const uint8_t* data, size_t size, uint32_t expected) {
    t->data.insert(t->data.end(), data, data + size);
    t->data_complete = t->data.size() >= expected;
}

static void usbmon_record(decoder* d, const record& r) {
    size_t header =
        r.link == linktype_usb_linux_mmapped ? usbmon_header_bytes : usbmon_header_bytes_short;
    const uint8_t* b = r.bytes;
    bytes_in h{b, r.big};
    if (r.size < header || b[usbmon_transfer] == transfer_isochronous) {
        ++d->out->skipped;
        return;
    }
    uint64_t id = h.u64(usbmon_id);
    uint8_t type = b[usbmon_type];
    uint32_t length = h.u32(usbmon_length);
    int32_t status = static_cast<int32_t>(h.u32(usbmon_status));
    size_t available = b[usbmon_data_flag] == usbmon_data_follows
                           ? std::min<size_t>(h.u32(usbmon_captured), r.size - header)
                           : 0;
    const uint8_t* data = b + header;
    bool in = b[usbmon_endpoint] & usbmon_endpoint_in;
    if (type == usbmon_submission || type == usbmon_error) {
        usb_transfer& t = start(d, r, id, type == usbmon_submission);
        t.type = b[usbmon_transfer];
        t.endpoint = b[usbmon_endpoint];
        t.device = b[usbmon_device];
        t.bus = h.u16(usbmon_bus);
        if (t.type == transfer_control && b[usbmon_setup_flag] == usbmon_setup_valid)
            memcpy(t.setup, b + usbmon_setup, usbmon_setup_bytes);
        t.asked = length;
        if (!in) take(&t, data, available, length);
        if (type == usbmon_error) {
            t.status = status;
            t.outcome = from_errno(status) == outcome_done ? outcome_failed : from_errno(status);
        }
    } else if (type == usbmon_completion) {
        usb_transfer& t = completed(d, r, id);
        if (t.record == r.number) {
            t.type = b[usbmon_transfer];
            t.endpoint = b[usbmon_endpoint];
            t.device = b[usbmon_device];
            t.bus = h.u16(usbmon_bus);
        }
        t.status = status;
        t.outcome = from_errno(status);
        if (in) {
            take(&t, data, available, length);
        } else {
            t.moved_known = true;
            t.moved = length;
        }
    } else {
        ++d->out->skipped;
    }
}

// USBPcap's base header, then a stage byte for control transfers.
constexpr size_t usbpcap_header = 27;
constexpr uint16_t urb_reset_pipe_and_clear_stall = 0x001E, urb_sync_clear_stall = 0x0031;
enum { stage_setup = 0, stage_data = 1, stage_status = 2, stage_complete = 3 };

static void usbpcap_record(decoder* d, const record& r) {
    const uint8_t* b = r.bytes;
    bytes_in h{b, false};
    size_t header = r.size >= 2 ? h.u16(0) : 0;
    if (r.size < usbpcap_header || header < usbpcap_header || header > r.size) {
        ++d->out->skipped;
        return;
    }
    uint64_t id = h.u64(2);
    uint32_t status = h.u32(10);
    uint16_t function = h.u16(14);
    bool from_device = b[16] & 1;
    uint8_t endpoint = b[21], type = b[22];
    const uint8_t* data = b + header;
    size_t available = std::min<size_t>(h.u32(23), r.size - header);
    auto fill = [&](usb_transfer& t) {
        t.type = type;
        t.endpoint = endpoint;
        t.bus = h.u16(17);
        t.device = h.u16(19);
    };
    if (function == urb_reset_pipe_and_clear_stall || function == urb_sync_clear_stall) {
        // Once, at its request; the host stack sends the CLEAR_FEATURE itself.
        if (from_device) return;
        usb_transfer& t = start(d, r, id, false);
        fill(t);
        t.type = transfer_control;
        const uint8_t clear[8] = {0x02, 0x01, 0x00, 0x00, endpoint, 0x00, 0x00, 0x00};
        memcpy(t.setup, clear, 8);
        t.outcome = outcome_done;
        t.synthetic = true;
        return;
    }
    if (type == transfer_control && header > usbpcap_header) {
        uint8_t stage = b[usbpcap_header];
        if (stage == stage_setup) {
            usb_transfer& t = start(d, r, id, true);
            fill(t);
            if (available >= 8) {
                memcpy(t.setup, data, 8);
                t.asked = static_cast<uint32_t>(t.setup[6] | t.setup[7] << 8);
                // Newer captures carry the OUT data stage after the setup bytes.
                if (!(t.setup[0] & 0x80)) take(&t, data + 8, available - 8, t.asked);
            }
            t.endpoint = t.setup[0] & 0x80;
        } else if (stage == stage_data) {
            auto found = d->pending.find(id);
            if (found != d->pending.end()) {
                usb_transfer& t = d->out->transfers[found->second];
                take(&t, data, available, t.asked);
            }
        } else {
            usb_transfer& t = completed(d, r, id);
            if (t.record == r.number) fill(t);
            t.status = status;
            t.outcome = from_usbd(status);
            if (from_device && available > 0) take(&t, data, available, t.asked);
        }
        return;
    }
    if (type != transfer_bulk && type != transfer_interrupt) {
        ++d->out->skipped;
        return;
    }
    bool in = endpoint & 0x80;
    if (!from_device) {
        usb_transfer& t = start(d, r, id, true);
        fill(t);
        if (!in) {
            t.asked = static_cast<uint32_t>(available);
            take(&t, data, available, t.asked);
        }
        return;
    }
    usb_transfer& t = completed(d, r, id);
    if (t.record == r.number) fill(t);
    t.status = status;
    t.outcome = from_usbd(status);
    if (in) {
        t.asked = std::max<uint32_t>(t.asked, static_cast<uint32_t>(available));
        take(&t, data, available, 0);
    } else if (t.outcome == outcome_done) {
        // USBPcap gives no count for OUT; a success moved everything.
        t.moved_known = true;
        t.moved = static_cast<uint32_t>(t.data.size());
    }
}

static bool usb_link(uint32_t link) {
    return link == linktype_usb_linux || link == linktype_usb_linux_mmapped ||
           link == linktype_usbpcap;
}

static void decode(decoder* d, const record& r) {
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

static std::string cut_short(size_t number) {
    return "the capture is cut short in record " + std::to_string(number);
}

static bool read_pcap(const uint8_t* data, size_t size, bool big, decoder* d, std::string* error) {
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
            *error = cut_short(number);
            return false;
        }
        uint32_t captured = in.u32(at + pcap_record_captured);
        decode(d, {link, big, data + at + pcap_record_header_bytes, captured, number});
        at += pcap_record_header_bytes + size_t{captured};
    }
    return true;
}

constexpr uint32_t block_section = 0x0A0D0D0A, block_interface = 1, block_packet_old = 2,
                   block_simple = 3, block_enhanced = 6;
constexpr uint32_t byte_order_magic = 0x1A2B3C4D;

static bool read_pcapng(const uint8_t* data, size_t size, decoder* d, std::string* error) {
    bytes_in in{data, false};
    std::vector<uint32_t> interfaces; // link type by interface id, per section
    size_t number = 0;
    for (size_t at = 0; at < size;) {
        if (size - at < 12) {
            *error = "the capture is cut short after block " + std::to_string(number);
            return false;
        }
        uint32_t type = in.u32(at);
        if (type == block_section) {
            // The section's byte order, from its magic; the block type reads the same in both.
            in.big = false;
            if (in.u32(at + 8) != byte_order_magic) in.big = true;
            if (in.u32(at + 8) != byte_order_magic) {
                *error = "a pcapng section header with no byte-order magic";
                return false;
            }
            interfaces.clear();
        } else if (at == 0) {
            *error = "a pcapng file that does not start with a section header";
            return false;
        }
        uint32_t length = in.u32(at + 4);
        if (length < 12 || length % 4 != 0 || length > size - at) {
            *error = "the capture is cut short, or a block is damaged, after block " +
                     std::to_string(number);
            return false;
        }
        size_t body = at + 8, body_bytes = length - 12;
        auto packet = [&](uint32_t interface, size_t offset, size_t captured) {
            ++number;
            if (offset > body_bytes || captured > body_bytes - offset) {
                *error = cut_short(number);
                return false;
            }
            uint32_t link = interface < interfaces.size() ? interfaces[interface] : UINT32_MAX;
            decode(d, {link, in.big, data + body + offset, captured, number});
            return true;
        };
        bool ok = true;
        if (type == block_interface && body_bytes >= 8) {
            interfaces.push_back(in.u16(body));
        } else if (type == block_enhanced && body_bytes >= 20) {
            ok = packet(in.u32(body), 20, in.u32(body + 12));
        } else if (type == block_packet_old && body_bytes >= 20) {
            ok = packet(in.u16(body), 20, in.u32(body + 12));
        } else if (type == block_simple && body_bytes >= 4) {
            ok = packet(0, 4, std::min<size_t>(in.u32(body), body_bytes - 4));
        }
        if (!ok) return false;
        at += length;
    }
    return true;
}

static uint32_t swapped(uint32_t value) {
    return value >> 24 | (value >> 8 & 0xFF00) | (value << 8 & 0xFF0000) | value << 24;
}

bool capture_parse(const uint8_t* data, size_t size, usb_capture* out, std::string* error) {
    *out = usb_capture();
    decoder d{out, {}};
    uint32_t magic = size >= 4 ? bytes_in{data, false}.u32(0) : 0;
    bool ok;
    if (magic == block_section) {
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
