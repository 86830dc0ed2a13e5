// The simulated board's traces a correct quorl-show run leaves, built up apart from the
// program, for the program's runs and for show_run's in the tests' own process.
#ifndef QUORL_TEST_SHOW_TRACE_H
#define QUORL_TEST_SHOW_TRACE_H

#include "board_test.h"

#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

// The data writes of the first `bytes` bytes of a frame: blocks of 4,096 and the rest.
inline std::vector<std::string> prefix_writes(size_t bytes) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < bytes; at += 4096) {
        std::string n = std::to_string(std::min<size_t>(4096, bytes - at));
        lines.push_back("write0 0 " + n + " @" + std::to_string(at) + " -> " + n + " ok");
    }
    return lines;
}

// A frame sent whole, `times` times.
inline std::vector<std::string> whole_frames(unsigned times) {
    std::vector<std::string> lines;
    for (unsigned k = 0; k < times; ++k) lines = lines + clear_pulse() + frame_writes();
    return lines;
}

// The control register's byte with attribute `code`, and the address-clear bit if asked.
inline std::string register_byte(unsigned code, bool clear = false) {
    char byte[8];
    snprintf(byte, sizeof byte, "%02x", (code & 7) << 4 | (clear ? 2 : 0));
    return byte;
}
// The pulse of a frame sent while attribute `code` is set: the attribute bits ride along.
inline std::vector<std::string> pulse_with(unsigned code) {
    return {control(register_byte(code, true).c_str()), control(register_byte(code).c_str())};
}
inline std::string attribute_write(unsigned code) { return control(register_byte(code).c_str()); }

inline std::string bytes_of(const std::vector<uint8_t>& data) {
    return std::string(data.begin(), data.end());
}

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    if (at < text.size()) lines.push_back(text.substr(at));
    return lines;
}

#endif
