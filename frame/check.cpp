// Whether a file is a raw frame, and if not, what it more likely is.
#include "check.h"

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

static bool jpeg_start(const uint8_t* head, size_t bytes) {
    if (!starts_with(head, bytes, "\xff\xd8\xff", 3)) return false;
    size_t at = 3;
    while (at < bytes && head[at] == 0xFF) ++at; // fill bytes
    if (at + 2 >= bytes || !jpeg_opening_marker(head[at])) return false;
    return (unsigned(head[at + 1]) << 8 | head[at + 2]) >= 2;
}

// PAM's header: its first line names fields.
static bool pam_start(const uint8_t* head, size_t bytes) {
    if (!starts_with(head, bytes, "P7", 2) || bytes < 4 || (head[2] != '\n' && head[2] != ' '))
        return false;
    for (const char* field : {"WIDTH", "HEIGHT", "DEPTH", "MAXVAL", "TUPLTYPE", "ENDHDR", "#"})
        if (starts_with(head + 3, bytes - 3, field, strlen(field))) return true;
    return false;
}

// A picture file's kind, or null.
static const char* picture_kind(const uint8_t* head, size_t bytes, uint64_t file_bytes) {
    if (starts_with(head, bytes, "\x89PNG\r\n\x1a\n", 8)) return "a PNG picture";
    if (jpeg_start(head, bytes)) return "a JPEG picture";
    if (starts_with(head, bytes, "GIF87a", 6) || starts_with(head, bytes, "GIF89a", 6))
        return "a GIF picture";
    if (bytes >= 12 && starts_with(head, bytes, "RIFF", 4) && memcmp(head + 8, "WEBP", 4) == 0)
        return "a WebP picture";
    if (bmp_header_fits(head, bytes, file_bytes)) return "a BMP picture";
    unsigned width = 0, height = 0;
    if (pnm_size(head, bytes, &width, &height) || pam_start(head, bytes)) return "a PNM picture";
    return nullptr;
}

bool starts_as_picture(const uint8_t* head, size_t head_bytes, uint64_t file_bytes) {
    return picture_kind(head, head_bytes, file_bytes) != nullptr;
}

bool starts_as_picture(const uint8_t* head, size_t bytes) {
    return starts_as_picture(head, bytes, bytes);
}

// picture_kind, and TGA, which has no signature, where the size rules out a frame.
static const char* kind_for_panel(const uint8_t* head, size_t head_bytes, uint64_t file_bytes,
                                  panel_size panel) {
    if (const char* kind = picture_kind(head, head_bytes, file_bytes)) return kind;
    if (file_bytes != frame_size(panel) && tga_header_plausible(head, head_bytes))
        return "a TGA picture";
    return nullptr;
}

bool may_be_picture(const uint8_t* head, size_t head_bytes, uint64_t file_bytes, panel_size panel) {
    return kind_for_panel(head, head_bytes, file_bytes, panel) != nullptr;
}

// Printable bytes with spaces or line breaks, and more than the two byte values that a frame
// of one colour repeats.
static bool looks_like_text(const uint8_t* head, size_t bytes) {
    bool seen[256] = {};
    int distinct = 0;
    for (size_t i = 0; i < bytes; ++i) {
        uint8_t c = head[i];
        if (c != '\n' && c != '\r' && c != '\t' && (c < 0x20 || c > 0x7e)) return false;
        distinct += !seen[c];
        seen[c] = true;
    }
    return distinct > 2 && (seen[unsigned(' ')] || seen[unsigned('\n')]);
}

bool frame_check(const uint8_t* head, size_t head_bytes, uint64_t file_bytes, panel_size panel,
                 std::vector<std::string>* findings) {
    std::string geometry = std::to_string(panel.width) + "x" + std::to_string(panel.height);
    uint64_t expected = frame_size(panel), pixels = expected / 2;
    bool right = true;
    if (file_bytes == expected) {
        findings->push_back(std::to_string(file_bytes) + " bytes, the size of a frame for " +
                            geometry);
    } else {
        right = false;
        findings->push_back(std::to_string(file_bytes) + " bytes, but a frame for " + geometry +
                            " is " + std::to_string(expected));
        if (file_bytes == pixels * 3)
            findings->push_back("that is 3 bytes a pixel: 24-bit RGB, not 16-bit 5-6-5");
        else if (file_bytes == pixels * 4)
            findings->push_back("that is 4 bytes a pixel: 32-bit RGBA, not 16-bit 5-6-5");
        else if (file_bytes > expected && file_bytes - expected <= 4096)
            findings->push_back(std::to_string(file_bytes - expected) +
                                " bytes too many: a header in front would shift the picture");
        else if (file_bytes < expected)
            findings->push_back("too short: the board would show black after the end");
    }
    if (const char* kind = kind_for_panel(head, head_bytes, file_bytes, panel)) {
        right = false;
        findings->push_back(std::string("it starts like ") + kind +
                            ", not raw pixels; make a frame with quorl-frame encode");
    } else if (looks_like_text(head, head_bytes)) {
        right = false;
        findings->push_back("it starts like text, not raw pixels");
    }
    return right;
}
