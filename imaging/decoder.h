// What a decoder is, and the decoders over each format's library; quorl-frame's own readers are
// in readers.h. image.h picks one for a picture.
#ifndef QUORL_IMAGING_DECODER_H
#define QUORL_IMAGING_DECODER_H

#include "image_info.h"
#include "image_limits.h"
#include "sink.h"
#include "source.h"

#include <string>

// Reads the picture from the start of `source` through `sink`, the format already recognised,
// refusing one beyond `limits` before its pixels are decoded (image_limits.h). `info` is filled
// as soon as it is known. With no sink.row, only the header is read, and the same refusals made.
using image_decoder = bool(byte_source* source, const image_limits& limits, const image_sink& sink,
                           image_info* info, std::string* error);
// WebP is read whole: its source is a memory one.
image_decoder jpeg_decode, png_decode, gif_decode, webp_decode;

#endif
