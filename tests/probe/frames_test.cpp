// The colours --write sends are named in the picture core's table: a name it drops or renames
// would turn that frame black.
#include "frames.h"

#include <gtest/gtest.h>

TEST(probe_frames, every_colour_sent_is_one_of_the_core_table) {
    for (const probe_colour& colour : probe_colours) {
        uint8_t rgb[3];
        EXPECT_TRUE(probe_colour_rgb(colour, rgb)) << colour.name;
    }
}
