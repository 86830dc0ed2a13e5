// pcapng files (the IETF pcapng draft): sections, each with its own byte order and its
// interfaces, whose link types the packets name; enhanced, simple and obsolete packet blocks.
#include "capture_formats.h"

#include <stdint.h>

#include <algorithm>
#include <vector>

constexpr uint32_t block_interface = 1, block_packet_old = 2, block_simple = 3, block_enhanced = 6;
constexpr uint32_t byte_order_magic = 0x1A2B3C4D;

// Each turn of the loop reads one block whole, its first 12 bytes and then the rest by its length.
// Block types not handled below are read and dropped. The result is true only when the file ends
// exactly between two blocks.
bool read_pcapng(capture_source* s, std::vector<uint8_t> head, capture_decoder* d,
                 std::string* error) {
    bool big = false;
    std::vector<uint32_t> interfaces; // link type by interface id, per section
    std::vector<uint8_t> block = std::move(head);
    size_t number = 0;
    for (bool first = true;; first = false) {
        size_t got = block.size() + source_take(s, 12 - block.size(), &block);
        if (got == 0) return true;
        if (got < 12) {
            *error = "the capture is cut short after block " + std::to_string(number);
            return false;
        }
        bytes_in in{block.data(), big};
        uint32_t type = in.u32(0);
        if (type == pcapng_section_block) {
            // The section's byte order, from its magic; the block type reads the same in both.
            in.big = big = false;
            // The order is kept in `big` too, because `in` is made anew for each block and later
            // blocks of the section carry no magic. Bytes 1A 2B 3C 4D fail the little-endian
            // reading and pass the big-endian one.
            if (in.u32(8) != byte_order_magic) in.big = big = true;
            if (in.u32(8) != byte_order_magic) {
                *error = "a pcapng section header with no byte-order magic";
                return false;
            }
            // Interface ids start again from 0 in each section.
            interfaces.clear();
        } else if (first) {
            *error = "a pcapng file that does not start with a section header";
            return false;
        }
        uint32_t length = in.u32(4);
        // A length under 12 is refused first, or length - 12 would wrap around to a huge count.
        if (length < 12 || length % 4 != 0 || source_take(s, length - 12, &block) < length - 12) {
            *error = "the capture is cut short, or a block is damaged, after block " +
                     std::to_string(number);
            return false;
        }
        // Taking the rest of the block may have moved the vector's bytes, so the reader is pointed
        // at them again.
        in.data = block.data();
        size_t body = 8, body_bytes = length - 12;
        auto packet = [&](uint32_t interface, size_t offset, size_t captured) {
            ++number;
            // Written as a subtraction so that no sum can overflow: with a body of 100 bytes and
            // offset 20, 80 captured bytes pass and 81 fail.
            if (offset > body_bytes || captured > body_bytes - offset) {
                *error = capture_cut_short(number);
                return false;
            }
            // An interface the section never declared gets a link type no USB reader takes, so its
            // packet is counted as skipped.
            uint32_t link = interface < interfaces.size() ? interfaces[interface] : UINT32_MAX;
            capture_decode(d, {link, in.big, block.data() + body + offset, captured, number});
            return true;
        };
        bool ok = true;
        if (type == block_interface && body_bytes >= 8) {
            interfaces.push_back(in.u16(body));
        } else if (type == block_enhanced && body_bytes >= 20) {
            ok = packet(in.u32(body), 20, in.u32(body + 12));
        } else if (type == block_packet_old && body_bytes >= 20) {
            // The older block has a 16-bit interface id, but its captured length and data sit
            // where the enhanced block has them.
            ok = packet(in.u16(body), 20, in.u32(body + 12));
        } else if (type == block_simple && body_bytes >= 4) {
            // A simple block names no interface and gives only the packet's original length, which
            // may exceed what was kept: 100 with 64 bytes in the block gives 64.
            ok = packet(0, 4, std::min<size_t>(in.u32(body), body_bytes - 4));
        }
        if (!ok) return false;
        block.clear();
    }
}
