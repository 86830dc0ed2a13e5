// quorl-probe's command line and its two runs: the checks of a board, and --compare.
#ifndef QUORL_PROBE_PROBE_CLI_H
#define QUORL_PROBE_PROBE_CLI_H

#include "bus_check.h"
#include "findings.h"

#include <string>
#include <vector>

// Exit status: 0 every check passed, 1 one failed, 2 a command line that makes no sense.
int probe_main(int argc, char** argv);

// The checks of one capture's protocol, each departure a failed check, each note a warning.
void report_bus(report* r, const std::string& step, const std::string& prefix,
                const bus_check& check);

// --compare: each capture read and checked, and with two, where they depart; with `meant`
// (--expect), every frame of each held to it.
void compare_captures(const std::vector<std::string>& paths, report* r,
                      const std::vector<uint8_t>* meant = nullptr);

// --expect's frame: "fill:R,G,B", or "frame" and a file of the frame's bytes. False, with
// *error, for anything else, or a file that is no frame.
bool expected_frame(const std::vector<std::string>& words, std::vector<uint8_t>* frame,
                    std::string* error);

#endif
