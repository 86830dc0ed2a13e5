// Pictures out: 8-bit RGB pixels, 3 bytes each, row after row from the top, as the bytes of a
// file of each format decode writes. Each fails, saying why, only when its library does.
#ifndef QUORL_IMAGING_WRITERS_H
#define QUORL_IMAGING_WRITERS_H

#include <stdint.h>

#include <string>
#include <vector>

using picture_writer = bool(const uint8_t* rgb, unsigned width, unsigned height,
                            std::vector<uint8_t>* out, std::string* error);
// PNG by the board model's writer (frame_picture.cpp); JPEG by libjpeg-turbo at
// jpeg_write_quality, every channel at full resolution (write_jpeg.cpp); WebP lossless by
// libwebp (write_webp.cpp); BMP of 24 bits (write_bmp.cpp) and binary PPM (write_ppm.cpp)
// written here.
picture_writer png_write, jpeg_write, webp_write, bmp_write, ppm_write;

// A frame's colours are few and its edges sharp (test patterns, text): quality 90 without
// chroma subsampling keeps them within a few levels.
constexpr int jpeg_write_quality = 90;

#endif
