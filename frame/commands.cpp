// The four commands, each from its input file to its output file.
#include "frame.h"

bool command_encode(const std::string& image, const std::string& frame,
                    const encode_options& options, std::string* error) {
    std::vector<uint8_t> file;
    if (!file_read(image, image_max_file_bytes, &file, error)) return false;
    rgb_image picture;
    if (!image_decode(file.data(), file.size(), image_max_pixels, &picture, error)) {
        *error = image + ": " + *error;
        return false;
    }
    file = std::vector<uint8_t>(); // the encoded picture is not needed any more
    std::vector<uint8_t> out(frame_size(options.panel));
    frame_encode(picture.rgb.get(), picture.width, picture.height, options, out.data());
    return file_write_whole(frame, out.data(), out.size(), error);
}

bool command_decode(const std::string& frame, const std::string& image, panel_size panel,
                    unsigned code, std::string* error) {
    std::vector<uint8_t> head;
    uint64_t bytes = 0;
    // The size is checked before the frame is read.
    if (!file_read_head(frame, 0, &head, &bytes, error)) return false;
    if (bytes != frame_size(panel)) {
        *error = frame + ": " + std::to_string(bytes) + " bytes, but a frame for " +
                 std::to_string(panel.width) + "x" + std::to_string(panel.height) + " is " +
                 std::to_string(frame_size(panel)) + " (see quorl-frame info, or give --size)";
        return false;
    }
    std::vector<uint8_t> pixels, png;
    if (!file_read(frame, frame_size(panel), &pixels, error)) return false;
    if (!frame_to_png(pixels.data(), panel, code, &png, error)) return false;
    return file_write_whole(image, png.data(), png.size(), error);
}

bool command_pattern(const std::string& name, const std::string& frame, panel_size panel,
                     std::string* error) {
    std::vector<uint8_t> out(frame_size(panel));
    if (!pattern_make(name, panel, out.data(), error)) return false;
    return file_write_whole(frame, out.data(), out.size(), error);
}

bool command_info(const std::string& frame, panel_size panel, std::vector<std::string>* findings,
                  bool* looks_right, std::string* error) {
    std::vector<uint8_t> head;
    uint64_t bytes = 0;
    if (!file_read_head(frame, check_head_bytes, &head, &bytes, error)) return false;
    *looks_right = frame_check(head.data(), head.size(), bytes, panel, findings);
    return true;
}
