// A host that puts bytes on the bus as they are given, with no bridge library between: for the
// emulated chip's own tests, which need commands and requests our bridge never sends. It opens
// the first 1a86:5512 and claims interface 0; each argument is one transfer, answered by one
// line:
//   out:HEX    bulk OUT on 0x02: "out ok <bytes moved>" or "out fail <bytes moved>"
//   ctl:RT:RQ  a control request with no data, bmRequestType and bRequest in hex: "ctl ok" or
//              "ctl fail"
#include <libusb.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

static std::vector<unsigned char> from_hex(const std::string& text) {
    std::vector<unsigned char> bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(
            static_cast<unsigned char>(strtoul(text.substr(i, 2).c_str(), nullptr, 16)));
    return bytes;
}

int main(int argc, char** argv) {
    libusb_context* context = nullptr;
    if (libusb_init(&context) != 0) return 1;
    libusb_device_handle* device = libusb_open_device_with_vid_pid(context, 0x1a86, 0x5512);
    if (!device || libusb_claim_interface(device, 0) != 0) {
        printf("no device\n");
        return 1;
    }
    const unsigned timeout_ms = 200;
    for (int i = 1; i < argc; ++i) {
        std::string call = argv[i];
        if (call.compare(0, 4, "out:") == 0) {
            std::vector<unsigned char> bytes = from_hex(call.substr(4));
            int moved = 0;
            int status = libusb_bulk_transfer(device, 0x02, bytes.data(),
                                              static_cast<int>(bytes.size()), &moved, timeout_ms);
            printf("out %s %d\n", status == 0 ? "ok" : "fail", moved);
        } else if (call.compare(0, 4, "ctl:") == 0 && call.size() == 9) {
            auto type = static_cast<uint8_t>(strtoul(call.substr(4, 2).c_str(), nullptr, 16));
            auto request = static_cast<uint8_t>(strtoul(call.substr(7, 2).c_str(), nullptr, 16));
            int status =
                libusb_control_transfer(device, type, request, 0, 0, nullptr, 0, timeout_ms);
            printf("ctl %s\n", status == 0 ? "ok" : "fail");
        } else {
            printf("unknown call %s\n", call.c_str());
        }
    }
    libusb_release_interface(device, 0);
    libusb_close(device);
    libusb_exit(context);
    return 0;
}
