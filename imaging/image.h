// Pictures in: a byte stream from a file, standard input or memory (source.h), its format told
// and read by that format's decoder (decoder.h, readers.h), its rows handed on to a sink
// (sink.h) as 8-bit RGB, top to bottom, alpha composited on black.
#ifndef QUORL_IMAGING_IMAGE_H
#define QUORL_IMAGING_IMAGE_H

#include "budget.h"
#include "image_info.h"
#include "image_limits.h"
#include "rgb_image.h"
#include "sink.h"
#include "source.h"

#include <stddef.h>
#include <stdint.h>

#include <string>

// Reads the picture through `sink` as its format's decoder does, refusing one over
// image_max_side a side or over max_pixels pixels, or one whose info.memory is over `budget`,
// before its pixels are decoded (image_limits.h). `info` is filled as soon as it is known. With
// no sink.row, only the header is read, and the same refusals made. A failed allocation is an
// error, never an exception.
bool image_read(byte_source* source, uint64_t max_pixels, const image_sink& sink, image_info* info,
                std::string* error, uint64_t budget = budget_default);
// A whole picture in memory to RGB, as stored (orientation not applied). The budget counts the
// decoding, not the picture handed back.
bool image_decode(const uint8_t* data, size_t size, uint64_t max_pixels, rgb_image* out,
                  std::string* error, uint64_t budget = budget_default);

#endif
