// A file told by its first bytes and its size, for the decoders' dispatch and for every client
// that sends raw frames as they are and pictures through the decoders.
#include "classify.h"

#include "read_common.h"
#include "readers.h"

#include <string.h>

static bool starts_with(const uint8_t* head, size_t bytes, const char* magic, size_t length) {
    return bytes >= length && memcmp(head, magic, length) == 0;
}

// A marker that may follow JPEG's start of image: a frame, tables, restart interval, application
// data or a comment; not a restart, another start or an end, nor a reserved code.
static bool jpeg_opening_marker(uint8_t code) {
    return (code >= 0xC0 && code <= 0xCF && code != 0xC8) || (code >= 0xDB && code <= 0xDF) ||
           (code >= 0xE0 && code <= 0xEF) || code == 0xFE;
}

static bool jpeg_start(const uint8_t* head, size_t bytes, bool cut) {
    if (!starts_with(head, bytes, "\xff\xd8\xff", 3)) return false;
    size_t at = 3;
    while (at < bytes && head[at] == 0xFF) ++at; // fill bytes
    if (at + 2 >= bytes) return cut && (at == bytes || jpeg_opening_marker(head[at]));
    return jpeg_opening_marker(head[at]) && (unsigned(head[at + 1]) << 8 | head[at + 2]) >= 2;
}

static bool bmp_start(const uint8_t* head, size_t bytes, uint64_t file_bytes, bool cut) {
    if (bmp_header_fits(head, bytes, file_bytes)) return true;
    // The info header's first field is its length: whether the head holds all of it.
    uint64_t needed = bytes >= 18 ? 14 + uint64_t{read_le32(head + 14)} : 18;
    return cut && bmp_signature(head, bytes) && needed > bytes;
}

// PAM's header: its first line names fields.
static bool pam_start(const uint8_t* head, size_t bytes) {
    if (!starts_with(head, bytes, "P7", 2) || bytes < 4 || (head[2] != '\n' && head[2] != ' '))
        return false;
    for (const char* field : {"WIDTH", "HEIGHT", "DEPTH", "MAXVAL", "TUPLTYPE", "ENDHDR", "#"})
        if (starts_with(head + 3, bytes - 3, field, strlen(field))) return true;
    return false;
}

static bool pnm_start(const uint8_t* head, size_t bytes, bool cut) {
    unsigned width = 0, height = 0;
    return pnm_size(head, bytes, &width, &height) || pam_start(head, bytes) ||
           (cut && pnm_signature(head, bytes));
}

file_kind file_classify(const uint8_t* head, size_t head_bytes, uint64_t file_bytes,
                        uint64_t frame_bytes) {
    bool cut = head_bytes < file_bytes && head_bytes < check_head_bytes;
    if (starts_with(head, head_bytes, "\x89PNG\r\n\x1a\n", 8)) return file_png;
    if (jpeg_start(head, head_bytes, cut)) return file_jpeg;
    if (starts_with(head, head_bytes, "GIF87a", 6) || starts_with(head, head_bytes, "GIF89a", 6))
        return file_gif;
    if (head_bytes >= 12 && starts_with(head, head_bytes, "RIFF", 4) &&
        memcmp(head + 8, "WEBP", 4) == 0)
        return file_webp;
    if (bmp_start(head, head_bytes, file_bytes, cut)) return file_bmp;
    if (pnm_start(head, head_bytes, cut)) return file_pnm;
    if (frame_bytes > 0 && file_bytes == frame_bytes) return file_raw_frame;
    if (tga_header_plausible(head, head_bytes)) return file_tga;
    return file_neither;
}

const char* file_format_name(file_kind kind) {
    switch (kind) {
    case file_jpeg:
        return "JPEG";
    case file_png:
        return "PNG";
    case file_gif:
        return "GIF";
    case file_webp:
        return "WebP";
    case file_bmp:
        return "BMP";
    case file_tga:
        return "TGA";
    case file_pnm:
        return "PNM";
    case file_neither:
    case file_raw_frame:
        break;
    }
    return nullptr;
}
