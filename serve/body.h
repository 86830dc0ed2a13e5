// A frame request's body into the frame to send: a raw frame as it is, a picture file through
// the picture library, fitted, turned and dithered as the query asks, one picture at a time.
#ifndef QUORL_SERVE_BODY_H
#define QUORL_SERVE_BODY_H

#include <stdint.h>

#include <string>
#include <vector>

struct frame_answer {
    int status = 0;     // an HTTP status: 202 for a frame made
    std::string format; // "raw" or the picture's format
    std::string error;
};

// `query` gives the query parameters by name (fit, rotate, dither; others are refused).
using query_list = std::vector<std::pair<std::string, std::string>>;
frame_answer body_to_frame(const std::vector<uint8_t>& body, const query_list& query,
                           std::vector<uint8_t>* frame);

// A fill body, {"rgb": [r, g, b]} or {"rgb": "COLOUR"} (as quorl_colour_parse reads it), into a
// whole frame of that colour.
frame_answer fill_to_frame(const std::string& body, std::vector<uint8_t>* frame);

// A pattern body, {"pattern": "bars"} (a name quorl_pattern_name gives), into its frame.
frame_answer pattern_to_frame(const std::string& body, std::vector<uint8_t>* frame);

#endif
