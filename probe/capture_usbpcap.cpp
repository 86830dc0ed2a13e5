// USBPcap's records (Windows, link type 249; its capture format page,
// desowin.org/usbpcap/captureformat.html): a header that is always little-endian, a record
// for each stage of a control transfer, and halts the host stack clears with no request seen.
#include "capture_formats.h"
#include "wire.h"

#include <string.h>

#include <algorithm>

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

// USBPcap's base header, then a stage byte for control transfers.
constexpr size_t usbpcap_header = 27;
constexpr uint16_t urb_reset_pipe_and_clear_stall = 0x001E, urb_sync_clear_stall = 0x0031;
enum { stage_setup = 0, stage_data = 1, stage_status = 2, stage_complete = 3 };

void usbpcap_record(capture_decoder* d, const capture_record& r) {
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
        usb_transfer& t = capture_start(d, r, id, false);
        fill(t);
        t.type = transfer_control;
        const uint8_t clear[8] = {usb_request_to_endpoint,
                                  usb_request_clear_feature,
                                  0x00,
                                  0x00,
                                  endpoint,
                                  0x00,
                                  0x00,
                                  0x00};
        memcpy(t.setup, clear, 8);
        t.outcome = outcome_done;
        t.synthetic = true;
        return;
    }
    if (type == transfer_control && header > usbpcap_header) {
        uint8_t stage = b[usbpcap_header];
        if (stage == stage_setup) {
            usb_transfer& t = capture_start(d, r, id, true);
            fill(t);
            if (available >= 8) {
                memcpy(t.setup, data, 8);
                t.asked = static_cast<uint32_t>(t.setup[6] | t.setup[7] << 8);
                // Newer captures carry the OUT data stage after the setup bytes.
                if (!(t.setup[0] & 0x80)) capture_take(&t, data + 8, available - 8, t.asked);
            }
            t.endpoint = t.setup[0] & 0x80;
        } else if (stage == stage_data) {
            if (usb_transfer* t = capture_waiting(d, id))
                capture_take(t, data, available, t->asked);
        } else {
            usb_transfer& t = capture_completed(d, r, id);
            if (t.record == r.number) fill(t);
            t.status = status;
            t.outcome = from_usbd(status);
            if (from_device && available > 0) capture_take(&t, data, available, t.asked);
        }
        return;
    }
    if (type != transfer_bulk && type != transfer_interrupt) {
        ++d->out->skipped;
        return;
    }
    bool in = endpoint & 0x80;
    if (!from_device) {
        usb_transfer& t = capture_start(d, r, id, true);
        fill(t);
        if (!in) {
            t.asked = static_cast<uint32_t>(available);
            capture_take(&t, data, available, t.asked);
        }
        return;
    }
    usb_transfer& t = capture_completed(d, r, id);
    if (t.record == r.number) fill(t);
    t.status = status;
    t.outcome = from_usbd(status);
    if (in) {
        t.asked = std::max<uint32_t>(t.asked, static_cast<uint32_t>(available));
        capture_take(&t, data, available, 0);
    } else if (t.outcome == outcome_done) {
        // USBPcap gives no count for OUT; a success moved everything.
        t.moved_known = true;
        t.moved = static_cast<uint32_t>(t.data.size());
    }
}
