// JPEG through libjpeg-turbo: the file streamed through a bounded source, decoded straight at
// the smallest scale M/8 that still covers what the fit needs, scanline by scanline.
#include "image.h"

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

// Called under jpeg_decode's setjmp: nothing here may own memory while the library runs.
static bool decode(jpeg_reading* r, uint64_t max_pixels, const image_sink& sink, image_info* info,
                   std::string* error) {
    j_decompress_ptr cinfo = &r->cinfo;
    jpeg_save_markers(cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(cinfo, TRUE);
    r->header_read = true;
    info->format = "JPEG";
    info->width = cinfo->image_width;
    info->height = cinfo->image_height;
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next) {
        if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 &&
            memcmp(m->data, "Exif\0\0", 6) == 0) {
            info->orientation = exif_orientation(m->data, m->data_length);
            break;
        }
    }
    if (!image_size_allowed(info->width, info->height, max_pixels, error)) return false;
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

bool jpeg_decode(byte_source* source, uint64_t max_pixels, const image_sink& sink, image_info* info,
                 std::string* error) {
    auto r = std::make_unique<jpeg_reading>();
    r->source = source;
    r->cinfo.err = jpeg_std_error(&r->errors);
    r->errors.error_exit = on_error;
    r->errors.emit_message = on_message;
    r->cinfo.client_data = r.get();
    if (setjmp(r->jump)) {
        jpeg_destroy_decompress(&r->cinfo);
        *error = std::string("the JPEG cannot be decoded: ") + r->message;
        return false;
    }
    jpeg_create_decompress(&r->cinfo);
    r->input.init_source = source_start;
    r->input.fill_input_buffer = source_fill;
    r->input.skip_input_data = source_skip;
    r->input.resync_to_restart = jpeg_resync_to_restart;
    r->input.term_source = source_end;
    r->cinfo.src = &r->input;
    r->progress.progress_monitor = on_progress;
    r->cinfo.progress = &r->progress;
    bool done = decode(r.get(), max_pixels, sink, info, error);
    jpeg_destroy_decompress(&r->cinfo);
    return done;
}
