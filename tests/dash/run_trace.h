// The frames a simulated board was sent, from its trace: for quorl-dash run's tests and its
// benchmark.
#ifndef QUORL_TEST_DASH_RUN_TRACE_H
#define QUORL_TEST_DASH_RUN_TRACE_H

#include <stdio.h>

#include <sstream>
#include <string>
#include <vector>

// The control register's byte a trace line writes, or -1 for another line.
inline int trace_register(const std::string& line) {
    unsigned byte = 0;
    char end = 0;
    if (sscanf(line.c_str(), "write1 0 1 [%2x%c", &byte, &end) != 2 || end != ']') return -1;
    return static_cast<int>(byte);
}

// The bytes of each frame in the trace's text: a clear pulse (the register's bit 1) opens each.
inline std::vector<size_t> trace_frames(const std::string& trace) {
    std::vector<size_t> frames;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        int byte = trace_register(line);
        if (byte >= 0 && (byte & 2)) frames.push_back(0);
        unsigned long bytes = 0;
        if (!frames.empty() && sscanf(line.c_str(), "write0 0 %lu ", &bytes) == 1)
            frames.back() += bytes;
    }
    return frames;
}

// The attributes set by a register write of their own, not a clear pulse's, in order.
inline std::vector<int> trace_attributes(const std::string& trace) {
    std::vector<int> codes;
    std::istringstream lines(trace);
    int before = -1;
    for (std::string line; std::getline(lines, line);) {
        int byte = trace_register(line);
        if (byte >= 0 && !(byte & 2) && !(before >= 0 && (before & 2))) codes.push_back(byte >> 4);
        before = byte;
    }
    return codes;
}

#endif
