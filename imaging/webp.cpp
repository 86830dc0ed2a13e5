// WebP through libwebp, the file whole: a still picture decoded at once, an animation's first
// frame decoded alone and placed on its canvas as it is handed on; or, played, an animation's
// frames one after another through libwebp's WebPAnimDecoder. EXIF comes from the container.
//
// Alpha is what the bitstream declares (VP8X's flag, an ALPH chunk, VP8L's bit): with it the
// picture is decoded as RGBA and composited on black, without it as RGB. The budget counts the
// file, the decoded picture (3 or 4 bytes a pixel), and libwebp's own buffers: a lossless
// picture's whole ARGB image with its cache rows (4 bytes a pixel) and subsampled transforms, a
// lossy one's macroblock rows and, with alpha, its alpha plane (1 byte a pixel, and 4 more when
// the plane is itself compressed losslessly), and a lossless bitstream's Huffman tables.
#include "animation.h"
#include "decoder.h"
#include "exif.h"
#include "image_limits.h"
#include "pixels.h"
#include "rgb_image.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>

#include <webp/decode.h>
#include <webp/demux.h>

static const char* status_text(VP8StatusCode status) {
    switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
        return "not enough memory";
    case VP8_STATUS_NOT_ENOUGH_DATA:
        return "it ends too soon";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
        return "a feature the library does not read";
    default:
        return "its data is corrupt";
    }
}

// A bitstream to decode: a still picture's file, or an animation frame's chunks.
struct webp_bitstream {
    const uint8_t* data;
    size_t size;
    unsigned width, height;
    bool lossless, alpha, alpha_compressed;
};

static bool describe(const uint8_t* data, size_t size, webp_bitstream* b, std::string* error) {
    WebPBitstreamFeatures features{};
    VP8StatusCode status = WebPGetFeatures(data, size, &features);
    if (status != VP8_STATUS_OK) {
        *error = std::string("the WebP cannot be read: ") + status_text(status);
        return false;
    }
    b->data = data;
    b->size = size;
    b->width = unsigned(features.width);
    b->height = unsigned(features.height);
    b->lossless = features.format == 2;
    b->alpha = features.has_alpha;
    // The ALPH chunk's first byte after its header: compression in the low two bits.
    const uint8_t* alph = nullptr;
    for (size_t at = memcmp(data, "RIFF", 4) == 0 ? 12 : 0; at + 8 < size;) {
        uint32_t length = uint32_t(data[at + 4]) | uint32_t(data[at + 5]) << 8 |
                          uint32_t(data[at + 6]) << 16 | uint32_t(data[at + 7]) << 24;
        if (memcmp(data + at, "ALPH", 4) == 0) alph = data + at + 8;
        if (alph || length > size - at - 8) break;
        at += 8 + size_t{length} + length % 2;
    }
    b->alpha_compressed = !alph || (*alph & 3) != 0;
    return true;
}

// libwebp's Huffman tables for a lossless bitstream, sized before its codes are read: as many
// tree groups as it declares, up to 1,000 unless more are there in the file (which no header
// tells), each up to 20.6 KB (the group and a table of 5,004 codes).
static uint64_t huffman_tables(uint64_t pixels) { return std::min<uint64_t>(pixels, 1000) * 20588; }

static uint64_t decoding_cost(const webp_bitstream& b) {
    uint64_t pixels = uint64_t{b.width} * b.height, picture = pixels * (b.alpha ? 4 : 3);
    // The decoder's state and tables.
    uint64_t fixed = uint64_t{256} << 10;
    if (b.lossless)
        return fixed + picture + (pixels + uint64_t{b.width} * 32) * 4 + pixels +
               huffman_tables(pixels);
    // The lossy decoder's rows (libwebp's frame_dec.c, AllocateMemory), as decoded here, on its
    // second thread: three cache rows and two of macroblock data, 4,326 bytes a macroblock or 271
    // a column; and its scaler's (io_dec.c, InitRGBRescaler), 27 a column of output at most.
    uint64_t rows = uint64_t{b.width} * (271 + 27);
    uint64_t alpha = 0;
    if (b.alpha) alpha = b.alpha_compressed ? pixels * 5 + huffman_tables(pixels) : pixels;
    return fixed + picture + rows + alpha;
}

// The size a still picture without alpha is decoded at: the least the fit allows, rounded up,
// by libwebp's own scaler, which averages areas in integers. A picture with alpha is decoded
// whole: that scaler averages colour and alpha apart, which is not the picture on black.
static void scaled_size(const webp_bitstream& b, double least, unsigned* width, unsigned* height) {
    *width = b.width;
    *height = b.height;
    if (b.alpha || !(least > 0 && least < 1)) return;
    *width = std::clamp(unsigned(ceil(b.width * least - 1e-9)), 1u, b.width);
    *height = std::clamp(unsigned(ceil(b.height * least - 1e-9)), 1u, b.height);
}

// Decodes the bitstream into a picture of its own size, or (an animation's frame never) the
// scaled size, and hands on the canvas's rows as they are decoded: the picture at (left, top),
// black around it.
static bool decode_onto(const webp_bitstream& b, unsigned left, unsigned top, unsigned width,
                        unsigned height, unsigned scaled_width, unsigned scaled_height,
                        const image_sink& sink, std::string* error) {
    size_t stride = size_t{scaled_width} * (b.alpha ? 4 : 3);
    pixel_ptr pixels(static_cast<uint8_t*>(malloc(stride * scaled_height)), free);
    if (!pixels) {
        *error = "not enough memory to decode the WebP";
        return false;
    }
    WebPDecoderConfig config;
    WebPInitDecoderConfig(&config);
    config.options.use_threads = 1;
    config.output.colorspace = b.alpha ? MODE_RGBA : MODE_RGB;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = pixels.get();
    config.output.u.RGBA.stride = int(stride);
    config.output.u.RGBA.size = stride * scaled_height;
    if (scaled_width != b.width || scaled_height != b.height) {
        config.options.use_scaling = 1;
        config.options.scaled_width = int(scaled_width);
        config.options.scaled_height = int(scaled_height);
    }
    std::unique_ptr<WebPIDecoder, void (*)(WebPIDecoder*)> decoder(WebPIDecode(nullptr, 0, &config),
                                                                   WebPIDelete);
    if (!decoder) {
        *error = "not enough memory to decode the WebP";
        return false;
    }
    if (sink.begin) sink.begin(width, height);
    // Canvas rows up to the one whose picture row is not decoded yet.
    std::vector<uint8_t> rgb(size_t{width} * 3);
    bool as_decoded =
        !b.alpha && left == 0 && top == 0 && scaled_width == width && scaled_height == height;
    unsigned next = 0;
    auto hand_on = [&](unsigned decoded) {
        for (; next < height && (next < top || next - top >= scaled_height || next - top < decoded);
             ++next) {
            bool inside = next >= top && next - top < scaled_height;
            const uint8_t* in = inside ? pixels.get() + size_t(next - top) * stride : nullptr;
            // A picture filling its canvas without alpha goes on as decoded.
            if (as_decoded) {
                sink.row(in);
                continue;
            }
            std::fill(rgb.begin(), rgb.end(), 0);
            if (inside) {
                uint8_t* out = &rgb[size_t{left} * 3];
                if (b.alpha)
                    rgba_to_rgb(in, scaled_width, out);
                else
                    memcpy(out, in, size_t{scaled_width} * 3);
            }
            sink.row(rgb.data());
        }
    };
    // The bitstream goes in a part at a time, so that the rows of one are scaled and dithered
    // while the next decodes; libwebp's own thread has finished with them when it returns.
    size_t given = 0, part = std::max<size_t>(size_t{64} << 10, b.size / 32);
    VP8StatusCode status = VP8_STATUS_SUSPENDED;
    while (status == VP8_STATUS_SUSPENDED && given < b.size) {
        given = std::min(b.size, given + part);
        status = WebPIUpdate(decoder.get(), b.data, given);
        int decoded = 0;
        if ((status == VP8_STATUS_OK || status == VP8_STATUS_SUSPENDED) &&
            WebPIDecGetRGB(decoder.get(), &decoded, nullptr, nullptr, nullptr))
            hand_on(unsigned(std::max(decoded, 0)));
    }
    decoder.reset();
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) {
        *error = std::string("the WebP cannot be decoded: ") +
                 (status == VP8_STATUS_OUT_OF_MEMORY ? "not enough memory"
                                                     : "its data is corrupt or incomplete");
        return false;
    }
    hand_on(scaled_height);
    return true;
}

// The canvas's size and the EXIF orientation, as the container says them; false, saying why,
// for a canvas beyond the limits.
static bool canvas_header(WebPDemuxer* demux, const image_limits& limits, image_info* info,
                          std::string* error) {
    info->format = "WebP";
    info->width = WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH);
    info->height = WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT);
    WebPChunkIterator exif{};
    if (WebPDemuxGetChunk(demux, "EXIF", 1, &exif)) {
        info->orientation = exif_orientation(exif.chunk.bytes, exif.chunk.size);
        WebPDemuxReleaseChunkIterator(&exif);
    }
    return image_size_allowed(info->width, info->height, limits.max_pixels, error);
}

bool webp_decode(byte_source* source, const image_limits& limits, const image_sink& sink,
                 image_info* info, std::string* error) {
    const uint8_t* data = source->data + source->at;
    size_t size = source->size - source->at;
    webp_bitstream still{};
    if (!describe(data, size, &still, error)) return false;
    WebPData whole{data, size};
    std::unique_ptr<WebPDemuxer, void (*)(WebPDemuxer*)> demux(WebPDemux(&whole), WebPDemuxDelete);
    if (!demux) {
        *error = "the WebP cannot be read: its container is corrupt or incomplete";
        return false;
    }
    if (!canvas_header(demux.get(), limits, info, error)) return false;
    // An animation's first frame lies on a canvas that starts transparent, so it is the frame
    // alone, composited on black where it lies and black around it.
    webp_bitstream picture = still;
    unsigned left = 0, top = 0;
    bool animated = WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS) & ANIMATION_FLAG;
    if (animated) {
        WebPIterator frame{};
        if (!WebPDemuxGetFrame(demux.get(), 1, &frame)) {
            *error = "the WebP animation has no frame";
            return false;
        }
        left = unsigned(frame.x_offset);
        top = unsigned(frame.y_offset);
        bool described = describe(frame.fragment.bytes, frame.fragment.size, &picture, error);
        WebPDemuxReleaseIterator(&frame);
        if (!described) return false;
        if (left + uint64_t{picture.width} > info->width ||
            top + uint64_t{picture.height} > info->height) {
            *error = "the WebP animation's first frame lies outside its canvas";
            return false;
        }
    } else if (still.width != info->width || still.height != info->height) {
        *error = "the WebP's canvas and its picture differ in size";
        return false;
    }
    info->memory = source->held + decoding_cost(picture) + uint64_t{info->width} * 3;
    if (!image_memory_allowed(*info, limits.budget, error)) return false;
    if (!sink.row) return true;
    double least = sink.plan ? sink.plan(*info) : 1.0;
    // An animation's first frame is decoded at its own size, a still picture at the scaled one.
    unsigned width = picture.width, height = picture.height;
    if (!animated) scaled_size(picture, least, &width, &height);
    unsigned canvas_width = animated ? info->width : width;
    unsigned canvas_height = animated ? info->height : height;
    if (!decode_onto(picture, left, top, canvas_width, canvas_height, width, height, sink, error)) {
        if (animated) *error = "the WebP animation's first frame cannot be decoded";
        return false;
    }
    return true;
}

// An animation through WebPAnimDecoder, which blends each frame onto its own RGBA canvas (and
// keeps the one before, for disposal); each is composited on black onto ours.
struct webp_player {
    std::unique_ptr<WebPAnimDecoder, void (*)(WebPAnimDecoder*)> decoder{nullptr,
                                                                         WebPAnimDecoderDelete};
    int shown = 0; // the last frame's timestamp, in milliseconds
};

static bool webp_next_frame(animation* a, unsigned* delay_ms, std::string* error) {
    auto* p = static_cast<webp_player*>(a->state.get());
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderHasMoreFrames(p->decoder.get()) ||
        !WebPAnimDecoderGetNext(p->decoder.get(), &canvas, &timestamp)) {
        *error = "the WebP animation's frame " + std::to_string(a->next + 1) + " cannot be decoded";
        return false;
    }
    rgba_to_rgb(canvas, size_t{a->width} * a->height, a->rgb.data());
    *delay_ms = unsigned(std::max(timestamp - p->shown, 0));
    p->shown = timestamp;
    return true;
}

bool webp_animation_open(const uint8_t* data, size_t size, const image_limits& limits,
                         animation* out, image_info* info, std::string* error) {
    WebPData whole{data, size};
    std::unique_ptr<WebPDemuxer, void (*)(WebPDemuxer*)> demux(WebPDemux(&whole), WebPDemuxDelete);
    if (!demux) {
        *error = "the WebP cannot be read: its container is corrupt or incomplete";
        return false;
    }
    bool animated = WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS) & ANIMATION_FLAG;
    unsigned frames = WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT);
    if (!animated || frames < 2) return false;
    if (!canvas_header(demux.get(), limits, info, error)) return false;
    // The file; the decoder's two RGBA canvases and what decoding its largest possible frame
    // takes (one the canvas's size, lossless with alpha); our RGB canvas.
    webp_bitstream largest{data, size, info->width, info->height, true, true, true};
    uint64_t pixels = uint64_t{info->width} * info->height;
    info->memory = size + 8 * pixels + decoding_cost(largest) + 3 * pixels;
    if (!image_memory_allowed(*info, limits.budget, error)) return false;
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) {
        *error = "the WebP animation cannot be read: the library is not the one built against";
        return false;
    }
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    auto player = std::make_shared<webp_player>();
    player->decoder.reset(WebPAnimDecoderNew(&whole, &options));
    if (!player->decoder) {
        *error = "the WebP animation cannot be read: its frames are corrupt or incomplete";
        return false;
    }
    out->width = info->width;
    out->height = info->height;
    out->frames = frames;
    out->next = 0;
    out->rgb.assign(size_t(pixels) * 3, 0);
    out->state = player;
    out->read = webp_next_frame;
    out->rewind = [](animation* a, std::string*) {
        auto* p = static_cast<webp_player*>(a->state.get());
        WebPAnimDecoderReset(p->decoder.get());
        p->shown = 0;
        return true;
    };
    return true;
}
