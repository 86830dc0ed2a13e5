// The file's format by its magic number, each record's by its link type; the formats
// themselves are read in a file each (capture_formats.h).
#include "capture_read.h"

#include "capture_formats.h"
#include "usbmon.h"

#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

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

// Past this many transfers waiting for their completions, the oldest is handed on unfinished:
// a capture of submits that never complete holds no more than this.
constexpr size_t most_in_flight = 4096;

usb_transfer& capture_start(capture_decoder* d, const capture_record& r, uint64_t id, bool wait) {
    d->flight.emplace_back();
    d->waiting.push_back(wait);
    d->ids.push_back(id);
    d->flight.back().record = r.number;
    if (wait) {
        // A submit reusing a waiting id: the earlier one will see no completion.
        auto [found, added] = d->pending.emplace(id, d->first + d->flight.size() - 1);
        if (!added) {
            d->waiting[found->second - d->first] = false;
            found->second = d->first + d->flight.size() - 1;
        }
    }
    return d->flight.back();
}

usb_transfer* capture_waiting(capture_decoder* d, uint64_t id) {
    auto found = d->pending.find(id);
    return found == d->pending.end() ? nullptr : &d->flight[found->second - d->first];
}

usb_transfer& capture_completed(capture_decoder* d, const capture_record& r, uint64_t id) {
    auto found = d->pending.find(id);
    if (found == d->pending.end()) return capture_start(d, r, id, false);
    size_t index = found->second - d->first;
    d->pending.erase(found);
    d->waiting[index] = false;
    return d->flight[index];
}

// The complete transfers at the front handed on; with `all`, every one, finished or not.
static void capture_flush(capture_decoder* d, bool all) {
    while (!d->flight.empty() &&
           (all || !d->waiting.front() || d->flight.size() > most_in_flight)) {
        auto found = d->pending.find(d->ids.front());
        if (found != d->pending.end() && found->second == d->first) d->pending.erase(found);
        (*d->each)(d->flight.front());
        d->flight.pop_front();
        d->waiting.pop_front();
        d->ids.pop_front();
        ++d->first;
    }
}

size_t source_take(capture_source* s, size_t n, std::vector<uint8_t>* to) {
    if (!s->file) {
        size_t got = std::min(n, s->size - s->at);
        to->insert(to->end(), s->data + s->at, s->data + s->at + got);
        s->at += got;
        return got;
    }
    // In steps, so that a damaged length costs only the bytes the file really has.
    constexpr size_t step = 1 << 20;
    size_t got = 0;
    while (got < n) {
        size_t want = std::min(step, n - got), before = to->size();
        to->resize(before + want);
        size_t came = fread(to->data() + before, 1, want, s->file);
        to->resize(before + came);
        got += came;
        if (came < want) {
            if (ferror(s->file)) s->failed = true;
            break;
        }
    }
    s->at += got;
    return got;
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
    capture_flush(d, false);
}

static uint32_t swapped(uint32_t value) {
    return value >> 24 | (value >> 8 & 0xFF00) | (value << 8 & 0xFF0000) | value << 24;
}

static bool capture_stream(capture_source* source, usb_capture* out, const capture_each_fn& each,
                           std::string* error) {
    *out = usb_capture();
    capture_decoder d{out, &each, {}, {}, {}, 0, {}};
    std::vector<uint8_t> head;
    uint32_t magic = source_take(source, 4, &head) == 4 ? bytes_in{head.data(), false}.u32(0) : 0;
    bool ok;
    if (magic == pcapng_section_block) {
        out->format = "pcapng";
        ok = read_pcapng(source, std::move(head), &d, error);
    } else if (magic == pcap_magic_usec || magic == pcap_magic_nsec) {
        out->format = "pcap";
        ok = read_pcap(source, std::move(head), false, &d, error);
    } else if (magic == swapped(pcap_magic_usec) || magic == swapped(pcap_magic_nsec)) {
        out->format = "pcap";
        ok = read_pcap(source, std::move(head), true, &d, error);
    } else {
        *error = source->failed ? "cannot read it" : "not a pcap or pcapng file";
        return false;
    }
    if (source->failed) {
        *error = "cannot read it after byte " + std::to_string(source->at);
        return false;
    }
    // What is left in flight has seen no completion: it is unfinished.
    capture_flush(&d, true);
    if (ok && out->link_types.empty()) {
        *error = "no USB records in it: the probe reads usbmon (link types 189 and 220) and "
                 "USBPcap (249)";
        ok = false;
    }
    return ok;
}

bool capture_each_parsed(const uint8_t* data, size_t size, usb_capture* out,
                         const capture_each_fn& each, std::string* error) {
    capture_source source;
    source.data = data;
    source.size = size;
    return capture_stream(&source, out, each, error);
}

bool capture_parse(const uint8_t* data, size_t size, usb_capture* out, std::string* error) {
    std::vector<usb_transfer> transfers;
    bool ok = capture_each_parsed(
        data, size, out, [&](const usb_transfer& t) { transfers.push_back(t); }, error);
    out->transfers = std::move(transfers);
    return ok;
}

bool capture_each(const std::string& path, usb_capture* out, const capture_each_fn& each,
                  std::string* error) {
    *out = usb_capture();
    // Only a plain file: a folder cannot be read as one, and a FIFO or a device may never end.
    std::error_code failed;
    std::filesystem::file_status status = std::filesystem::status(path, failed);
    if (failed || !std::filesystem::exists(status)) {
        *error = "cannot open " + path;
        return false;
    }
    if (std::filesystem::is_directory(status)) {
        *error = "a folder, not a capture file";
        return false;
    }
    if (!std::filesystem::is_regular_file(status)) {
        *error = "not a plain file (a FIFO, a socket or a device): give a capture file";
        return false;
    }
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) {
        *error = "cannot open " + path;
        return false;
    }
    capture_source source;
    source.file = file;
    bool ok = capture_stream(&source, out, each, error);
    fclose(file);
    return ok;
}

bool capture_read(const std::string& path, usb_capture* out, std::string* error) {
    std::vector<usb_transfer> transfers;
    bool ok = capture_each(
        path, out, [&](const usb_transfer& t) { transfers.push_back(t); }, error);
    out->transfers = std::move(transfers);
    return ok;
}
