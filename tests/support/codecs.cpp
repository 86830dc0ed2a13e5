#include "codecs.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include <gif_lib.h>
#include <jpeglib.h>
#include <spng.h>
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

std::vector<uint8_t> exif_block(unsigned orientation, bool big) {
    auto u16 = [big](std::vector<uint8_t>& out, unsigned v) {
        if (big)
            out.insert(out.end(), {uint8_t(v >> 8), uint8_t(v)});
        else
            out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)});
    };
    auto u32 = [&](std::vector<uint8_t>& out, uint32_t v) {
        if (big)
            u16(out, v >> 16), u16(out, v & 0xFFFF);
        else
            u16(out, v & 0xFFFF), u16(out, v >> 16);
    };
    std::vector<uint8_t> out = {uint8_t(big ? 'M' : 'I'), uint8_t(big ? 'M' : 'I')};
    u16(out, 42);
    u32(out, 8);
    u16(out, 2); // two entries: another tag first, then the orientation
    u16(out, 0x010F), u16(out, 2), u32(out, 4), out.insert(out.end(), {'A', 'B', 'C', 0});
    u16(out, 0x0112), u16(out, 3), u32(out, 1), u16(out, orientation), u16(out, 0);
    u32(out, 0);
    return out;
}

std::vector<uint8_t> jpeg_file(const test_picture& p, const jpeg_options& o) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = p.width;
    cinfo.image_height = p.height;
    cinfo.input_components = int(p.channels);
    cinfo.in_color_space = o.cmyk ? JCS_CMYK : p.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    if (o.cmyk) {
        jpeg_set_colorspace(&cinfo, JCS_CMYK);
        cinfo.write_Adobe_marker = o.adobe;
    }
    jpeg_set_quality(&cinfo, o.quality, TRUE);
    if (o.full_chroma) cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = 1;
    if (o.progressive) jpeg_simple_progression(&cinfo);
    cinfo.arith_code = o.arithmetic;
    std::vector<jpeg_scan_info> script;
    if (o.scans > 0) {
        // The DC of every component, then each coefficient of each component in a scan alone.
        jpeg_scan_info dc{};
        dc.comps_in_scan = cinfo.num_components;
        for (int c = 0; c < cinfo.num_components; ++c) dc.component_index[c] = c;
        script.push_back(dc);
        for (int c = 0; c < cinfo.num_components; ++c)
            for (int k = 1; k <= o.last_coefficient; ++k) {
                jpeg_scan_info ac{};
                ac.comps_in_scan = 1;
                ac.component_index[0] = c;
                ac.Ss = ac.Se = k;
                script.push_back(ac);
            }
        cinfo.scan_info = script.data();
        cinfo.num_scans = int(script.size());
    }
    jpeg_start_compress(&cinfo, TRUE);
    if (!o.exif.empty()) {
        std::vector<uint8_t> app1 = {'E', 'x', 'i', 'f', 0, 0};
        app1.insert(app1.end(), o.exif.begin(), o.exif.end());
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, app1.data(), unsigned(app1.size()));
    }
    size_t stride = size_t{p.width} * p.channels;
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(&p.pixels[cinfo.next_scanline * stride]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<uint8_t> out(buffer, buffer + size);
    free(buffer);
    return out;
}

std::vector<uint8_t> jpeg_pixels(const std::vector<uint8_t>& file, unsigned* width,
                                 unsigned* height, unsigned scale_num, bool cmyk) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), file.size());
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    cinfo.scale_num = scale_num;
    cinfo.scale_denom = 8;
    jpeg_start_decompress(&cinfo);
    *width = cinfo.output_width;
    *height = cinfo.output_height;
    size_t stride = size_t{cinfo.output_width} * unsigned(cinfo.output_components);
    std::vector<uint8_t> out(stride * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = &out[cinfo.output_scanline * stride];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return out;
}

static unsigned png_channels(int colour_type) {
    const unsigned channels[7] = {1, 0, 3, 1, 2, 0, 4};
    return channels[colour_type];
}

std::vector<uint8_t> png_file(const test_picture& p, const png_options& o,
                              const std::vector<uint8_t>& palette) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{p.width, p.height, uint8_t(o.bit_depth),         uint8_t(o.colour_type),
                   0,       0,        uint8_t(o.interlaced ? 1 : 0)};
    spng_set_ihdr(ctx, &ihdr);
    unsigned channels = png_channels(o.colour_type), depth = unsigned(o.bit_depth);
    // Each sample at the depth: 16 bits with a low byte of its own, fewer bits from the top.
    auto sample = [&](uint8_t v) -> unsigned {
        if (o.colour_type == 3) return v;
        if (depth == 16) return unsigned(v) << 8 | (v ^ 0x5A);
        return unsigned(v) >> (8 - depth);
    };
    if (o.colour_type == 3) {
        spng_plte plte{};
        plte.n_entries = uint32_t(palette.size() / 3);
        for (size_t i = 0; i < plte.n_entries; ++i)
            plte.entries[i] = {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2], 255};
        spng_set_plte(ctx, &plte);
    }
    if (o.transparent) {
        spng_trns trns{};
        if (o.colour_type == 3) {
            trns.n_type3_entries = 2;
            trns.type3_alpha[0] = 255;
            trns.type3_alpha[1] = 0;
        } else if (o.colour_type == 0) {
            trns.gray = uint16_t(sample(p.pixels[0]));
        } else {
            trns.red = uint16_t(sample(p.pixels[0]));
            trns.green = uint16_t(sample(p.pixels[1]));
            trns.blue = uint16_t(sample(p.pixels[2]));
        }
        spng_set_trns(ctx, &trns);
    }
    spng_exif exif{o.exif.size(), const_cast<char*>(reinterpret_cast<const char*>(o.exif.data()))};
    if (!o.exif.empty()) spng_set_exif(ctx, &exif);
    size_t row_bytes = (size_t{p.width} * channels * depth + 7) / 8;
    std::vector<uint8_t> image(row_bytes * p.height, 0);
    for (unsigned y = 0; y < p.height; ++y) {
        uint8_t* row = &image[y * row_bytes];
        for (unsigned i = 0; i < p.width * channels; ++i) {
            unsigned v = sample(p.pixels[size_t{y} * p.width * channels + i]);
            if (depth == 16) {
                uint16_t host = uint16_t(v);
                memcpy(row + 2 * i, &host, 2);
            } else if (depth == 8) {
                row[i] = uint8_t(v);
            } else {
                size_t bit = size_t{i} * depth;
                row[bit / 8] |= uint8_t(v << (8 - depth - bit % 8));
            }
        }
    }
    int status =
        spng_encode_image(ctx, image.data(), image.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    size_t length = 0;
    int error = 0;
    void* buffer = status == 0 ? spng_get_png_buffer(ctx, &length, &error) : nullptr;
    if (!buffer) fprintf(stderr, "png_file: %s\n", spng_strerror(status ? status : error));
    std::vector<uint8_t> out(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + length);
    free(buffer);
    spng_ctx_free(ctx);
    return out;
}

std::vector<uint8_t> png_rgba(const std::vector<uint8_t>& file, unsigned* width, unsigned* height) {
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, file.data(), file.size());
    spng_ihdr ihdr{};
    spng_get_ihdr(ctx, &ihdr);
    *width = ihdr.width;
    *height = ihdr.height;
    size_t size = 0;
    spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size);
    std::vector<uint8_t> out(size);
    if (spng_decode_image(ctx, out.data(), out.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0)
        out.clear();
    spng_ctx_free(ctx);
    return out;
}

static void chunk(std::vector<uint8_t>& out, const char* fourcc, const uint8_t* data, size_t size) {
    out.insert(out.end(), fourcc, fourcc + 4);
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(size >> (8 * i)));
    out.insert(out.end(), data, data + size);
    if (size % 2) out.push_back(0);
}

std::vector<uint8_t> webp_file(const test_picture& p, bool lossless,
                               const std::vector<uint8_t>& exif) {
    uint8_t* encoded = nullptr;
    int stride = int(p.width * p.channels), w = int(p.width), h = int(p.height);
    const uint8_t* px = p.pixels.data();
    size_t size = p.channels == 4 ? (lossless ? WebPEncodeLosslessRGBA(px, w, h, stride, &encoded)
                                              : WebPEncodeRGBA(px, w, h, stride, 90, &encoded))
                                  : (lossless ? WebPEncodeLosslessRGB(px, w, h, stride, &encoded)
                                              : WebPEncodeRGB(px, w, h, stride, 90, &encoded));
    std::vector<uint8_t> simple(encoded, encoded + size);
    WebPFree(encoded);
    if (exif.empty()) return simple;
    // The chunks after RIFF's header, under a VP8X chunk that announces the EXIF after them.
    std::vector<uint8_t> body;
    size_t at = 12;
    if (memcmp(&simple[12], "VP8X", 4) == 0) {
        simple[20] |= 0x08;
    } else {
        uint8_t vp8x[10] = {uint8_t(0x08 | (p.channels == 4 ? 0x10 : 0)), 0, 0, 0};
        for (int i = 0; i < 3; ++i) {
            vp8x[4 + i] = uint8_t((p.width - 1) >> (8 * i));
            vp8x[7 + i] = uint8_t((p.height - 1) >> (8 * i));
        }
        chunk(body, "VP8X", vp8x, sizeof vp8x);
    }
    body.insert(body.end(), simple.begin() + long(at), simple.end());
    chunk(body, "EXIF", exif.data(), exif.size());
    std::vector<uint8_t> out = {'R', 'I', 'F', 'F'};
    size_t riff = body.size() + 4;
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(riff >> (8 * i)));
    out.insert(out.end(), {'W', 'E', 'B', 'P'});
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// What libwebp assembled, its buffer then freed.
static std::vector<uint8_t> webp_bytes(WebPData* data) {
    std::vector<uint8_t> out(data->bytes, data->bytes + data->size);
    WebPDataClear(data);
    return out;
}

std::vector<uint8_t> webp_animation(const test_picture& first, const test_picture& second) {
    return webp_timed_animation({first, second}, {100, 100});
}

std::vector<uint8_t> webp_timed_animation(const std::vector<test_picture>& frames,
                                          const std::vector<int>& durations) {
    WebPAnimEncoderOptions options;
    WebPAnimEncoderOptionsInit(&options);
    WebPAnimEncoder* encoder =
        WebPAnimEncoderNew(int(frames[0].width), int(frames[0].height), &options);
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
    int timestamp = 0;
    for (size_t k = 0; k < frames.size(); ++k) {
        const test_picture* p = &frames[k];
        WebPPicture picture;
        WebPPictureInit(&picture);
        picture.use_argb = 1;
        picture.width = int(p->width);
        picture.height = int(p->height);
        WebPPictureImportRGBA(&picture, p->pixels.data(), int(p->width * 4));
        WebPAnimEncoderAdd(encoder, &picture, timestamp, &config);
        WebPPictureFree(&picture);
        timestamp += durations[k];
    }
    WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
    WebPData data;
    WebPDataInit(&data);
    WebPAnimEncoderAssemble(encoder, &data);
    WebPAnimEncoderDelete(encoder);
    return webp_bytes(&data);
}

std::vector<uint8_t> webp_inset_frame(const std::vector<uint8_t>& frame, unsigned x, unsigned y,
                                      unsigned canvas_width, unsigned canvas_height) {
    WebPMux* mux = WebPMuxNew();
    WebPMuxFrameInfo info{};
    info.bitstream = {frame.data(), frame.size()};
    info.x_offset = int(x);
    info.y_offset = int(y);
    info.duration = 100;
    info.id = WEBP_CHUNK_ANMF;
    info.dispose_method = WEBP_MUX_DISPOSE_NONE;
    info.blend_method = WEBP_MUX_NO_BLEND;
    WebPData data;
    WebPDataInit(&data);
    WebPMuxAnimParams params = {0, 0};
    if (WebPMuxPushFrame(mux, &info, 1) != WEBP_MUX_OK ||
        WebPMuxSetAnimationParams(mux, &params) != WEBP_MUX_OK ||
        WebPMuxSetCanvasSize(mux, int(canvas_width), int(canvas_height)) != WEBP_MUX_OK)
        data = {nullptr, 0};
    else
        WebPMuxAssemble(mux, &data);
    WebPMuxDelete(mux);
    return webp_bytes(&data);
}

std::vector<uint8_t> webp_rgba(const std::vector<uint8_t>& file, unsigned* width,
                               unsigned* height) {
    int w = 0, h = 0;
    uint8_t* rgba = WebPDecodeRGBA(file.data(), file.size(), &w, &h);
    *width = unsigned(w);
    *height = unsigned(h);
    std::vector<uint8_t> out;
    if (rgba) out.assign(rgba, rgba + size_t(w) * size_t(h) * 4);
    WebPFree(rgba);
    return out;
}

static int gif_write(GifFileType* gif, const GifByteType* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + size);
    return size;
}

std::vector<uint8_t> gif_animation(unsigned width, unsigned height,
                                   const std::vector<uint8_t>& palette,
                                   const std::vector<gif_frame>& frames) {
    std::vector<uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, gif_write, &error);
    EGifSetGifVersion(gif, true);
    std::vector<GifColorType> entries(palette.size() / 3);
    for (size_t i = 0; i < entries.size(); ++i)
        entries[i] = {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
    ColorMapObject* map = GifMakeMapObject(int(entries.size()), entries.data());
    EGifPutScreenDesc(gif, int(width), int(height), 8, 0, map);
    for (const gif_frame& f : frames) {
        GraphicsControlBlock gcb{f.disposal, false, int(f.delay_cs), f.transparent};
        GifByteType extension[4];
        size_t length = EGifGCBToExtension(&gcb, extension);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension);
        const test_picture& p = f.indices;
        EGifPutImageDesc(gif, int(f.left), int(f.top), int(p.width), int(p.height), false, nullptr);
        for (unsigned y = 0; y < p.height; ++y)
            EGifPutLine(gif, const_cast<GifPixelType*>(&p.pixels[size_t{y} * p.width]),
                        int(p.width));
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

std::vector<uint8_t> gif_file(const test_picture& p, const std::vector<uint8_t>& palette,
                              const gif_options& o) {
    std::vector<uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, gif_write, &error);
    EGifSetGifVersion(gif, true);
    int colours = int(palette.size() / 3);
    std::vector<GifColorType> entries(palette.size() / 3);
    for (int i = 0; i < colours; ++i)
        entries[size_t(i)] = {palette[3 * size_t(i)], palette[3 * size_t(i) + 1],
                              palette[3 * size_t(i) + 2]};
    ColorMapObject* map = GifMakeMapObject(colours, entries.data());
    int sw = int(o.screen_width ? o.screen_width : p.width);
    int sh = int(o.screen_height ? o.screen_height : p.height);
    EGifPutScreenDesc(gif, sw, sh, 8, 0, map);
    if (o.transparent >= 0) {
        GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, o.transparent};
        GifByteType extension[4];
        size_t length = EGifGCBToExtension(&gcb, extension);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension);
    }
    EGifPutImageDesc(gif, int(o.left), int(o.top), int(p.width), int(p.height), o.interlaced,
                     nullptr);
    std::vector<unsigned> order;
    const unsigned start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < (o.interlaced ? 4 : 1); ++pass)
        for (unsigned y = o.interlaced ? start[pass] : 0; y < p.height;
             y += o.interlaced ? step[pass] : 1)
            order.push_back(y);
    for (unsigned y : order)
        EGifPutLine(gif, const_cast<GifPixelType*>(&p.pixels[size_t{y} * p.width]), int(p.width));
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    if (!o.trailer && !out.empty() && out.back() == ';') out.pop_back();
    return out;
}

static int gif_read(GifFileType* gif, GifByteType* out, int size) {
    auto* r = static_cast<gif_memory*>(gif->UserData);
    size_t n = std::min(size_t(size), r->file->size() - r->at);
    memcpy(out, r->file->data() + r->at, n);
    r->at += n;
    return int(n);
}

GifFileType* gif_open(gif_memory* reader, int* error) { return DGifOpen(reader, gif_read, error); }

std::vector<uint8_t> gif_rgb(const std::vector<uint8_t>& file, unsigned* width, unsigned* height) {
    gif_memory reader{&file, 0};
    int error = 0;
    GifFileType* gif = gif_open(&reader, &error);
    std::vector<uint8_t> out;
    if (!gif) return out;
    if (DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0) {
        *width = unsigned(gif->SWidth);
        *height = unsigned(gif->SHeight);
        out.assign(size_t{*width} * *height * 3, 0);
        GraphicsControlBlock gcb{};
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(gif, 0, &gcb);
        const SavedImage& image = gif->SavedImages[0];
        const ColorMapObject* map =
            image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
        for (int y = 0; y < image.ImageDesc.Height; ++y)
            for (int x = 0; x < image.ImageDesc.Width; ++x) {
                int sx = image.ImageDesc.Left + x, sy = image.ImageDesc.Top + y;
                int index = image.RasterBits[y * image.ImageDesc.Width + x];
                if (sx >= gif->SWidth || sy >= gif->SHeight || index == gcb.TransparentColor)
                    continue;
                uint8_t* p = &out[3 * (size_t(sy) * *width + size_t(sx))];
                p[0] = map->Colors[index].Red;
                p[1] = map->Colors[index].Green;
                p[2] = map->Colors[index].Blue;
            }
    }
    DGifCloseFile(gif, &error);
    return out;
}

std::vector<uint8_t> on_black(const std::vector<uint8_t>& rgba) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
        for (int c = 0; c < 3; ++c) out.push_back(uint8_t((rgba[i + c] * rgba[i + 3] + 127) / 255));
    return out;
}

std::vector<named_picture> library_pictures(unsigned width, unsigned height, unsigned seed) {
    test_picture rgb = varied_picture(width, height, 3, seed);
    test_picture rgba = varied_picture(width, height, 4, seed);
    test_picture indices = varied_picture(width, height, 1, seed);
    for (uint8_t& v : indices.pixels) v %= 64;
    std::vector<uint8_t> palette = varied_picture(64, 1, 3, 1).pixels;
    jpeg_options progressive;
    progressive.progressive = true;
    png_options interlaced;
    interlaced.interlaced = true;
    gif_options interlaced_gif;
    interlaced_gif.interlaced = true;
    return {
        {"baseline JPEG", jpeg_file(rgb, {})},
        {"progressive JPEG", jpeg_file(rgb, progressive)},
        {"PNG", png_file(rgb, {})},
        {"interlaced PNG", png_file(rgb, interlaced)},
        {"GIF", gif_file(indices, palette, {})},
        {"interlaced GIF", gif_file(indices, palette, interlaced_gif)},
        {"lossless WebP", webp_file(rgba, true)},
        {"lossy WebP", webp_file(rgb, false)},
        {"lossy WebP with alpha", webp_file(rgba, false)},
        {"animated WebP", webp_animation(rgba, varied_picture(width, height, 4, seed + 1))},
    };
}

static void put_be32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

// A PNG chunk with its CRC.
static void png_chunk(std::vector<uint8_t>& out, const char* type,
                      const std::vector<uint8_t>& data) {
    put_be32(out, uint32_t(data.size()));
    size_t from = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = from; i < out.size(); ++i) {
        crc ^= out[i];
        for (int k = 0; k < 8; ++k) crc = crc >> 1 ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    put_be32(out, ~crc);
}

// The JPEG with every scan's entropy-coded data taken out: its decoder makes them up as zeros.
static std::vector<uint8_t> jpeg_empty_scans(const std::vector<uint8_t>& file) {
    std::vector<uint8_t> out(file.begin(), file.begin() + 2);
    size_t at = 2;
    while (at + 4 <= file.size()) {
        uint8_t marker = file[at + 1];
        size_t length = size_t{file[at + 2]} << 8 | file[at + 3];
        out.insert(out.end(), file.begin() + long(at), file.begin() + long(at + 2 + length));
        at += 2 + length;
        if (marker != 0xDA) continue;
        // Past the scan's data: to the next marker that is not a stuffed byte or a restart.
        while (at + 1 < file.size() &&
               !(file[at] == 0xFF && file[at + 1] != 0 && (file[at + 1] & 0xF8) != 0xD0))
            ++at;
    }
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

static std::vector<uint8_t> hostile_webp_canvas() {
    std::vector<uint8_t> one = webp_file(flat_picture(1, 1, 10, 20, 30), true);
    WebPMux* mux = WebPMuxNew();
    WebPMuxFrameInfo frame{};
    frame.bitstream = {one.data(), one.size()};
    frame.id = WEBP_CHUNK_ANMF;
    frame.duration = 100;
    frame.dispose_method = WEBP_MUX_DISPOSE_NONE;
    frame.blend_method = WEBP_MUX_NO_BLEND;
    WebPMuxPushFrame(mux, &frame, 1);
    WebPMuxAnimParams params{0, 0};
    WebPMuxSetAnimationParams(mux, &params);
    WebPMuxSetCanvasSize(mux, 16384, 4096);
    WebPData data;
    WebPDataInit(&data);
    WebPMuxAssemble(mux, &data);
    WebPMuxDelete(mux);
    return webp_bytes(&data);
}

static std::vector<uint8_t> hostile_jpeg_scans() {
    jpeg_options options;
    options.arithmetic = true;
    options.full_chroma = true;
    options.scans = 1;
    options.last_coefficient = 33; // one DC scan, 33 of each component: 100 in all
    std::vector<uint8_t> file = jpeg_empty_scans(jpeg_file(varied_picture(16, 16, 3, 1), options));
    for (size_t at = 2; at + 9 < file.size(); at += 2 + (size_t{file[at + 2]} << 8 | file[at + 3]))
        if (file[at + 1] >= 0xC0 && file[at + 1] <= 0xCF && file[at + 1] != 0xC4 &&
            file[at + 1] != 0xCC) {
            file[at + 5] = 4096 >> 8, file[at + 6] = 0;
            file[at + 7] = 16384 >> 8, file[at + 8] = 0;
            break;
        }
    return file;
}

static std::vector<uint8_t> hostile_png_interlaced() {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, ihdr;
    put_be32(ihdr, 16384);
    put_be32(ihdr, 4096);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 1}); // 8-bit RGBA, interlaced
    png_chunk(png, "IHDR", ihdr);
    // A zlib stream that stops after five bytes of a stored block.
    png_chunk(png, "IDAT", {0x78, 0x01, 0x00, 0x05, 0x00, 0xFA, 0xFF, 0, 0, 0, 0, 0});
    png_chunk(png, "IEND", {});
    return png;
}

static std::vector<uint8_t> hostile_webp_lossless() {
    std::vector<uint8_t> vp8l = {0x2F};
    uint32_t bits = (16384 - 1) | (4096u - 1) << 14 | 1u << 28; // alpha used, version 0
    for (int i = 0; i < 4; ++i) vp8l.push_back(uint8_t(bits >> (8 * i)));
    vp8l.resize(26, 0); // the bitstream stops there
    std::vector<uint8_t> out = {'R', 'I', 'F', 'F', 38, 0, 0, 0, 'W', 'E', 'B', 'P'};
    chunk(out, "VP8L", vp8l.data(), vp8l.size());
    return out;
}

static void put_le(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

static std::vector<uint8_t> hostile_bmp_rle8() {
    // Every row in runs of 255 pixels of colour 1, then an end of line.
    std::vector<uint8_t> rle;
    for (unsigned y = 0; y < 4096; ++y) {
        for (unsigned x = 0; x < 16384; x += 255)
            rle.insert(rle.end(), {uint8_t(std::min(255u, 16384 - x)), 1});
        rle.insert(rle.end(), {0, 0});
    }
    rle.insert(rle.end(), {0, 1});
    std::vector<uint8_t> bmp = {'B', 'M'};
    uint32_t offset = 14 + 40 + 2 * 4;
    put_le(bmp, uint32_t(offset + rle.size()), 4);
    put_le(bmp, 0, 4);
    put_le(bmp, offset, 4);
    for (uint32_t v : {40u, 16384u, 4096u}) put_le(bmp, v, 4);
    put_le(bmp, 1, 2);
    put_le(bmp, 8, 2);
    for (uint32_t v : {1u, uint32_t(rle.size()), 2835u, 2835u, 2u, 0u}) put_le(bmp, v, 4);
    bmp.insert(bmp.end(), {0, 0, 0, 0, 200, 100, 50, 0});
    bmp.insert(bmp.end(), rle.begin(), rle.end());
    return bmp;
}

static std::vector<uint8_t> hostile_tga_rle() {
    // Runs of 128 pixels, bottom row first, as TGA stores them by default.
    std::vector<uint8_t> tga = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    put_le(tga, 16384, 2);
    put_le(tga, 4096, 2);
    tga.insert(tga.end(), {24, 0});
    for (unsigned packet = 0; packet < 16384u * 4096 / 128; ++packet)
        tga.insert(tga.end(), {0xFF, 50, 100, 200});
    return tga;
}

static std::vector<uint8_t> hostile_pbm() {
    std::string header = "P4\n16384 4096\n";
    std::vector<uint8_t> pbm(header.begin(), header.end());
    pbm.resize(pbm.size() + 16384 / 8 * 4096, 0x5A);
    return pbm;
}

std::vector<hostile_picture> hostile_pictures() {
    return {
        {"canvas.webp", "WebP canvas 16384x4096, one 1x1 frame", hostile_webp_canvas()},
        {"scans.jpg", "arithmetic JPEG, 100 empty scans", hostile_jpeg_scans()},
        {"interlaced.png", "interlaced PNG header", hostile_png_interlaced()},
        {"lossless.webp", "truncated VP8L", hostile_webp_lossless()},
        {"rle8.bmp", "BMP RLE8", hostile_bmp_rle8()},
        {"rle.tga", "TGA RLE", hostile_tga_rle()},
        {"bitmap.pbm", "PBM", hostile_pbm()},
    };
}

std::vector<uint8_t> png_with_chunks(const std::vector<uint8_t>& png, const char* type,
                                     const std::vector<uint8_t>& data, unsigned count) {
    // The signature and IHDR, then the chunks as they are, IDAT's data gathered.
    std::vector<uint8_t> out(png.begin(), png.begin() + 33), idat;
    bool split = memcmp(type, "IDAT", 4) == 0;
    for (unsigned i = 0; !split && i < count; ++i) png_chunk(out, type, data);
    for (size_t at = 33; at + 12 <= png.size();) {
        size_t length = size_t{png[at]} << 24 | size_t{png[at + 1]} << 16 |
                        size_t{png[at + 2]} << 8 | png[at + 3];
        const uint8_t* body = &png[at + 8];
        if (split && memcmp(&png[at + 4], "IDAT", 4) == 0) {
            idat.insert(idat.end(), body, body + length);
        } else {
            for (size_t from = 0; from < idat.size(); from += data.size())
                png_chunk(out, "IDAT",
                          std::vector<uint8_t>(
                              idat.begin() + long(from),
                              idat.begin() + long(std::min(idat.size(), from + data.size()))));
            idat.clear();
            out.insert(out.end(), png.begin() + long(at), png.begin() + long(at + 12 + length));
        }
        at += 12 + length;
    }
    return out;
}
