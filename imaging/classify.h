// What a file is, told in one place for every reader and every client: a picture of a format
// the core reads, a raw frame, or neither, from its first bytes and its size.
#ifndef QUORL_IMAGING_CLASSIFY_H
#define QUORL_IMAGING_CLASSIFY_H

#include <stddef.h>
#include <stdint.h>

enum file_kind {
    file_neither,
    file_raw_frame,
    file_jpeg,
    file_png,
    file_gif,
    file_webp,
    file_bmp,
    file_tga,
    file_pnm
};

// A file's first bytes that tell it: a shorter head is the whole file, or a stream's first bytes.
constexpr size_t check_head_bytes = 4096;

// A picture by a signature whose header holds together, whatever the file's size (one over the
// limits is still a picture, which its decoder refuses): PNG's eight bytes; GIF87a or GIF89a;
// RIFF, then WEBP; JPEG's FF D8 FF and a marker that may follow it; a BMP header whose sizes and
// pixel offset fit the file; a PNM header that reads. TGA has no signature: a TGA header that
// reads counts only in a file that is not frame_bytes long. A raw frame is exactly frame_bytes
// that no signature claims (frame_bytes 0: nothing is one, as when a picture is asked for).
// `head` holds the file's first head_bytes (check_head_bytes are enough) of file_bytes. A head
// of fewer than check_head_bytes cut from a longer file (a stream peeked before its decoder
// reads it) may end inside a BMP, PNM or JPEG header: the signature counts there, and the
// decoder judges the rest.
file_kind file_classify(const uint8_t* head, size_t head_bytes, uint64_t file_bytes,
                        uint64_t frame_bytes);
inline bool file_is_picture(file_kind kind) { return kind >= file_jpeg; }
// Only a GIF or a WebP may be an animation; its header read tells whether it is one.
inline bool file_may_animate(file_kind kind) { return kind == file_gif || kind == file_webp; }
// A picture's format as its decoder names it in image_info::format ("JPEG", "PNG", "GIF",
// "WebP", "BMP", "TGA", "PNM"); null for a raw frame or neither.
const char* file_format_name(file_kind kind);

#endif
