// Two checked captures held against each other, step by step (bus_check.h makes the steps).
#ifndef QUORL_PROBE_BUS_COMPARE_H
#define QUORL_PROBE_BUS_COMPARE_H

#include "bus_check.h"

#include <string>
#include <vector>

// Where two checked captures depart: a changed or missing step ends the walk, while frames are
// compared byte by byte and block by block and the walk goes on.
std::vector<std::string> bus_compare(const bus_check& a, const bus_check& b,
                                     const std::string& name_a, const std::string& name_b);

// A frame of a capture held to the frame meant to be sent: where its bytes first depart, its
// size and its count of blocks; nothing when it is that frame.
std::vector<std::string> frame_as_meant(const bus_step& frame, size_t number,
                                        const std::vector<uint8_t>& meant);

#endif
