// JPEG out through libjpeg-turbo's compressor, into memory, at one fixed quality.
#include "writers.h"

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>

#include <memory>

#include <jpeglib.h>

// What the library's error handler reaches, kept off the stack that longjmp unwinds.
struct jpeg_writing {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = "";
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
};

static void on_error(j_common_ptr cinfo) {
    auto* w = static_cast<jpeg_writing*>(cinfo->client_data);
    (*cinfo->err->format_message)(cinfo, w->message);
    longjmp(w->jump, 1);
}

bool jpeg_write(const uint8_t* rgb, unsigned width, unsigned height, std::vector<uint8_t>* out,
                std::string* error) {
    std::unique_ptr<jpeg_writing> w(new jpeg_writing);
    jpeg_compress_struct* cinfo = &w->cinfo;
    cinfo->err = jpeg_std_error(&w->errors);
    w->errors.error_exit = on_error;
    cinfo->client_data = w.get();
    if (setjmp(w->jump)) {
        jpeg_destroy_compress(cinfo);
        free(w->buffer);
        *error = std::string("the JPEG picture cannot be made: ") + w->message;
        return false;
    }
    jpeg_create_compress(cinfo);
    jpeg_mem_dest(cinfo, &w->buffer, &w->size);
    cinfo->image_width = width;
    cinfo->image_height = height;
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, jpeg_write_quality, TRUE);
    cinfo->optimize_coding = TRUE;
    // 4:4:4: a thin coloured line keeps its colour.
    for (int c = 0; c < cinfo->num_components; ++c)
        cinfo->comp_info[c].h_samp_factor = cinfo->comp_info[c].v_samp_factor = 1;
    jpeg_start_compress(cinfo, TRUE);
    while (cinfo->next_scanline < height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb + size_t{cinfo->next_scanline} * width * 3);
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    jpeg_destroy_compress(cinfo);
    // Freed even when the copy runs out of memory.
    std::unique_ptr<unsigned char, void (*)(void*)> file(w->buffer, free);
    out->assign(file.get(), file.get() + w->size);
    return true;
}
