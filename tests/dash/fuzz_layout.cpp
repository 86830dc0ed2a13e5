// The layout reader on any bytes: it returns a layout or errors, never crashes or throws, and
// every error it gives has a message.
#include "layout.h"

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dash_layout layout;
    std::vector<layout_error> errors;
    bool good = layout_parse(std::string(reinterpret_cast<const char*>(data), size), "fuzz.yaml",
                             &layout, &errors);
    if (good != errors.empty()) abort();
    for (const layout_error& error : errors)
        if (error.message.empty()) abort();
    return 0;
}
