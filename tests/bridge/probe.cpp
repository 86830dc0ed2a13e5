// Reads from the board's data port through the usb table, as no quorl command does.
//   bridge_probe N    reads N bytes at address 0; prints "ok" or "fail", the count, the bytes
#include "usb.h"

#include <stdio.h>
#include <stdlib.h>

#include <vector>

int main(int argc, char** argv) {
    uint32_t length = argc > 1 ? static_cast<uint32_t>(strtoul(argv[1], nullptr, 10)) : 0;
    usb.initialize();
    if (usb.open(0) == -1) {
        puts("no device");
        return 1;
    }
    std::vector<uint8_t> data(length);
    int ok = usb.read0(0, data.data(), &length);
    printf("%s %u", ok ? "ok" : "fail", static_cast<unsigned>(length));
    for (uint32_t i = 0; i < length && i < data.size(); ++i) printf(" %02x", data[i]);
    printf("\n");
    usb.close(0);
    return 0;
}
