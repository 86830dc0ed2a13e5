#include "capture_writer.h"

#include "capture_read.h"
#include "usbmon.h"

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>

namespace {
// A submit or a completion, before a format lays it out.
struct urb_event {
    bool submit = true;
    uint64_t id = 0;
    uint8_t type = transfer_bulk, endpoint = 0;
    bool has_setup = false;
    uint8_t setup[8] = {};
    int status = 0;
    uint32_t length = 0;
    std::vector<uint8_t> data;
    bool clear_halt = false;
};

struct sink {
    std::string bytes;
    bool big = false;
    void put(uint64_t value, int size) {
        for (int i = 0; i < size; ++i) {
            int shift = 8 * (big ? size - 1 - i : i);
            bytes += static_cast<char>(value >> shift & 0xFF);
        }
    }
    void raw(const std::vector<uint8_t>& data) { bytes.append(data.begin(), data.end()); }
};

// Puts `value` at `at` in a header being built, in the capture's byte order.
void place(std::vector<uint8_t>* header, size_t at, uint64_t value, int size, bool big) {
    for (int i = 0; i < size; ++i) {
        int shift = 8 * (big ? size - 1 - i : i);
        (*header)[at + i] = static_cast<uint8_t>(value >> shift & 0xFF);
    }
}
} // namespace

std::vector<wire_transfer> transfers_of(const std::vector<usb_event>& bus, uint8_t version) {
    std::vector<wire_transfer> out;
    for (const usb_event& event : bus) {
        wire_transfer t;
        t.kind = event.kind;
        t.bytes = event.bytes;
        if (event.kind == usb_control && event.bytes.size() >= 8 && event.bytes[0] == 0xC0 &&
            event.bytes[1] == 0x5F)
            t.answer = {version, 0x00};
        if (event.kind == usb_bulk_in) t.answer = event.bytes;
        out.push_back(t);
    }
    return out;
}

static std::vector<urb_event> urbs_of(const std::vector<wire_transfer>& transfers, size_t split) {
    std::vector<urb_event> out;
    uint64_t id = 0xffff880012340000;
    for (const wire_transfer& t : transfers) {
        if (t.kind == usb_control) {
            urb_event s;
            s.type = transfer_control;
            s.id = ++id;
            s.has_setup = true;
            memcpy(s.setup, t.bytes.data(), 8);
            bool in = s.setup[0] & 0x80;
            s.endpoint = in ? 0x80 : 0x00;
            s.length = static_cast<uint32_t>(s.setup[6] | s.setup[7] << 8);
            if (!in) s.data.assign(t.bytes.begin() + 8, t.bytes.end());
            s.clear_halt = s.setup[0] == 0x02 && s.setup[1] == 0x01;
            urb_event c = s;
            c.submit = false;
            c.has_setup = false;
            c.status = t.status;
            c.data = in ? t.answer : std::vector<uint8_t>();
            c.length = static_cast<uint32_t>(in ? t.answer.size() : t.bytes.size() - 8);
            out.push_back(s);
            out.push_back(c);
        } else if (t.kind == usb_bulk_out) {
            size_t part = split ? split : std::max<size_t>(t.bytes.size(), 1);
            size_t moved = std::min(t.moved, t.bytes.size());
            for (size_t at = 0; at < t.bytes.size() || at == 0; at += part) {
                size_t size = std::min(part, t.bytes.size() - at);
                urb_event s;
                s.id = ++id;
                s.endpoint = 0x02;
                s.data.assign(t.bytes.begin() + at, t.bytes.begin() + at + size);
                s.length = static_cast<uint32_t>(size);
                urb_event c = s;
                c.submit = false;
                c.data.clear();
                bool last = at + size >= t.bytes.size();
                c.length = static_cast<uint32_t>(std::min(size, moved > at ? moved - at : 0));
                c.status = last || moved < at + size ? t.status : 0;
                out.push_back(s);
                out.push_back(c);
                if (moved < at + size || size == 0) break;
            }
        } else {
            urb_event s;
            s.id = ++id;
            s.endpoint = 0x82;
            s.length = static_cast<uint32_t>(t.answer.size());
            urb_event c = s;
            c.submit = false;
            c.data = t.answer;
            c.status = t.status;
            out.push_back(s);
            out.push_back(c);
        }
    }
    return out;
}

static std::vector<uint8_t> usbmon_record(const urb_event& e, const capture_options& o,
                                          size_t header, bool big) {
    std::vector<uint8_t> r(header, 0);
    place(&r, usbmon_id, e.id, 8, big);
    r[usbmon_type] = e.submit ? usbmon_submission : usbmon_completion;
    r[usbmon_transfer] = e.type;
    r[usbmon_endpoint] = e.endpoint;
    r[usbmon_device] = static_cast<uint8_t>(o.device);
    place(&r, usbmon_bus, o.bus, 2, big);
    r[usbmon_setup_flag] = e.has_setup ? usbmon_setup_valid : usbmon_setup_none;
    r[usbmon_data_flag] = !e.data.empty() ? usbmon_data_follows
                          : e.submit      ? usbmon_data_in_submitted
                                          : usbmon_data_out_completed;
    place(&r, usbmon_status, static_cast<uint32_t>(e.submit ? usbmon_in_progress : e.status), 4,
          big);
    place(&r, usbmon_length, e.length, 4, big);
    place(&r, usbmon_captured, e.data.size(), 4, big);
    if (e.has_setup) memcpy(r.data() + usbmon_setup, e.setup, usbmon_setup_bytes);
    r.insert(r.end(), e.data.begin(), e.data.end());
    if (o.snap > 0 && r.size() > o.snap) r.resize(o.snap);
    return r;
}

static uint32_t usbd_status(int status) {
    if (status == 0) return 0;
    if (status == -32) return 0xC0000004;
    if (status == -104 || status == -2) return 0xC0010000;
    return 0xC0000011;
}

static std::vector<uint8_t> usbpcap_record(const urb_event& e, const capture_options& o) {
    bool control = e.type == transfer_control && !e.clear_halt;
    std::vector<uint8_t> data = e.data;
    if (control && e.submit) data.insert(data.begin(), e.setup, e.setup + 8);
    size_t header = control ? 28 : 27;
    std::vector<uint8_t> r(header, 0);
    place(&r, 0, header, 2, false);
    place(&r, 2, e.id, 8, false);
    place(&r, 10, e.submit ? 0 : usbd_status(e.status), 4, false);
    // URB_FUNCTION_CONTROL_TRANSFER, _BULK_OR_INTERRUPT_TRANSFER, _SYNC_RESET_PIPE_AND_CLEAR_STALL
    place(&r, 14, e.clear_halt ? 0x001E : control ? 0x0008 : 0x0009, 2, false);
    r[16] = e.submit ? 0 : 1;
    place(&r, 17, o.bus, 2, false);
    place(&r, 19, o.device, 2, false);
    r[21] = e.clear_halt ? e.setup[4] : e.endpoint;
    r[22] = e.clear_halt ? uint8_t{transfer_bulk} : e.type;
    place(&r, 23, data.size(), 4, false);
    if (control) r[27] = e.submit ? 0 : 3; // the SETUP and COMPLETE stages
    r.insert(r.end(), data.begin(), data.end());
    return r;
}

static void pcap_record(sink* s, const std::vector<uint8_t>& record, size_t n) {
    s->put(1700000000 + n / 1000, 4);
    s->put(n % 1000 * 1000, 4);
    s->put(record.size(), 4);
    s->put(record.size(), 4);
    s->raw(record);
}

static void pcapng_block(sink* s, uint32_t type, const std::vector<uint8_t>& body) {
    size_t padded = (body.size() + 3) / 4 * 4;
    s->put(type, 4);
    s->put(12 + padded, 4);
    s->raw(body);
    s->bytes.append(padded - body.size(), '\0');
    s->put(12 + padded, 4);
}

static void pcapng_section(sink* s, uint32_t link) {
    sink body{"", s->big};
    body.put(0x1A2B3C4D, 4);
    body.put(1, 2);
    body.put(0, 2);
    body.put(UINT64_MAX, 8);
    pcapng_block(s, 0x0A0D0D0A, std::vector<uint8_t>(body.bytes.begin(), body.bytes.end()));
    sink idb{"", s->big};
    idb.put(link, 2);
    idb.put(0, 2);
    idb.put(0, 4);
    pcapng_block(s, 1, std::vector<uint8_t>(idb.bytes.begin(), idb.bytes.end()));
}

static void pcapng_packet(sink* s, const std::vector<uint8_t>& record, size_t n) {
    sink body{"", s->big};
    uint64_t micros = uint64_t{1700000000} * 1000000 + n * 1000;
    body.put(0, 4);
    body.put(micros >> 32, 4);
    body.put(micros & 0xFFFFFFFF, 4);
    body.put(record.size(), 4);
    body.put(record.size(), 4);
    std::vector<uint8_t> all(body.bytes.begin(), body.bytes.end());
    all.insert(all.end(), record.begin(), record.end());
    pcapng_block(s, 6, all);
}

std::string capture_file(const std::vector<wire_transfer>& transfers, capture_kind kind,
                         const capture_options& options) {
    std::vector<urb_event> urbs = urbs_of(transfers, options.split);
    bool usbpcap = kind == usbpcap_pcap || kind == usbpcap_pcapng;
    bool pcapng = kind == usbmon_pcapng || kind == usbpcap_pcapng;
    uint32_t link = usbpcap                   ? linktype_usbpcap
                    : kind == usbmon_pcap_189 ? linktype_usb_linux
                                              : linktype_usb_linux_mmapped;
    size_t header = kind == usbmon_pcap_189 ? usbmon_header_bytes_short : usbmon_header_bytes;
    sink s;
    s.big = kind == usbmon_pcap_big;
    if (pcapng) {
        pcapng_section(&s, link);
    } else {
        s.put(pcap_magic_usec, 4);
        s.put(2, 2);
        s.put(4, 2);
        s.put(0, 4);
        s.put(0, 4);
        s.put(0x40000, 4);
        s.put(link, 4);
    }
    for (size_t n = 0; n < urbs.size(); ++n) {
        // The second half of a usbmon pcapng file in a big-endian section of its own.
        if (kind == usbmon_pcapng && n == urbs.size() / 2) {
            s.big = true;
            pcapng_section(&s, link);
        }
        std::vector<uint8_t> record = usbpcap ? usbpcap_record(urbs[n], options)
                                              : usbmon_record(urbs[n], options, header, s.big);
        if (pcapng)
            pcapng_packet(&s, record, n);
        else
            pcap_record(&s, record, n);
    }
    return s.bytes;
}

bus_check checked_capture(const std::string& file) {
    usb_capture capture;
    bus_check result;
    std::string error;
    EXPECT_TRUE(
        capture_parse(reinterpret_cast<const uint8_t*>(file.data()), file.size(), &capture, &error))
        << error;
    EXPECT_TRUE(bus_check_capture(capture, &result, &error)) << error;
    return result;
}
