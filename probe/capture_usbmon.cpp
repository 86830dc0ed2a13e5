// usbmon's records (Linux, link types 189 and 220; the layout in ch341/usbmon.h): a submission
// and a completion for each transfer, or an error at submission.
#include "capture_formats.h"
#include "usbmon.h"

#include <string.h>

#include <algorithm>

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

void usbmon_record(capture_decoder* d, const capture_record& r) {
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
        usb_transfer& t = capture_start(d, r, id, type == usbmon_submission);
        t.type = b[usbmon_transfer];
        t.endpoint = b[usbmon_endpoint];
        t.device = b[usbmon_device];
        t.bus = h.u16(usbmon_bus);
        if (t.type == transfer_control && b[usbmon_setup_flag] == usbmon_setup_valid)
            memcpy(t.setup, b + usbmon_setup, usbmon_setup_bytes);
        t.asked = length;
        if (!in) capture_take(&t, data, available, length);
        if (type == usbmon_error) {
            t.status = status;
            t.outcome = from_errno(status) == outcome_done ? outcome_failed : from_errno(status);
        }
    } else if (type == usbmon_completion) {
        usb_transfer& t = capture_completed(d, r, id);
        if (t.record == r.number) {
            t.type = b[usbmon_transfer];
            t.endpoint = b[usbmon_endpoint];
            t.device = b[usbmon_device];
            t.bus = h.u16(usbmon_bus);
        }
        t.status = status;
        t.outcome = from_errno(status);
        if (in) {
            capture_take(&t, data, available, length);
        } else {
            t.moved_known = true;
            t.moved = length;
        }
    } else {
        ++d->out->skipped;
    }
}
