// The four commands, each from its input file to its output file.
#include "commands.h"

#include "check.h"
#include "files.h"
#include "frame_picture.h"
#include "image.h"
#include "image_info.h"
#include "image_limits.h"
#include "pattern.h"
#include "sink.h"
#include "source.h"
#include "system.h"

#include <algorithm>
#include <memory>
#include <new>

// A frame named as a picture would be taken for one, and shown as garbage by whatever opens it.
static bool frame_name_allowed(const std::string& frame, std::string* error) {
    if (!picture_name(frame)) return true;
    size_t dot = frame.rfind('.');
    *error = frame + ": looks like a picture's name, but a frame is raw 5-6-5 pixels: name it " +
             frame.substr(0, dot) + ".bin, say, or write a picture with quorl-frame decode";
    return false;
}

bool command_encode(const std::string& image, const std::string& frame,
                    const encode_options& options, std::string* error, uint64_t budget) {
    if (!file_spares_input(image, frame, error) || !frame_name_allowed(frame, error)) return false;
    return memory_guard(
        [&] {
            std::unique_ptr<FILE, void (*)(FILE*)> file(source_open(image, error), source_close);
            if (!file) return false;
            byte_source source = source_from_file(file.get(), image_max_file_bytes);
            size_t bytes = frame_size(options.panel);
            zeroed_bytes out = system_zeroed(bytes);
            if (!out) throw std::bad_alloc();
            image_info info;
            if (!image_encode(&source, image_max_pixels, options, out.get(), &info, error, budget,
                              true)) {
                *error = file_input_name(image) + ": " + *error;
                return false;
            }
            return file_write_whole(frame, out.get(), bytes, error);
        },
        "make the frame", error);
}

bool command_decode(const std::string& frame, const std::string& image, panel_size panel,
                    unsigned code, const std::string& format_name, std::string* error) {
    if (!file_spares_input(frame, image, error)) return false;
    picture_format format = picture_format_png;
    if (format_name.empty()) {
        if (!picture_format_of_name(image, &format, error)) return false;
    } else if (!parse_picture_format(format_name, &format)) {
        *error = "--format " + format_name + ": not a format decode writes";
        return false;
    }
    return memory_guard(
        [&] {
            std::vector<uint8_t> pixels, picture;
            uint64_t bytes = 0;
            bool whole = false;
            if (!file_read_once(frame, frame_size(panel), frame_size(panel), &pixels, &bytes,
                                &whole, error))
                return false;
            if (bytes != frame_size(panel)) {
                *error = file_input_name(frame) + ": " + std::to_string(bytes) +
                         " bytes, but a frame for " + std::to_string(panel.width) + "x" +
                         std::to_string(panel.height) + " is " + std::to_string(frame_size(panel)) +
                         " (see quorl-frame info, or give --size)";
                return false;
            }
            if (!frame_to_picture(pixels.data(), panel, code, format, &picture, error))
                return false;
            return file_write_whole(image, picture.data(), picture.size(), error);
        },
        "draw the frame", error);
}

bool command_pattern(const std::string& name, const std::string& frame, panel_size panel,
                     std::string* error) {
    if (!frame_name_allowed(frame, error)) return false;
    std::vector<uint8_t> out(frame_size(panel));
    if (!pattern_make(name, panel, out.data(), error)) return false;
    return file_write_whole(frame, out.data(), out.size(), error);
}

static const char* orientation_words(unsigned orientation) {
    static const char* const words[9] = {
        "",
        "as stored",
        "shown mirrored left to right",
        "shown turned 180 degrees",
        "shown mirrored top to bottom",
        "shown mirrored, then turned 270 degrees clockwise",
        "shown turned 90 degrees clockwise",
        "shown mirrored, then turned 90 degrees clockwise",
        "shown turned 270 degrees clockwise",
    };
    return words[orientation <= 8 ? orientation : 1];
}

// What a picture's header says, read from `source`.
static void describe_picture(byte_source* source, uint64_t budget,
                             std::vector<std::string>* findings) {
    image_info info;
    std::string problem;
    if (!image_read(source, image_max_pixels, image_sink{}, &info, &problem, budget) &&
        !*info.format) {
        findings->push_back("its header cannot be read: " + problem);
        return;
    }
    std::string line = std::string("a ") + info.format + " picture of " +
                       std::to_string(info.width) + "x" + std::to_string(info.height) +
                       " pixels, orientation " + std::to_string(info.orientation) + " (" +
                       orientation_words(info.orientation) + ")";
    if (!problem.empty()) line += "; " + problem;
    findings->push_back(line);
}

bool command_info(const std::string& frame, panel_size panel, std::vector<std::string>* findings,
                  bool* looks_right, std::string* error, uint64_t budget) {
    return memory_guard(
        [&] {
            // A FIFO or a pipe is read whole at once, as it cannot be read again.
            std::vector<uint8_t> data;
            uint64_t bytes = 0;
            bool whole = false;
            if (!file_read_once(frame, check_head_bytes, budget, &data, &bytes, &whole, error))
                return false;
            size_t head = std::min(data.size(), check_head_bytes);
            *looks_right = frame_check(data.data(), head, bytes, panel, findings);
            // A picture's header says more: what it is, its size, which way up it is shown.
            if (*looks_right || !may_be_picture(data.data(), head, bytes, panel)) return true;
            if (whole) {
                byte_source source = source_from_memory(data.data(), data.size());
                describe_picture(&source, budget, findings);
                return true;
            }
            std::string ignored;
            std::unique_ptr<FILE, void (*)(FILE*)> file(source_open(frame, &ignored), source_close);
            if (!file) return true;
            byte_source source = source_from_file(file.get(), image_max_file_bytes);
            describe_picture(&source, budget, findings);
            return true;
        },
        "check the file", error);
}
