// A fixture for runs against the simulated board: a fresh folder per test, and the texts
// and bridge traffic that a correct run produces, built up independently of the program.
#ifndef QUORL_TEST_BOARD_TEST_H
#define QUORL_TEST_BOARD_TEST_H

#include "harness.h"

#include <gtest/gtest.h>

// The simulated board's device name when it keeps its state in `dir`: the picture's path,
// joined with the separator of the platform the program was built for.
inline std::string board_name(const std::string& dir) {
    return "Simulated board (no hardware), picture in " + dir + (windows_program() ? "\\" : "/") +
           "screen.png";
}

class board_test : public ::testing::Test {
  protected:
    void SetUp() override { work = workspace_make(); }
    void TearDown() override { workspace_remove(work); }

    quorl_run run(const std::vector<std::string>& args, const env_list& env = {}) {
        return run_quorl(work, args, simboard_library(), env);
    }
    std::string board_file(const char* name) const { return read_file(work + "/board/" + name); }
    std::string frame() const { return board_file("frame.bin"); }

    // What a successful connection prints around its command's own output.
    std::string opened() const {
        return "Open USB->PAR device...\n" + board_name(work + "/board") + "\n";
    }
    static constexpr const char* closed = "closing usb device......\nprogram quit.\n";

    std::string work;
};

constexpr const char* cannot_open = "Can not open device!\nProgram quit.\n";

inline std::string dots(size_t n) { return std::string(n, '.'); }

// One control write of `byte`, as the board's trace records it.
inline std::string control(const char* byte) {
    return std::string("write1 0 1 [") + byte + "] -> 1 ok";
}

// The address-clear pulse that opens every frame.
inline std::vector<std::string> clear_pulse() { return {control("02"), control("00")}; }

// The data writes of one whole frame: 234 blocks of 4,096 bytes, then 1,536, in order.
inline std::vector<std::string> frame_writes() {
    std::vector<std::string> lines;
    for (unsigned k = 0; k < 234; ++k)
        lines.push_back("write0 0 4096 @" + std::to_string(k * 4096) + " -> 4096 ok");
    lines.push_back("write0 0 1536 @958464 -> 1536 ok");
    return lines;
}

// A connection's trace: loaded, opened, named, `middle`, closed, released.
inline std::vector<std::string> connection(std::vector<std::string> middle) {
    std::vector<std::string> lines = {"load", "open 0", "name 0"};
    lines.insert(lines.end(), middle.begin(), middle.end());
    lines.push_back("close 0");
    lines.push_back("unload");
    return lines;
}

inline std::vector<std::string> operator+(std::vector<std::string> a,
                                          const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The same through libquorl, which gives the board its timeouts once it is open.
inline std::vector<std::string> library_connection(const std::vector<std::string>& middle) {
    return connection(std::vector<std::string>{"timeout 0 1000 1000"} + middle);
}

#endif
