// Raw frames, pictures and colours into frames.
#include "body.h"

#include "encode.h"
#include "format.h"
#include "json.h"
#include "options.h"
#include "pattern.h"

#include <quorl.h>
#include <quorl_picture.h>

#include <stdio.h>

#include <mutex>

// Each picture may take the whole memory budget while it is decoded.
static std::mutex decoding;

static frame_answer refuse(int status, const std::string& error) {
    return frame_answer{status, "", error};
}

static bool read_query(const query_list& query, encode_options* options, std::string* why) {
    for (const auto& [name, value] : query) {
        if (name == "fit" && parse_fit(value, &options->fit)) continue;
        if (name == "dither" && parse_dither(value, &options->dither)) continue;
        if (name == "rotate" &&
            (value == "0" || value == "90" || value == "180" || value == "270")) {
            options->rotate = static_cast<unsigned>(std::stoul(value));
            continue;
        }
        *why = name == "fit" || name == "dither" || name == "rotate"
                   ? "cannot read " + name + "=" + echo_cut(value) +
                         " (fit: contain, cover or stretch; rotate: 0, 90, 180 or 270; dither: "
                         "none or fs)"
                   : "unknown query parameter \"" + echo_cut(name) + "\" (fit, rotate, dither)";
        return false;
    }
    return true;
}

frame_answer body_to_frame(const std::vector<uint8_t>& body, const query_list& query,
                           std::vector<uint8_t>* frame) {
    encode_options options;
    std::string why;
    if (!read_query(query, &options, &why)) return refuse(400, why);
    if (body.empty()) return refuse(400, "the body is empty");
    const char* format = quorl_picture_format(body.data(), body.size());
    if (!format && body.size() == QUORL_FRAME_BYTES) {
        *frame = body;
        return frame_answer{202, "raw", ""};
    }
    if (!format)
        return refuse(415, "the body is neither a raw frame of 960000 bytes nor a picture "
                           "(JPEG, PNG, GIF, WebP, BMP, TGA, PNM)");
    std::unique_lock<std::mutex> hold(decoding, std::try_to_lock);
    if (!hold.owns_lock()) return refuse(503, "another picture is being decoded; try again");
    // The frame tool's modes are numbered as the picture library's (its api.cpp holds them so).
    quorl_encode_options encode;
    quorl_encode_defaults(&encode);
    encode.fit = options.fit;
    encode.rotate = options.rotate;
    encode.dither = options.dither;
    frame->assign(QUORL_FRAME_BYTES, 0);
    char error[256];
    int status =
        quorl_encode_picture(body.data(), body.size(), &encode, frame->data(), error, sizeof error);
    if (status == QUORL_ERROR_NO_MEMORY) return refuse(503, "not enough memory for the picture");
    if (status != QUORL_OK) return refuse(400, error);
    return frame_answer{202, format, ""};
}

static bool channel(double value, uint8_t* out) {
    if (!(value >= 0 && value <= 255) || value != static_cast<int>(value)) return false;
    *out = static_cast<uint8_t>(value);
    return true;
}

frame_answer fill_to_frame(const std::string& body, std::vector<uint8_t>* frame) {
    json_object object;
    std::string why;
    if (!json_read_object(body, &object, &why)) return refuse(400, why);
    const std::string wanted = "the body is {\"rgb\": [r, g, b]} (0 to 255 each) or "
                               "{\"rgb\": \"#rrggbb\"}";
    auto found = object.find("rgb");
    if (found == object.end() || object.size() != 1) return refuse(400, wanted);
    const json_value& value = found->second;
    uint8_t rgb[3];
    bool ok = value.kind == json_value::string
                  ? parse_hex_colour(value.text, rgb)
                  : value.kind == json_value::numbers && value.list.size() == 3 &&
                        channel(value.list[0], &rgb[0]) && channel(value.list[1], &rgb[1]) &&
                        channel(value.list[2], &rgb[2]);
    if (!ok) return refuse(400, wanted);
    frame->resize(QUORL_FRAME_BYTES);
    pack_colour(frame->data(), QUORL_FRAME_BYTES / 2, rgb[0], rgb[1], rgb[2]);
    char name[8];
    snprintf(name, sizeof name, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
    return frame_answer{202, name, ""};
}

frame_answer pattern_to_frame(const std::string& body, std::vector<uint8_t>* frame) {
    json_object object;
    std::string why;
    if (!json_read_object(body, &object, &why)) return refuse(400, why);
    auto found = object.find("pattern");
    const std::string wanted = "the body is {\"pattern\": \"NAME\"} (bars, grey, ramps, grid)";
    if (found == object.end() || object.size() != 1 || found->second.kind != json_value::string)
        return refuse(400, wanted);
    const std::string& name = found->second.text;
    if (name != "bars" && name != "grey" && name != "ramps" && name != "grid")
        return refuse(400, wanted);
    frame->assign(QUORL_FRAME_BYTES, 0);
    if (!pattern_make(name, panel_size{}, frame->data(), &why)) return refuse(400, why);
    return frame_answer{202, name, ""};
}
