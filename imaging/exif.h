// The orientation EXIF gives a picture.
#ifndef QUORL_IMAGING_EXIF_H
#define QUORL_IMAGING_EXIF_H

#include <stddef.h>
#include <stdint.h>

// What a TIFF block (EXIF's own data) gives in its first directory, 1 to 8; 1 when it has none
// or cannot be read. A leading "Exif\0\0" is skipped.
unsigned exif_orientation(const uint8_t* data, size_t size);

#endif
