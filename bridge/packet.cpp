#include "packet.h"

#include <string.h>

#include <algorithm>

size_t packet_count(size_t size) { return (size + ch341_packet_data - 1) / ch341_packet_data; }

size_t packet_wire_bytes(size_t size) { return size + packet_count(size); }

size_t packet_build_write(uint8_t command, const uint8_t* data, size_t size, uint8_t* out) {
    uint8_t* at = out;
    for (size_t done = 0; done < size;) {
        size_t part = std::min(size - done, ch341_packet_data);
        *at++ = command;
        memcpy(at, data + done, part);
        at += part;
        done += part;
    }
    return static_cast<size_t>(at - out);
}

size_t packet_data_sent(size_t size, size_t wire) {
    size_t whole = wire / ch341_packet_bytes, rest = wire % ch341_packet_bytes;
    // A cut-off packet delivered its command byte first, then rest - 1 data bytes.
    size_t sent = whole * ch341_packet_data + (rest > 0 ? rest - 1 : 0);
    return std::min(sent, size);
}

size_t packet_read_chunk(uint8_t version) {
    return version >= ch341_version_a ? ch341_read_chunk_a : ch341_read_chunk;
}

size_t packet_build_read(size_t n, uint8_t out[2]) {
    out[0] = ch341_mem_read_addr0;
    out[1] = static_cast<uint8_t>(n);
    return 2;
}
