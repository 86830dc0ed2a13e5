// GIF through giflib, record by record: the first frame on a black screen, a transparent colour
// staying black (nothing after the first frame is read, so a missing trailer is fine); and an
// animation's frames one after another on that screen, each disposed of as it says.
#include "animation.h"
#include "decoder.h"
#include "image_limits.h"
#include "pixels.h"
#include "source.h"

#include <string.h>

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

// What a graphic control extension says of the image after it.
struct gif_control {
    int transparent = -1;
    int disposal = 0;      // DISPOSE_BACKGROUND, DISPOSE_PREVIOUS, or leave it
    unsigned delay_cs = 0; // centiseconds
};

// An extension's blocks read to their end, a graphic control's kept in *control.
static bool read_extension(GifFileType* gif, gif_control* control, std::string* error) {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return gif_failed(gif->Error, error);
    // Graphic control: flags, delay (2 bytes, low first), transparent index.
    if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
        control->transparent = block[1] & 1 ? block[4] : -1;
        control->disposal = (block[1] >> 2) & 7;
        control->delay_cs = unsigned(block[2]) | unsigned(block[3]) << 8;
    }
    while (block) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return gif_failed(gif->Error, error);
    }
    return true;
}

// The next image's description, its graphic control in *control; false at the trailer (error
// empty) or on an error.
static bool next_image(GifFileType* gif, gif_control* control, std::string* error) {
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR) return gif_failed(gif->Error, error);
        if (record == TERMINATE_RECORD_TYPE) return false;
        if (record == EXTENSION_RECORD_TYPE) {
            if (!read_extension(gif, control, error)) return false;
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif) == GIF_ERROR) return gif_failed(gif->Error, error);
        return true;
    }
}

// Reads up to the first image's pixels and hands on the screen's rows as they are whole.
static bool first_frame(GifFileType* gif, const image_limits& limits, const image_sink& sink,
                        image_info* info, std::string* error) {
    gif_control control;
    std::string why;
    if (!next_image(gif, &control, &why)) {
        *error = why.empty() ? "the GIF holds no picture" : why;
        return false;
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
    long left = frame.Left, top = frame.Top;
    // Each index's colour: black where it shows nothing, transparent or past the palette.
    uint32_t colours[256] = {};
    for (int index = 0; index < 256 && index < map->ColorCount; ++index) {
        if (index == control.transparent) continue;
        const GifColorType& c = map->Colors[index];
        uint8_t rgb0[4] = {c.Red, c.Green, c.Blue, 0};
        memcpy(&colours[index], rgb0, 4);
    }
    // A frame that fills the screen is its indices, row for row.
    bool indexed =
        sink.palette && sink.indexed_row && left == 0 && top == 0 && fw == width && fh == height;
    if (indexed) sink.palette(colours);
    std::vector<uint8_t> held(size_t{fw} * size_t(even_rows)), line(fw),
        rgb(indexed ? 0 : size_t{width} * 3);
    // The screen's columns the frame covers.
    unsigned from = unsigned(std::clamp(left, 0L, long(width)));
    unsigned to = unsigned(std::clamp(left + long(fw), long(from), long(width)));
    unsigned next = 0; // the next screen row to hand on
    // Screen rows up to `end`: the frame's rows where it lies (`row` its row fy, the others
    // held), clipped to the screen, black elsewhere.
    auto hand_on = [&](uint64_t end, long fy, const uint8_t* row) {
        for (; next < end && next < height; ++next) {
            long at = long(next) - top;
            const uint8_t* indices = nullptr;
            if (at >= 0 && at < long(fh)) indices = at == fy ? row : &held[size_t(at) / 2 * fw];
            if (indexed) {
                sink.indexed_row(indices);
                continue;
            }
            // A row the frame spans is all its own colours.
            if (!indices || from > 0 || to < width) std::fill(rgb.begin(), rgb.end(), 0);
            if (indices && from < to)
                palette_expand(indices + (long(from) - left), to - from, colours,
                               &rgb[3 * size_t{from}]);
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

// An animation: the screen's canvas in RGB, each frame drawn onto it where it lies, then
// disposed of before the next one is drawn.
struct gif_player {
    byte_source source;
    std::unique_ptr<GifFileType, void (*)(GifFileType*)> gif{nullptr, close_gif};
    std::vector<uint8_t> previous, line; // the canvas a frame restores; a frame's row
    int disposal = 0;                    // the last frame's, done before the next is drawn
    long left = 0, top = 0, width = 0, height = 0; // the last frame's place
};

static bool gif_start(gif_player* p, const uint8_t* data, size_t size, std::string* error) {
    p->source = source_from_memory(data, size);
    int code = 0;
    p->gif.reset(DGifOpen(&p->source, read_from, &code));
    if (!p->gif) return gif_failed(code, error);
    p->disposal = 0;
    return true;
}

// The images whose data reads to its end, up to the trailer or the first that does not.
static unsigned count_images(GifFileType* gif) {
    std::string ignored;
    unsigned images = 0;
    for (gif_control control; next_image(gif, &control, &ignored); ++images) {
        int size = 0;
        GifByteType* block = nullptr;
        if (DGifGetCode(gif, &size, &block) == GIF_ERROR) break;
        while (block)
            if (DGifGetCodeNext(gif, &block) == GIF_ERROR) return images;
    }
    return images;
}

// Fills the canvas's part where a frame lay with black, or with what it held before.
static void dispose(gif_player* p, animation* a) {
    if (p->disposal != DISPOSE_BACKGROUND && p->disposal != DISPOSE_PREVIOUS) return;
    for (long y = std::max(p->top, 0L); y < std::min(p->top + p->height, long(a->height)); ++y) {
        long from = std::max(p->left, 0L), to = std::min(p->left + p->width, long(a->width));
        if (from >= to) continue;
        size_t at = (size_t(y) * a->width + size_t(from)) * 3, bytes = size_t(to - from) * 3;
        if (p->disposal == DISPOSE_BACKGROUND)
            std::fill(a->rgb.begin() + long(at), a->rgb.begin() + long(at + bytes), 0);
        else
            std::copy(p->previous.begin() + long(at), p->previous.begin() + long(at + bytes),
                      a->rgb.begin() + long(at));
    }
}

static bool gif_next_frame(animation* a, unsigned* delay_ms, std::string* error) {
    auto* p = static_cast<gif_player*>(a->state.get());
    GifFileType* gif = p->gif.get();
    gif_control control;
    if (!next_image(gif, &control, error)) {
        if (error->empty()) *error = "the GIF ends before its frame " + std::to_string(a->next + 1);
        return false;
    }
    dispose(p, a);
    const GifImageDesc& frame = gif->Image;
    const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!map || !map->Colors) {
        *error = "the GIF's frame " + std::to_string(a->next + 1) + " has no colour table";
        return false;
    }
    if (frame.Width <= 0 || frame.Height <= 0 || frame.Width > long(image_max_side) ||
        frame.Height > long(image_max_side)) {
        *error = "the GIF's frame " + std::to_string(a->next + 1) + " is " +
                 std::to_string(frame.Width) + "x" + std::to_string(frame.Height) +
                 " pixels, more than is read";
        return false;
    }
    if (control.disposal == DISPOSE_PREVIOUS) p->previous = a->rgb;
    p->left = frame.Left;
    p->top = frame.Top;
    p->width = frame.Width;
    p->height = frame.Height;
    p->disposal = control.disposal;
    p->line.resize(size_t(frame.Width));
    // Interlaced rows come in four passes; each goes straight to its place on the canvas.
    const unsigned start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int pass = frame.Interlace ? 0 : 3; pass < 4; ++pass) {
        long first = frame.Interlace ? start[pass] : 0, by = frame.Interlace ? step[pass] : 1;
        for (long y = first; y < frame.Height; y += by) {
            if (DGifGetLine(gif, p->line.data(), frame.Width) == GIF_ERROR)
                return gif_failed(gif->Error, error);
            long row = frame.Top + y;
            if (row < 0 || row >= long(a->height)) continue;
            for (long fx = 0; fx < frame.Width; ++fx) {
                long x = frame.Left + fx;
                int index = p->line[size_t(fx)];
                if (x < 0 || x >= long(a->width) || index == control.transparent ||
                    index >= map->ColorCount)
                    continue;
                const GifColorType& c = map->Colors[index];
                uint8_t* out = &a->rgb[(size_t(row) * a->width + size_t(x)) * 3];
                out[0] = c.Red;
                out[1] = c.Green;
                out[2] = c.Blue;
            }
        }
    }
    *delay_ms = control.delay_cs * 10;
    return true;
}

bool gif_animation_open(const uint8_t* data, size_t size, const image_limits& limits,
                        animation* out, image_info* info, std::string* error) {
    auto player = std::make_shared<gif_player>();
    if (!gif_start(player.get(), data, size, error)) return false;
    GifFileType* gif = player->gif.get();
    info->format = "GIF";
    info->width = unsigned(std::max(gif->SWidth, 0));
    info->height = unsigned(std::max(gif->SHeight, 0));
    if (!image_size_allowed(info->width, info->height, limits.max_pixels, error)) return false;
    unsigned frames = count_images(gif);
    if (frames < 2) return false;
    // The file; the library's tables and what it keeps of each image's description (its
    // colour table at most 256 entries); the canvas and the one a frame restores; a row.
    uint64_t canvas = uint64_t{info->width} * info->height * 3;
    uint64_t kept = sizeof(SavedImage) + sizeof(ColorMapObject) + 256 * sizeof(GifColorType);
    info->memory =
        size + (uint64_t{64} << 10) + uint64_t{frames} * kept + 2 * canvas + image_max_side;
    if (!image_memory_allowed(*info, limits.budget, error)) return false;
    if (!gif_start(player.get(), data, size, error)) return false;
    out->width = info->width;
    out->height = info->height;
    out->frames = frames;
    out->next = 0;
    out->rgb.assign(size_t(canvas), 0);
    out->state = player;
    out->read = gif_next_frame;
    out->rewind = [data, size](animation* a, std::string* why) {
        std::fill(a->rgb.begin(), a->rgb.end(), 0);
        return gif_start(static_cast<gif_player*>(a->state.get()), data, size, why);
    };
    return true;
}
