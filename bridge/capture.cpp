#include "capture.h"

#include "usbmon.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <mutex>
#include <vector>

// Every field little-endian, whatever the host: the file's magic says so to its readers.
static void put16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}
static void put32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> 8 * i);
}
static void put64(uint8_t* at, uint64_t value) {
    for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(value >> 8 * i);
}

size_t capture_record(uint8_t type, uint64_t id, const capture_transfer& transfer, int64_t ts_sec,
                      int32_t ts_usec, int32_t status, uint32_t length, const uint8_t* data,
                      uint32_t captured, uint8_t* out) {
    bool in = transfer.endpoint & usbmon_endpoint_in;
    memset(out, 0, usbmon_header_bytes);
    put64(out + usbmon_id, id);
    out[usbmon_type] = type;
    out[usbmon_transfer] = transfer.transfer;
    out[usbmon_endpoint] = transfer.endpoint;
    out[usbmon_device] = transfer.device;
    put16(out + usbmon_bus, transfer.bus);
    bool setup = type == usbmon_submission && transfer.setup;
    out[usbmon_setup_flag] = setup ? usbmon_setup_valid : usbmon_setup_none;
    // As usbmon fills it: an IN submission and an OUT completion carry no data.
    out[usbmon_data_flag] = type == usbmon_submission && in    ? usbmon_data_in_submitted
                            : type == usbmon_completion && !in ? usbmon_data_out_completed
                                                               : usbmon_data_follows;
    put64(out + usbmon_ts_sec, static_cast<uint64_t>(ts_sec));
    put32(out + usbmon_ts_usec, static_cast<uint32_t>(ts_usec));
    put32(out + usbmon_status, static_cast<uint32_t>(status));
    put32(out + usbmon_length, length);
    put32(out + usbmon_captured, captured);
    if (setup) memcpy(out + usbmon_setup, transfer.setup, usbmon_setup_bytes);
    if (captured > 0) memcpy(out + usbmon_header_bytes, data, captured);
    return usbmon_header_bytes + captured;
}

namespace {
struct capture_file {
    FILE* file = nullptr;
    bool started = false; // this process has begun the file
    bool failed = false;  // it could not be written: nothing more is captured
    uint64_t last_id = 0;
    std::vector<uint8_t> record;
};
} // namespace

// Devices on several threads share the one file.
static std::mutex lock;
static capture_file capture;

static const char* capture_path() {
    static const char* path = [] {
        const char* value = getenv("QUORL_BRIDGE_CAPTURE");
        return value && *value ? value : nullptr;
    }();
    return path;
}

bool capture_on() { return capture_path() != nullptr; }

static void give_up(const char* path) {
    fprintf(stderr, "libch341dll: cannot write the capture %s: %s\n", path, strerror(errno));
    if (capture.file) fclose(capture.file);
    capture.file = nullptr;
    capture.failed = true;
}

// The file, opened at the first event of a process (started anew) or after capture_end (where
// it ended); nullptr once it has failed.
static FILE* open_file() {
    const char* path = capture_path();
    if (capture.file || capture.failed || !path) return capture.file;
    capture.file = fopen(path, capture.started ? "ab" : "wb");
    if (!capture.file) {
        give_up(path);
        return nullptr;
    }
    if (!capture.started) {
        uint8_t header[pcap_file_header_bytes] = {};
        put32(header + pcap_file_magic, pcap_magic_usec);
        put16(header + pcap_file_version_major, pcap_version_major);
        put16(header + pcap_file_version_minor, pcap_version_minor);
        put32(header + pcap_file_snaplen, 0x40000);
        put32(header + pcap_file_linktype, linktype_usb_linux_mmapped);
        if (fwrite(header, sizeof header, 1, capture.file) != 1) {
            give_up(path);
            return nullptr;
        }
        capture.started = true;
    }
    return capture.file;
}

static void write_event(uint8_t type, uint64_t id, const capture_transfer& transfer, int32_t status,
                        uint32_t length, const uint8_t* data, uint32_t captured) {
    FILE* file = open_file();
    if (!file) return;
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    int32_t usec = static_cast<int32_t>(now.tv_nsec / 1000);
    capture.record.resize(pcap_record_header_bytes + usbmon_header_bytes + captured);
    uint8_t* record = capture.record.data();
    size_t size = capture_record(type, id, transfer, now.tv_sec, usec, status, length, data,
                                 captured, record + pcap_record_header_bytes);
    put32(record + pcap_record_ts_sec, static_cast<uint32_t>(now.tv_sec));
    put32(record + pcap_record_ts_frac, static_cast<uint32_t>(usec));
    put32(record + pcap_record_captured, static_cast<uint32_t>(size));
    put32(record + pcap_record_original, static_cast<uint32_t>(size));
    // Flushed at once, so that a program killed mid-frame leaves a capture up to that point.
    if (fwrite(record, pcap_record_header_bytes + size, 1, file) != 1 || fflush(file) != 0)
        give_up(capture_path());
}

uint64_t capture_submit(const capture_transfer& transfer, const uint8_t* data) {
    if (!capture_on()) return 0;
    std::lock_guard<std::mutex> hold(lock);
    uint64_t id = ++capture.last_id;
    bool out = !(transfer.endpoint & usbmon_endpoint_in);
    write_event(usbmon_submission, id, transfer, usbmon_in_progress, transfer.length, data,
                out && data ? transfer.length : 0);
    return id;
}

void capture_complete(uint64_t id, const capture_transfer& transfer, int32_t status,
                      const uint8_t* data, uint32_t moved) {
    if (id == 0) return;
    std::lock_guard<std::mutex> hold(lock);
    bool in = transfer.endpoint & usbmon_endpoint_in;
    write_event(usbmon_completion, id, transfer, status, moved, data, in && data ? moved : 0);
}

void capture_end() {
    std::lock_guard<std::mutex> hold(lock);
    if (capture.file) fclose(capture.file);
    capture.file = nullptr;
}
