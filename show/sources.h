// What a SOURCE is (a pattern, a colour or a file), its check before the board opens, and the
// frame it becomes when its turn comes.
#ifndef QUORL_SHOW_SOURCES_H
#define QUORL_SHOW_SOURCES_H

#include "pictures.h"

#include <stdint.h>
#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

enum source_kind { source_pattern, source_colour, source_file };

// The kind of `text`; false, with the reason, for text that can only be a colour and is not
// a good one (a command-line mistake, found before any file is read). Digits and commas, a
// leading # and a colour's name can only be a colour (write ./red for such a file).
bool source_classify(const std::string& text, source_kind* kind, std::string* error);

// What a source's check found.
struct source_plan {
    // A pipe, a device or anything else that can be read only once.
    bool once = false;
    // Such a file read whole (within --max-memory) at its check, and the frame made of it
    // there, kept for the run.
    std::shared_ptr<const std::vector<uint8_t>> kept;
    // A file that plays as an animation: such a file's, opened at its check and kept for the
    // run to play from; any other file's is opened again when it plays.
    bool animated = false;
    picture_animation animation;
};

// Checks `text` before the board opens: a pattern or a colour is fine; a file has to open,
// and be a raw frame or a picture whose header reads, within the limits. A file that can be
// read only once is read then, unless `read_once` is false. False with one line naming it.
bool source_check(const std::string& text, const picture_options& options, bool read_once,
                  source_plan* plan, std::string* error);

// A file that can be read only once, its bytes all read, checked as source_check checks one:
// a raw frame or a picture, its frame made and kept in *plan, or an animation, opened there.
// False with one line naming it.
bool source_plan_of_bytes(const std::string& name, std::vector<uint8_t> bytes,
                          const picture_options& options, source_plan* plan, std::string* error);

// The frame for `text` (QUORL_FRAME_BYTES). A file is a raw frame when it is exactly a frame
// long and does not start like a picture; else it has to be a picture. False when it cannot
// be read or decoded, with one line naming it.
bool source_load(const std::string& text, const picture_options& options,
                 std::vector<uint8_t>* frame, std::string* error);

// The animation `text` plays as, from its start: its plan's, or its file opened again within
// the budget. False with *error empty when it plays as a still (a pattern, a colour, a raw
// frame, a still picture, or --raw or --first-frame), else with one line naming it.
bool source_animation(const std::string& text, const source_plan& plan,
                      const picture_options& options, picture_animation* out, std::string* error);

// A file read whole, at most `max_bytes` of it: a regular file, or a pipe or device read to
// its end.
bool source_file_read(const std::string& path, uint64_t max_bytes, std::vector<uint8_t>* data,
                      std::string* error);

// The most bytes of a file held whole for a picture, within the budget and the most a picture
// file is read; *note ends the message that refuses more, saying where the limit comes from.
uint64_t source_most_held(const picture_options& options, std::string* note);

// A file opened to be read as bytes, as quorl-frame opens one; null, with "PATH: why", when it
// cannot be.
FILE* source_file_open(const std::string& path, std::string* error);

#endif
