// WebP through libwebp, the file whole: a still picture decoded at once, an animation's first
// frame composed on its canvas by libwebpdemux. EXIF comes from the container.
#include "image.h"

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

// Hands the RGBA picture on as RGB rows.
static void hand_on(const uint8_t* rgba, unsigned width, unsigned height, size_t stride,
                    const image_sink& sink) {
    std::vector<uint8_t> rgb(size_t{width} * 3);
    if (sink.begin) sink.begin(width, height);
    for (unsigned y = 0; y < height; ++y) {
        rgba_to_rgb(rgba + y * stride, width, rgb.data());
        sink.row(rgb.data());
    }
}

bool webp_decode(const uint8_t* data, size_t size, uint64_t max_pixels, const image_sink& sink,
                 image_info* info, std::string* error) {
    WebPBitstreamFeatures features{};
    VP8StatusCode status = WebPGetFeatures(data, size, &features);
    if (status != VP8_STATUS_OK) {
        *error = std::string("the WebP cannot be read: ") + status_text(status);
        return false;
    }
    WebPData whole{data, size};
    std::unique_ptr<WebPDemuxer, void (*)(WebPDemuxer*)> demux(WebPDemux(&whole), WebPDemuxDelete);
    if (!demux) {
        *error = "the WebP cannot be read: its container is corrupt or incomplete";
        return false;
    }
    info->format = "WebP";
    info->width = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
    info->height = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
    WebPChunkIterator exif{};
    if (WebPDemuxGetChunk(demux.get(), "EXIF", 1, &exif)) {
        info->orientation = exif_orientation(exif.chunk.bytes, exif.chunk.size);
        WebPDemuxReleaseChunkIterator(&exif);
    }
    if (!image_size_allowed(info->width, info->height, max_pixels, error)) return false;
    if (!sink.row) return true;
    if (sink.plan) sink.plan(*info);
    if (features.has_animation) {
        WebPAnimDecoderOptions options{};
        WebPAnimDecoderOptionsInit(&options);
        options.color_mode = MODE_RGBA;
        options.use_threads = 0;
        std::unique_ptr<WebPAnimDecoder, void (*)(WebPAnimDecoder*)> animation(
            WebPAnimDecoderNew(&whole, &options), WebPAnimDecoderDelete);
        uint8_t* canvas = nullptr;
        int timestamp = 0;
        if (!animation || !WebPAnimDecoderGetNext(animation.get(), &canvas, &timestamp)) {
            *error = "the WebP animation's first frame cannot be decoded";
            return false;
        }
        hand_on(canvas, info->width, info->height, size_t{info->width} * 4, sink);
        return true;
    }
    if (unsigned(features.width) != info->width || unsigned(features.height) != info->height) {
        *error = "the WebP's canvas and its picture differ in size";
        return false;
    }
    std::vector<uint8_t> rgba(size_t{info->width} * info->height * 4);
    if (!WebPDecodeRGBAInto(data, size, rgba.data(), rgba.size(), int(info->width * 4))) {
        *error = "the WebP cannot be decoded: its data is corrupt or incomplete";
        return false;
    }
    hand_on(rgba.data(), info->width, info->height, size_t{info->width} * 4, sink);
    return true;
}
