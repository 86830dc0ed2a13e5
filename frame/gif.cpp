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

// A memory source's bytes, which the budget counts.
static uint64_t gif_file_held(const GifFileType* gif) {
    return static_cast<const byte_source*>(gif->UserData)->held;
}

static void close_gif(GifFileType* gif) {
    int ignored = 0;
    if (gif) DGifCloseFile(gif, &ignored);
}

// Reads up to the first image's pixels and hands on the screen's rows as they are whole.
static bool first_frame(GifFileType* gif, const image_limits& limits, const image_sink& sink,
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
    unsigned width = info->width, height = info->height;
    // The frame's own rows, as indices; interlaced frames come in four passes, the first three
    // of every even row, the last of every odd row in order: the even rows are held.
    unsigned fw = unsigned(frame.Width), fh = unsigned(frame.Height);
    if (frame.Width <= 0 || frame.Height <= 0 || fw > image_max_side || fh > image_max_side ||
        uint64_t{fw} * fh > limits.max_pixels) {
        *error = "the GIF's first frame is " + std::to_string(frame.Width) + "x" +
                 std::to_string(frame.Height) + " pixels, more than is read";
        return false;
    }
    uint64_t even_rows = frame.Interlace ? (uint64_t{fh} + 1) / 2 : 0;
    // The library's decoding tables, a screen row, a frame row, the held rows.
    info->memory = gif_file_held(gif) + (uint64_t{64} << 10) + uint64_t{width} * 3 + fw +
                   uint64_t{fw} * even_rows;
    if (!image_memory_allowed(*info, limits.budget, error)) return false;
    if (!sink.row) return true;
    if (sink.plan) sink.plan(*info);
    std::vector<uint8_t> held(size_t{fw} * size_t(even_rows)), line(fw), rgb(size_t{width} * 3);
    long left = frame.Left, top = frame.Top;
    unsigned next = 0; // the next screen row to hand on
    // Screen rows up to `end`: the frame's rows where it lies (`row` its row fy, the others
    // held), clipped to the screen, black elsewhere.
    auto hand_on = [&](uint64_t end, long fy, const uint8_t* row) {
        for (; next < end && next < height; ++next) {
            std::fill(rgb.begin(), rgb.end(), 0);
            long at = long(next) - top;
            const uint8_t* indices = nullptr;
            if (at >= 0 && at < long(fh)) indices = at == fy ? row : &held[size_t(at) / 2 * fw];
            for (unsigned x = 0; indices && x < width; ++x) {
                long fx = long(x) - left;
                if (fx < 0 || fx >= long(fw)) continue;
                int index = indices[fx];
                if (index == transparent || index >= map->ColorCount) continue;
                const GifColorType& c = map->Colors[index];
                uint8_t* p = &rgb[3 * size_t{x}];
                p[0] = c.Red;
                p[1] = c.Green;
                p[2] = c.Blue;
            }
            sink.row(rgb.data());
        }
    };
    if (sink.begin) sink.begin(width, height);
    const unsigned start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int pass = frame.Interlace ? 0 : 3; pass < 4; ++pass) {
        unsigned first = frame.Interlace ? start[pass] : 0, by = frame.Interlace ? step[pass] : 1;
        for (unsigned y = first; y < fh; y += by) {
            bool whole = pass == 3; // the row comes after every row above it
            uint8_t* into = whole ? line.data() : &held[size_t{y} / 2 * fw];
            if (DGifGetLine(gif, into, int(fw)) == GIF_ERROR) return gif_failed(gif->Error, error);
            if (whole) hand_on(uint64_t(std::max(0L, top + long(y) + 1)), long(y), into);
        }
    }
    hand_on(height, -1, nullptr);
    return true;
}

bool gif_decode(byte_source* source, const image_limits& limits, const image_sink& sink,
                image_info* info, std::string* error) {
    int code = 0;
    std::unique_ptr<GifFileType, void (*)(GifFileType*)> gif(DGifOpen(source, read_from, &code),
                                                             close_gif);
    if (!gif) return gif_failed(code, error);
    info->format = "GIF";
    info->width = unsigned(std::max(gif->SWidth, 0));
    info->height = unsigned(std::max(gif->SHeight, 0));
    if (!image_size_allowed(info->width, info->height, limits.max_pixels, error)) return false;
    return first_frame(gif.get(), limits, sink, info, error);
}
