// A list's frames made as their turns come, so that a run of any length holds only a few: every
// source checked before the board opens, each step's frame made when it is due, the next one
// made while the current one is shown, and only the last few kept.
#ifndef QUORL_SHOW_PREPARE_H
#define QUORL_SHOW_PREPARE_H

#include "run.h"
#include "sequence.h"
#include "sources.h"

#include <stddef.h>

#include <map>
#include <string>
#include <vector>

// The checked sources of a list, by source.
using source_plans = std::map<std::string, source_plan>;

// Checks each source of `steps` once (source_check). False with the message, the step's line
// named when it comes from `sequence`, and the status to end with: 1, or 2 for a source that
// can be read only once in a list shown more than once.
bool sources_check(const std::vector<show_step>& steps, const picture_options& options,
                   const std::string& sequence, unsigned long passes, source_plans* plans,
                   std::string* error, int* status);

// Frames made beyond those of the current step and the one being made.
constexpr size_t prepared_frames_kept = 4;

// The frames of `steps` from their checked sources, for list_source. A frame that cannot be
// made when its turn comes is a failure with its message, as at the check.
step_frames prepared_frames(const std::vector<show_step>& steps, const source_plans& plans,
                            const picture_options& options, const std::string& sequence);

#endif
