// Whether a file is a raw frame, and if not, what it more likely is.
#include "check.h"

// The kind of picture a file is to the classifier, with the panel's frame as the raw frame.
static file_kind kind_for_panel(const uint8_t* head, size_t head_bytes, uint64_t file_bytes,
                                panel_size panel) {
    return file_classify(head, head_bytes, file_bytes, frame_size(panel));
}

bool starts_as_picture(const uint8_t* head, size_t head_bytes, uint64_t file_bytes) {
    // With a frame size of 0 nothing counts as a raw frame, so a file as long as one can still
    // come back as file_tga; that rests on no signature and is turned down here.
    file_kind kind = file_classify(head, head_bytes, file_bytes, 0);
    return file_is_picture(kind) && kind != file_tga;
}

bool starts_as_picture(const uint8_t* head, size_t bytes) {
    // Head and file are equally long, so the classifier does not take the head as cut: a JPEG, BMP
    // or PNM header that ends early is not let through on its signature.
    return starts_as_picture(head, bytes, bytes);
}

bool may_be_picture(const uint8_t* head, size_t head_bytes, uint64_t file_bytes, panel_size panel) {
    return file_is_picture(kind_for_panel(head, head_bytes, file_bytes, panel));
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
    // A frame of one colour with bytes 0x20 and 0x41 is all printable and holds a space, but has
    // just 2 distinct values, so it is not text; nor is an empty head, with 0.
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
        // Exact multiples come before the surplus test, which would claim them on a small panel:
        // at 2000 pixels a frame is 4000 bytes and an RGB file 6000, just 2000 over.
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
    // Asked even when the size is right, since a signature outranks the length. A raw frame or
    // neither has no name and goes on to the text test.
    if (const char* format =
            file_format_name(kind_for_panel(head, head_bytes, file_bytes, panel))) {
        right = false;
        findings->push_back(std::string("it starts like a ") + format +
                            " picture, not raw pixels; make a frame with quorl-frame encode");
    } else if (looks_like_text(head, head_bytes)) {
        right = false;
        findings->push_back("it starts like text, not raw pixels");
    }
    return right;
}
