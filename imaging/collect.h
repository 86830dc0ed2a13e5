// A picture's rows collected into a whole picture, for the callers that want one.
#ifndef QUORL_IMAGING_COLLECT_H
#define QUORL_IMAGING_COLLECT_H

#include "image_info.h"
#include "rgb_image.h"
#include "sink.h"

#include <functional>
#include <string>

// A read through image_read (image.h) or one decoder (decoder.h). The picture is left as it was
// when the read fails; a failed allocation is an error, never an exception.
using image_reading =
    std::function<bool(const image_sink& sink, image_info* info, std::string* error)>;
bool image_collect(const image_reading& read, rgb_image* out, std::string* error);

#endif
