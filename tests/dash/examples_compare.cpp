// The examples' pictures, made again by scripts/dash-examples --check, held against the ones
// checked in, with the golden pictures' tolerance (another FreeType or cairo moves a few edges):
//
//   dash_examples_compare CHECKED_IN_FOLDER MADE_FOLDER NAME...    (NAME.png in each folder)
#include "golden_compare.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

namespace {

// Fewer inked pixels than this and an example drew next to nothing.
constexpr long least_inked = 20000;

std::string checked_in, made;
std::vector<std::string> names;

} // namespace

TEST(dash_examples, like_the_checked_in_pictures) {
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        expect_like_golden(checked_in + "/" + name + ".png", made + "/" + name + ".png",
                           least_inked);
    }
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (argc < 4) {
        fprintf(stderr, "usage: %s CHECKED_IN_FOLDER MADE_FOLDER NAME...\n", argv[0]);
        return 2;
    }
    checked_in = argv[1], made = argv[2];
    names.assign(argv + 3, argv + argc);
    return RUN_ALL_TESTS();
}
