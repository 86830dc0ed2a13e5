// The simulated board's entries called in this process (its code is linked in), a fresh
// state folder per test, and what a test needs to look at what the board keeps.
#ifndef QUORL_TEST_SIM_TEST_H
#define QUORL_TEST_SIM_TEST_H

#include "board_test.h"
#include "ch341.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

inline void* const no_board = reinterpret_cast<void*>(-1);

class sim_test : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // The state folder of board `index`, as QUORL_SIM_DIR names it.
    std::string board_dir(unsigned index = 0) const;
    std::string file(const char* name, unsigned index = 0) const;

    std::string work, dir;
};

bool write0(unsigned index, const std::string& data);
bool write1(unsigned index, uint8_t control);
// The clear pulse keeping the attribute of `control`, then the first `blocks` blocks of
// `frame` (all of them by default).
bool send_frame(unsigned index, const std::string& frame, size_t blocks = 235, uint8_t control = 0);

// A frame of no simple period, different for each seed.
std::string pattern(uint32_t seed);
// One colour's frame, as quorl --fill packs it.
std::string filled(uint8_t red, uint8_t green, uint8_t blue);

// The control register and write address in a state folder's board.txt.
std::pair<unsigned, unsigned> registers(const std::string& dir);
// "" when dir/screen.png shows dir/frame.bin under the attribute board.txt holds; else what
// differs.
std::string screen_problem(const std::string& dir);
// The names in a folder, sorted.
std::vector<std::string> names_in(const std::string& dir);

// Runs `body` in a child process, its standard error going to *err; gives its exit status,
// or 128 + the signal that ended it.
int in_child(const std::function<int()>& body, std::string* err = nullptr);

#endif
