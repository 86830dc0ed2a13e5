// GIF through giflib: the first frame, record by record, on a black screen; a transparent
// colour stays black. Nothing after the first frame is read, so a missing trailer is fine.
#include "image.h"

#include <algorithm>
#include <memory>

#include <gif_lib.h>

static int read_from(GifFileType* gif, GifByteType* out, int length) {
    auto* source = static_cast<byte_source*>(gif->UserData);
    return length <= 0 ? 0 : int(source_read(source, out, size_t(length)));
}

static bool gif_failed(int code, std::string* error) {
    const char* text = GifErrorString(code);
    *error = std::string("the GIF cannot be decoded: ") + (text ? text : "unknown error");
    return false;
}

static void close_gif(GifFileType* gif) {
    int ignored = 0;
    if (gif) DGifCloseFile(gif, &ignored);
}

// Reads up to the first image's pixels; `transparent` is its transparent index or -1.
static bool first_frame(GifFileType* gif, uint64_t max_pixels, const image_sink& sink,
                        image_info* info, std::string* error) {
    int transparent = -1;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR) return gif_failed(gif->Error, error);
        if (record == TERMINATE_RECORD_TYPE) {
            *error = "the GIF holds no picture";
            return false;
        }
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
                return gif_failed(gif->Error, error);
            // Graphic control: flags, delay (2 bytes), transparent index.
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4)
                transparent = block[1] & 1 ? block[4] : -1;
            while (block) {
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
                    return gif_failed(gif->Error, error);
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif) == GIF_ERROR) return gif_failed(gif->Error, error);
        break;
    }
    const GifImageDesc& frame = gif->Image;
    const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!map || !map->Colors) {
        *error = "the GIF has no colour table";
        return false;
    }
    if (!sink.row) return true;
    if (sink.plan) sink.plan(*info);
    unsigned width = info->width, height = info->height;
    // The frame's own rows, as indices; interlaced frames come in four passes.
    unsigned fw = unsigned(frame.Width), fh = unsigned(frame.Height);
    if (frame.Width <= 0 || frame.Height <= 0 || fw > image_max_side || fh > image_max_side ||
        uint64_t{fw} * fh > max_pixels) {
        *error = "the GIF's first frame is " + std::to_string(frame.Width) + "x" +
                 std::to_string(frame.Height) + " pixels, more than is read";
        return false;
    }
    std::vector<uint8_t> indices(size_t{fw} * fh);
    std::vector<unsigned> order;
    if (frame.Interlace) {
        const unsigned start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (unsigned y = start[pass]; y < fh; y += step[pass]) order.push_back(y);
    } else {
        for (unsigned y = 0; y < fh; ++y) order.push_back(y);
    }
    for (unsigned y : order) {
        if (DGifGetLine(gif, &indices[size_t{y} * fw], int(fw)) == GIF_ERROR)
            return gif_failed(gif->Error, error);
    }
    // The frame on the screen, clipped to it; the rest of the screen is black.
    if (sink.begin) sink.begin(width, height);
    std::vector<uint8_t> rgb(size_t{width} * 3);
    int left = frame.Left, top = frame.Top;
    for (unsigned y = 0; y < height; ++y) {
        std::fill(rgb.begin(), rgb.end(), 0);
        long fy = long(y) - top;
        if (fy >= 0 && fy < long(fh)) {
            for (unsigned x = 0; x < width; ++x) {
                long fx = long(x) - left;
                if (fx < 0 || fx >= long(fw)) continue;
                int index = indices[size_t(fy) * fw + size_t(fx)];
                if (index == transparent || index >= map->ColorCount) continue;
                const GifColorType& c = map->Colors[index];
                uint8_t* p = &rgb[3 * size_t{x}];
                p[0] = c.Red;
                p[1] = c.Green;
                p[2] = c.Blue;
            }
        }
        sink.row(rgb.data());
    }
    return true;
}

bool gif_decode(byte_source* source, uint64_t max_pixels, const image_sink& sink, image_info* info,
                std::string* error) {
    int code = 0;
    std::unique_ptr<GifFileType, void (*)(GifFileType*)> gif(DGifOpen(source, read_from, &code),
                                                             close_gif);
    if (!gif) return gif_failed(code, error);
    info->format = "GIF";
    info->width = unsigned(std::max(gif->SWidth, 0));
    info->height = unsigned(std::max(gif->SHeight, 0));
    if (!image_size_allowed(info->width, info->height, max_pixels, error)) return false;
    return first_frame(gif.get(), max_pixels, sink, info, error);
}
