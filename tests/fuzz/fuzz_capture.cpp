// libFuzzer entry: any bytes as a bus capture, as quorl-probe --compare reads one: the pcap and
// pcapng containers, usbmon's and USBPcap's records, the protocol check, and the comparison
// of the result with itself, which must agree.
#include "bus_check.h"
#include "bus_compare.h"
#include "capture_read.h"

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    usb_capture capture;
    std::string error;
    if (!capture_parse(data, size, &capture, &error)) return 0;
    bus_check checked;
    if (!bus_check_capture(capture, &checked, &error)) return 0;
    bus_summary(checked);
    if (!bus_compare(checked, checked, "a", "a").empty()) abort();
    return 0;
}
