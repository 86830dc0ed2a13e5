/*
 * Loads two PNGs through cairo and counts, pixel by pixel, how far the made one strays from the
 * golden one. The golden picture alone sets the ground colour and the inked count, so extra ink in
 * the made one adds differences but no allowance. Loading and size are checked first because the
 * loops read raw pixel memory.
 */
#include "golden_compare.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <quorl.h>

#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>

namespace {

struct surface_free {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using png_ptr = std::unique_ptr<cairo_surface_t, surface_free>;

// The stride is in bytes, so the row is found before the cast; the mask drops the top byte, which
// holds no colour.
uint32_t pixel(cairo_surface_t* s, int x, int y) {
    const uint8_t* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    return reinterpret_cast<const uint32_t*>(data + y * stride)[x] & 0xffffff;
}

} // namespace

void expect_like_golden(const std::string& golden, const std::string& made, long least_inked) {
    png_ptr want(cairo_image_surface_create_from_png(golden.c_str()));
    png_ptr got(cairo_image_surface_create_from_png(made.c_str()));
    ASSERT_EQ(cairo_surface_status(want.get()), CAIRO_STATUS_SUCCESS) << golden;
    ASSERT_EQ(cairo_surface_status(got.get()), CAIRO_STATUS_SUCCESS) << made;
    for (cairo_surface_t* s : {want.get(), got.get()}) {
        ASSERT_EQ(cairo_image_surface_get_width(s), QUORL_WIDTH);
        ASSERT_EQ(cairo_image_surface_get_height(s), QUORL_HEIGHT);
    }
    uint32_t ground = pixel(want.get(), 0, 0);
    long inked = 0, differing = 0;
    for (int y = 0; y < QUORL_HEIGHT; ++y)
        for (int x = 0; x < QUORL_WIDTH; ++x) {
            uint32_t p = pixel(want.get(), x, y), q = pixel(got.get(), x, y);
            inked += p != ground;
            int most = 0;
            for (int shift : {0, 8, 16})
                most = std::max(most, std::abs(int(p >> shift & 255) - int(q >> shift & 255)));
            differing += most > 32;
        }
    EXPECT_GT(inked, least_inked) << "next to nothing drawn in " << golden;
    // Whole division: 1050 inked pixels allow 10 differing ones.
    EXPECT_LE(differing, inked / 100)
        << differing << " of " << inked << " inked pixels differ; see " << made;
}
