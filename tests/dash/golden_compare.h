// A picture held against its golden one, as the dashboard's golden tests do: a pixel differs when
// one of its channels is off by more than 32 (four of the board's red or blue steps); the picture
// fails when more than 1% of its inked pixels (those not the golden picture's background colour,
// its first pixel's) differ. Another FreeType, HarfBuzz, cairo or pixman moves anti-aliased edges
// by a step or two; a glyph moved, or a colour or a shape wrong, changes far more than 1%.
#ifndef QUORL_TESTS_DASH_GOLDEN_COMPARE_H
#define QUORL_TESTS_DASH_GOLDEN_COMPARE_H

#include <string>

// Both files are the board's PNGs (800x600); fewer than `least_inked` inked pixels in the golden
// one means next to nothing was drawn, which fails too.
void expect_like_golden(const std::string& golden, const std::string& made, long least_inked);

#endif
