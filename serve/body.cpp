// Raw frames, pictures, colours and patterns into frames, all through the picture library.
#include "body.h"

#include "json.h"
#include "names.h"

#include <quorl.h>
#include <quorl_picture.h>

#include <stdio.h>

#include <mutex>

// Each picture may take the whole memory budget while it is decoded.
static std::mutex decoding;

static frame_answer refuse(int status, const std::string& error) {
    return frame_answer{status, "", error};
}

static bool read_rotate(const std::string& value, unsigned* rotate) {
    for (unsigned turn : rotations())
        if (value == std::to_string(turn)) {
            *rotate = turn;
            return true;
        }
    return false;
}

static bool read_query(const query_list& query, quorl_encode_options* options, std::string* why) {
    for (const auto& [name, value] : query) {
        int code = -1;
        if (name == "fit" && (code = quorl_fit_code(value.c_str())) >= 0) {
            options->fit = code;
        } else if (name == "dither" && (code = quorl_dither_code(value.c_str())) >= 0) {
            options->dither = code;
        } else if (name != "rotate" || !read_rotate(value, &options->rotate)) {
            *why = name == "fit" || name == "dither" || name == "rotate"
                       ? "cannot read " + name + "=" + echo_cut(value) +
                             " (fit: " + names_text(quorl_fit_name) +
                             "; rotate: " + rotations_text() +
                             "; dither: " + names_text(quorl_dither_name) + ")"
                       : "unknown query parameter \"" + echo_cut(name) + "\" (fit, rotate, dither)";
            return false;
        }
    }
    return true;
}

frame_answer body_to_frame(const std::vector<uint8_t>& body, const query_list& query,
                           std::vector<uint8_t>* frame) {
    quorl_encode_options options;
    quorl_encode_defaults(&options);
    std::string why;
    if (!read_query(query, &options, &why)) return refuse(400, why);
    if (body.empty()) return refuse(400, "the body is empty");
    const char* format = quorl_picture_format(body.data(), body.size());
    if (!format && body.size() == QUORL_FRAME_BYTES) {
        *frame = body;
        return frame_answer{202, "raw", ""};
    }
    if (!format)
        return refuse(415, "the body is neither a raw frame of " +
                               std::to_string(QUORL_FRAME_BYTES) + " bytes nor a picture (" +
                               formats_text() + ")");
    std::unique_lock<std::mutex> hold(decoding, std::try_to_lock);
    if (!hold.owns_lock()) return refuse(503, "another picture is being decoded; try again");
    frame->assign(QUORL_FRAME_BYTES, 0);
    char error[256];
    int status = quorl_encode_picture(body.data(), body.size(), &options, frame->data(), error,
                                      sizeof error);
    if (status == QUORL_ERROR_NO_MEMORY) return refuse(503, "not enough memory for the picture");
    if (status != QUORL_OK) return refuse(400, error);
    return frame_answer{202, format, ""};
}

// The one member of a body, or nullptr when the body is not an object of that member alone.
static const nlohmann::json* sole_member(const nlohmann::json& object, const char* name) {
    auto found = object.find(name);
    return found != object.end() && object.size() == 1 ? &*found : nullptr;
}

// A channel of the array form: a whole number 0 to 255, however it is written (255, 255.0).
static bool channel(const nlohmann::json& value, uint8_t* out) {
    if (!value.is_number()) return false;
    double d = value.get<double>();
    if (!(d >= 0 && d <= 255) || d != static_cast<int>(d)) return false;
    *out = static_cast<uint8_t>(d);
    return true;
}

frame_answer fill_to_frame(const std::string& body, std::vector<uint8_t>* frame) {
    nlohmann::json object;
    std::string why;
    if (!json_read_object(body, &object, &why)) return refuse(400, why);
    const std::string wanted = "the body is {\"rgb\": [r, g, b]} (0 to 255 each) or "
                               "{\"rgb\": \"COLOUR\"} (#rrggbb, #rgb, r,g,b or a colour's name, "
                               "as GET /api/names lists them)";
    const nlohmann::json* value = sole_member(object, "rgb");
    if (!value) return refuse(400, wanted);
    uint8_t rgb[3];
    const std::string* text = json_string_member(object, "rgb");
    bool ok = text ? quorl_colour_parse(text->c_str(), rgb) == QUORL_OK
                   : value->is_array() && value->size() == 3 && channel((*value)[0], &rgb[0]) &&
                         channel((*value)[1], &rgb[1]) && channel((*value)[2], &rgb[2]);
    if (!ok) return refuse(400, wanted);
    frame->resize(QUORL_FRAME_BYTES);
    if (quorl_colour_frame(rgb, frame->data(), frame->size()) != QUORL_OK)
        return refuse(500, "the colour's frame was not made");
    char name[8];
    snprintf(name, sizeof name, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
    return frame_answer{202, name, ""};
}

frame_answer pattern_to_frame(const std::string& body, std::vector<uint8_t>* frame) {
    nlohmann::json object;
    std::string why;
    if (!json_read_object(body, &object, &why)) return refuse(400, why);
    const std::string* name =
        sole_member(object, "pattern") ? json_string_member(object, "pattern") : nullptr;
    int code = name ? quorl_pattern_code(name->c_str()) : -1;
    if (code < 0)
        return refuse(400, "the body is {\"pattern\": \"NAME\"} (" +
                               names_text(quorl_pattern_name) + ")");
    frame->resize(QUORL_FRAME_BYTES);
    if (quorl_pattern_frame(code, frame->data(), frame->size()) != QUORL_OK)
        return refuse(500, "the pattern's frame was not made");
    return frame_answer{202, *name, ""};
}
