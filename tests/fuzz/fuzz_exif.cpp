// libFuzzer entry: any bytes as a TIFF block through the orientation reader.
#include "exif.h"

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The reader must stay inside the block and give a value the rest of the program takes.
    unsigned orientation = exif_orientation(data, size);
    if (orientation < 1 || orientation > 8) abort();
    return 0;
}
