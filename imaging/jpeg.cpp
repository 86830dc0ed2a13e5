// JPEG through libjpeg-turbo: the file streamed through a bounded source, decoded straight at
// the smallest scale M/8 that still covers what the fit needs, scanline by scanline.
#include "decoder.h"
#include "exif.h"
#include "image_limits.h"
#include "source.h"

#include <limits.h>
#include <math.h>
#include <setjmp.h>
#include <string.h>

#include <algorithm>
#include <memory>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

// Progressive files of real cameras and tools hold a few dozen scans; a file that repeats
// scans to make the decoder work for nothing is stopped here.
constexpr int jpeg_max_scans = 100;

// Everything the library's callbacks reach, kept off the stack that longjmp unwinds.
struct jpeg_reading {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    jpeg_source_mgr input{};
    jpeg_progress_mgr progress{};
    jmp_buf jump;
    byte_source* source = nullptr;
    bool header_read = false;
    char message[JMSG_LENGTH_MAX] = "";
    std::vector<uint8_t> samples, rgb;
    std::vector<JSAMPROW> rows;
    uint8_t buffer[1 << 16];
    // The first APP1 segment that is EXIF; no other is kept.
    uint8_t exif[65535];
    size_t exif_size = 0;
    bool exif_found = false;
};

static jpeg_reading* reading_of(j_common_ptr cinfo) {
    return static_cast<jpeg_reading*>(cinfo->client_data);
}

static void fail_with(j_common_ptr cinfo, const char* text) {
    jpeg_reading* r = reading_of(cinfo);
    snprintf(r->message, sizeof r->message, "%s", text);
    longjmp(r->jump, 1);
}

static void on_error(j_common_ptr cinfo) {
    jpeg_reading* r = reading_of(cinfo);
    int code = cinfo->err->msg_code;
    // The library's memory limit is the budget's backstop.
    if (code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE)
        fail_with(cinfo, "not enough memory within the memory budget (see --max-memory)");
    if (cinfo->err->msg_code == JERR_BAD_PRECISION && cinfo->err->msg_parm.i[0] == 12) {
        fail_with(cinfo, "12-bit JPEG is not read (the JPEG library here has 8-bit samples "
                         "only); save the picture with 8 bits a sample");
    }
    (*cinfo->err->format_message)(cinfo, r->message);
    longjmp(r->jump, 1);
}

// Warnings that leave every pixel decoded pass; any other means pixels were made up, and fails
// at once, so a picture that declares more than its data holds costs nothing more.
static void on_message(j_common_ptr cinfo, int level) {
    if (level != -1) return; // trace output
    int code = cinfo->err->msg_code;
    if (code == JWRN_EXTRANEOUS_DATA) return;
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    // The end of the data: harmless after the last scanline of a one-scan file (a missing end
    // marker). Anything still needed from it warns again and fails; a file of several scans
    // is read whole first, so for it a scan is missing.
    if (code == JWRN_JPEG_EOF && reading_of(cinfo)->header_read && !jpeg_has_multiple_scans(d))
        return;
    on_error(cinfo);
}

static void on_progress(j_common_ptr cinfo) {
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > jpeg_max_scans)
        fail_with(cinfo, "the JPEG has more than 100 scans; it is refused as hostile");
}

static void source_start(j_decompress_ptr) {}

static boolean source_fill(j_decompress_ptr cinfo) {
    jpeg_reading* r = reading_of(reinterpret_cast<j_common_ptr>(cinfo));
    size_t got = source_read(r->source, r->buffer, sizeof r->buffer);
    if (r->source->failed) {
        snprintf(r->message, sizeof r->message, "%s", source_failure(*r->source).c_str());
        longjmp(r->jump, 1);
    }
    if (got == 0) {
        // As the library's own sources do: an end marker in place of the missing data.
        WARNMS(cinfo, JWRN_JPEG_EOF);
        r->buffer[0] = 0xFF;
        r->buffer[1] = JPEG_EOI;
        got = 2;
    }
    r->input.next_input_byte = r->buffer;
    r->input.bytes_in_buffer = got;
    return TRUE;
}

static void source_skip(j_decompress_ptr cinfo, long count) {
    jpeg_reading* r = reading_of(reinterpret_cast<j_common_ptr>(cinfo));
    while (count > 0) {
        if (r->input.bytes_in_buffer == 0) source_fill(cinfo);
        size_t step = std::min(size_t(count), r->input.bytes_in_buffer);
        r->input.next_input_byte += step;
        r->input.bytes_in_buffer -= step;
        count -= long(step);
    }
}

static void source_end(j_decompress_ptr) {}

static unsigned next_byte(j_decompress_ptr cinfo) {
    jpeg_reading* r = reading_of(reinterpret_cast<j_common_ptr>(cinfo));
    if (r->input.bytes_in_buffer == 0) source_fill(cinfo);
    --r->input.bytes_in_buffer;
    return *r->input.next_input_byte++;
}

// APP1: the first EXIF segment kept, every other passed over, so that a file of many costs no
// more than one.
static boolean read_app1(j_decompress_ptr cinfo) {
    jpeg_reading* r = reading_of(reinterpret_cast<j_common_ptr>(cinfo));
    unsigned high = next_byte(cinfo);
    long length = long(high << 8 | next_byte(cinfo)) - 2;
    if (length <= 0) return TRUE;
    size_t kept = 0;
    if (!r->exif_found) {
        for (; kept < size_t(length); ++kept) r->exif[kept] = uint8_t(next_byte(cinfo));
        r->exif_found = kept >= 6 && memcmp(r->exif, "Exif\0\0", 6) == 0;
        if (r->exif_found) r->exif_size = kept;
        return TRUE;
    }
    source_skip(cinfo, length);
    return TRUE;
}

// CMYK as Adobe's applications write it is stored inverted, with their marker; without it,
// as the standard has it.
static void cmyk_to_rgb(const uint8_t* cmyk, unsigned width, bool inverted, uint8_t* rgb) {
    for (unsigned x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
        unsigned k = inverted ? cmyk[3] : 255u - cmyk[3];
        for (int c = 0; c < 3; ++c) {
            unsigned ink = inverted ? cmyk[c] : 255u - cmyk[c];
            rgb[c] = uint8_t((ink * k + 127) / 255);
        }
    }
}

// What the library takes for the picture: the coefficients of every block when the file holds
// more than one scan (they are all read before the first row), and a few rows of every
// component at full width otherwise; with its tables and our rows.
static uint64_t memory_needed(const jpeg_decompress_struct* cinfo) {
    uint64_t bytes = uint64_t{256} << 10;
    for (int c = 0; c < cinfo->num_components; ++c) {
        const jpeg_component_info& k = cinfo->comp_info[c];
        uint64_t across = (uint64_t{k.width_in_blocks} + unsigned(k.h_samp_factor) - 1) /
                          unsigned(k.h_samp_factor) * unsigned(k.h_samp_factor);
        uint64_t down = (uint64_t{k.height_in_blocks} + unsigned(k.v_samp_factor) - 1) /
                        unsigned(k.v_samp_factor) * unsigned(k.v_samp_factor);
        if (jpeg_has_multiple_scans(const_cast<j_decompress_ptr>(cinfo)))
            bytes += across * down * sizeof(JBLOCK);
        bytes += across * DCTSIZE * unsigned(cinfo->max_v_samp_factor) * DCTSIZE * 4;
    }
    return bytes + uint64_t{cinfo->image_width} * 4 * 2;
}

// Called under jpeg_decode's setjmp: nothing here may own memory while the library runs.
static bool decode(jpeg_reading* r, const image_limits& limits, const image_sink& sink,
                   image_info* info, std::string* error) {
    j_decompress_ptr cinfo = &r->cinfo;
    jpeg_set_marker_processor(cinfo, JPEG_APP0 + 1, read_app1);
    jpeg_read_header(cinfo, TRUE);
    r->header_read = true;
    info->format = "JPEG";
    info->width = cinfo->image_width;
    info->height = cinfo->image_height;
    if (r->exif_found) info->orientation = exif_orientation(r->exif, r->exif_size);
    if (!image_size_allowed(info->width, info->height, limits.max_pixels, error)) return false;
    info->memory = r->source->held + memory_needed(cinfo);
    if (!image_memory_allowed(*info, limits.budget, error)) return false;
    if (!sink.row) return true;
    bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
    if (!cmyk && cinfo->num_components != 1 && cinfo->num_components != 3) {
        *error = "a JPEG of " + std::to_string(cinfo->num_components) +
                 " components in no known colour space is not read";
        return false;
    }
    cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    // The smallest M/8 at or above what the fit asks for; M/8 of the size, rounded up, is
    // what the library gives.
    double least = sink.plan ? sink.plan(*info) : 1.0;
    cinfo->scale_num = unsigned(std::clamp(ceil(least * 8 - 1e-9), 1.0, 8.0));
    cinfo->scale_denom = 8;
    jpeg_start_decompress(cinfo);
    unsigned width = cinfo->output_width, rows = unsigned(cinfo->rec_outbuf_height);
    size_t stride = size_t{width} * unsigned(cinfo->output_components);
    r->samples.resize(stride * rows);
    if (cmyk) r->rgb.resize(size_t{width} * 3);
    r->rows.resize(rows);
    for (unsigned i = 0; i < rows; ++i) r->rows[i] = &r->samples[i * stride];
    if (sink.begin) sink.begin(width, cinfo->output_height);
    bool inverted = cinfo->saw_Adobe_marker;
    while (cinfo->output_scanline < cinfo->output_height) {
        JDIMENSION got = jpeg_read_scanlines(cinfo, r->rows.data(), rows);
        if (got == 0) {
            *error = "the JPEG ends before its last row";
            return false;
        }
        for (JDIMENSION i = 0; i < got; ++i) {
            if (cmyk) {
                cmyk_to_rgb(r->rows[i], width, inverted, r->rgb.data());
                sink.row(r->rgb.data());
            } else {
                sink.row(r->rows[i]);
            }
        }
    }
    // The end marker is not waited for: every row is in.
    return true;
}

// Safe before the decompressor is made, or when making it failed: its memory manager is null.
static void destroy(jpeg_reading* r) {
    jpeg_destroy_decompress(&r->cinfo);
    delete r;
}

bool jpeg_decode(byte_source* source, const image_limits& limits, const image_sink& sink,
                 image_info* info, std::string* error) {
    // Destroyed however the decode ends: by the library's error, ours, or an exception.
    std::unique_ptr<jpeg_reading, void (*)(jpeg_reading*)> r(new jpeg_reading, destroy);
    r->source = source;
    r->cinfo.err = jpeg_std_error(&r->errors);
    r->errors.error_exit = on_error;
    r->errors.emit_message = on_message;
    r->cinfo.client_data = r.get();
    if (setjmp(r->jump)) {
        *error = std::string("the JPEG cannot be decoded: ") + r->message;
        return false;
    }
    jpeg_create_decompress(&r->cinfo);
    // The backstop: no more for the library than the budget leaves, the file aside.
    uint64_t left = limits.budget > source->held ? limits.budget - source->held : 1;
    r->cinfo.mem->max_memory_to_use = long(std::min<uint64_t>(left, LONG_MAX));
    r->input.init_source = source_start;
    r->input.fill_input_buffer = source_fill;
    r->input.skip_input_data = source_skip;
    r->input.resync_to_restart = jpeg_resync_to_restart;
    r->input.term_source = source_end;
    r->cinfo.src = &r->input;
    r->progress.progress_monitor = on_progress;
    r->cinfo.progress = &r->progress;
    return decode(r.get(), limits, sink, info, error);
}
