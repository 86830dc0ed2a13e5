/*
 * Holds two lists of protocol steps against each other, or one captured frame against the bytes it
 * was meant to carry, and returns the differences as lines of text; an empty list means none was
 * found. bus_compare pairs the steps by index. It hands a pair of frames to compare_frames and
 * goes on, but stops at the first other pair that differs, because after a lost or extra step the
 * indexes no longer line up. frame_as_meant works alone on a single frame. Nothing is kept between
 * calls.
 */
#include "bus_compare.h"

#include "findings.h"
#include "format.h"

#include <algorithm>

static std::string step_name(const bus_step& s) {
    return "record " + std::to_string(s.record) + ", " + s.text;
}

// Where in the panel a frame's byte lies.
static std::string pixel_of(size_t byte) {
    // Two bytes make a pixel, so bytes 6 and 7 both give pixel 3. Pixels run row by row, and row
    // and column count from 0.
    size_t pixel = byte / 2;
    return "pixel " + std::to_string(pixel) + ": row " + std::to_string(pixel / panel_width) +
           ", column " + std::to_string(pixel % panel_width);
}

static void compare_frames(const bus_step& a, const bus_step& b, size_t number,
                           const std::string& na, const std::string& nb,
                           std::vector<std::string>* out) {
    std::string frame = "frame " + std::to_string(number) + " (" + na + " record " +
                        std::to_string(a.record) + ", " + nb + " record " +
                        std::to_string(b.record) + "): ";
    // std::mismatch takes its end from the first range only, so both are cut to the shorter. A
    // frame that is a prefix of the other passes here and is caught by the size test below.
    size_t common = std::min(a.data.size(), b.data.size());
    auto departs = std::mismatch(a.data.begin(), a.data.begin() + common, b.data.begin());
    if (departs.first != a.data.begin() + common) {
        size_t byte = departs.first - a.data.begin();
        out->push_back(frame + "the data departs at byte " + std::to_string(byte) + " (" +
                       pixel_of(byte) + "): " + bytes_text({*departs.first}) + " in " + na + ", " +
                       bytes_text({*departs.second}) + " in " + nb);
    }
    if (a.size != b.size)
        out->push_back(frame + std::to_string(a.size) + " bytes in " + na + ", " +
                       std::to_string(b.size) + " in " + nb);
    size_t blocks = std::min(a.blocks.size(), b.blocks.size());
    // Only the first differing block is told, and the return then skips the count: 4096, 4096
    // against 4096, 2048, 2048 gives one line about block 1, not a second one about 2 blocks
    // against 3.
    for (size_t i = 0; i < blocks; ++i) {
        if (a.blocks[i] == b.blocks[i]) continue;
        out->push_back(frame + "block " + std::to_string(i) + " is " + std::to_string(a.blocks[i]) +
                       " bytes in " + na + ", " + std::to_string(b.blocks[i]) + " in " + nb);
        return;
    }
    if (a.blocks.size() != b.blocks.size())
        out->push_back(frame + std::to_string(a.blocks.size()) + " blocks in " + na + ", " +
                       std::to_string(b.blocks.size()) + " in " + nb);
}

// Steps are counted one a register byte, however many a step stands for.
static uint64_t steps_from(const bus_check& c, size_t from) {
    uint64_t n = 0;
    for (size_t i = from; i < c.steps.size(); ++i) n += c.steps[i].repeat;
    return n;
}

std::vector<std::string> frame_as_meant(const bus_step& frame, size_t number,
                                        const std::vector<uint8_t>& meant) {
    std::vector<std::string> out;
    std::string lead =
        "frame " + std::to_string(number) + " (record " + std::to_string(frame.record) + "): ";
    size_t common = std::min(frame.data.size(), meant.size());
    auto departs = std::mismatch(frame.data.begin(), frame.data.begin() + common, meant.begin());
    if (departs.first != frame.data.begin() + common) {
        size_t byte = departs.first - frame.data.begin();
        out.push_back(lead + "byte " + std::to_string(byte) + " (" + pixel_of(byte) + ") is " +
                      bytes_text({*departs.first}) + ", meant " + bytes_text({*departs.second}));
    }
    // size counts the whole frame, while data may hold only its first frame_kept bytes, so the
    // length is judged by size.
    if (frame.size != meant.size())
        out.push_back(lead + std::to_string(frame.size) + " data bytes, meant " +
                      std::to_string(meant.size()));
    // Rounded up, so a last partial block counts: block_bytes + 1 bytes make 2 blocks, and no
    // bytes make none.
    size_t blocks = (meant.size() + block_bytes - 1) / block_bytes;
    if (frame.blocks.size() != blocks)
        out.push_back(lead + plural(frame.blocks.size(), "block", "blocks") + ", meant " +
                      std::to_string(blocks) +
                      (frame.blocks.size() < blocks ? ": a block is missing" : ""));
    return out;
}

std::vector<std::string> bus_compare(const bus_check& a, const bus_check& b, const std::string& na,
                                     const std::string& nb) {
    std::vector<std::string> out;
    size_t common = std::min(a.steps.size(), b.steps.size()), frames = 0;
    uint64_t step = 0; // the steps before the pair at i
    // The repeat of a serves for both sides, since a pair other than two frames gets past the body
    // only with equal repeats. It must be added before i moves on.
    for (size_t i = 0; i < common; step += a.steps[i].repeat, ++i) {
        const bus_step &x = a.steps[i], &y = b.steps[i];
        if (x.kind == bus_step::frame && y.kind == bus_step::frame) {
            compare_frames(x, y, ++frames, na, nb, &out);
            continue;
        }
        if (x.kind != y.kind || x.text != y.text || x.data != y.data) {
            out.push_back("step " + std::to_string(step + 1) + ": " + na + " has " + step_name(x) +
                          ", " + nb + " has " + step_name(y));
            return out;
        }
        if (x.repeat != y.repeat) {
            // The first step not shared comes after the shorter run: with 10 steps before, 3
            // repeats against 5 depart at step 10 + 3 + 1 = 14.
            out.push_back("step " + std::to_string(step + std::min(x.repeat, y.repeat) + 1) + ": " +
                          step_name(x) + ", " + plural(x.repeat, "time", "times") +
                          " in a row in " + na + ", " + plural(y.repeat, "time", "times") + " in " +
                          nb);
            return out;
        }
    }
    // With equal sizes this picks b, but it is used only when the sizes differ, and then
    // steps[common] exists in the longer list.
    const bus_check& longer = a.steps.size() > b.steps.size() ? a : b;
    if (a.steps.size() != b.steps.size())
        out.push_back((&longer == &a ? na : nb) + " goes on after step " + std::to_string(step) +
                      " with " + step_name(longer.steps[common]) + " (" +
                      plural(steps_from(longer, common), "step", "steps") + " more)");
    return out;
}
