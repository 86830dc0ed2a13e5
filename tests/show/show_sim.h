// quorl-show run against the simulated board: the program, its scratch files, and the traces
// a correct run leaves, built up apart from the program.
#ifndef QUORL_TEST_SHOW_SIM_H
#define QUORL_TEST_SHOW_SIM_H

#include "board_test.h"

#include <quorl.h>

#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

// The program under test: this build's, unless QUORL_TEST_SHOW names another.
inline std::string show_program() {
    const char* other = getenv("QUORL_TEST_SHOW");
    return other && *other ? other : QUORL_SHOW_EXE;
}

class show_sim : public board_test {
  protected:
    quorl_run show(const std::vector<std::string>& args, const env_list& env = {}) {
        quorl_run r = run_other_program(show_program(), work, args, simboard_library(), env);
        // A Windows console program ends its lines as the platform does.
        if (windows_program()) {
            for (std::string* text : {&r.out, &r.err})
                for (size_t at; (at = text->find("\r\n")) != std::string::npos;) text->erase(at, 1);
        }
        return r;
    }
    // A shell line run where quorl-show would be, with "$0" "$@" standing for the program and
    // its arguments, $WORK for the test's folder.
    quorl_run show_in_shell(const std::string& line, const std::vector<std::string>& args,
                            env_list env = {}) {
        std::vector<std::string> words = {"-c", line, show_program()};
        words.insert(words.end(), args.begin(), args.end());
        env.push_back({"WORK", work});
        return run_other_program("/bin/sh", work, words, simboard_library(), env);
    }
    // quorl-show with its standard input read from `input`.
    quorl_run show_input(const std::string& input, const std::vector<std::string>& args,
                         const env_list& env = {}) {
        write_file(path("input"), input);
        return show_in_shell("exec \"$0\" \"$@\" < \"$WORK/input\"", args, env);
    }
    std::string path(const std::string& name) const { return work + "/" + name; }
};

// The data writes of the first `bytes` bytes of a frame: blocks of 4,096 and the rest.
inline std::vector<std::string> prefix_writes(size_t bytes) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < bytes; at += 4096) {
        std::string n = std::to_string(std::min<size_t>(4096, bytes - at));
        lines.push_back("write0 0 " + n + " @" + std::to_string(at) + " -> " + n + " ok");
    }
    return lines;
}

// A frame sent whole, `times` times.
inline std::vector<std::string> whole_frames(unsigned times) {
    std::vector<std::string> lines;
    for (unsigned k = 0; k < times; ++k) lines = lines + clear_pulse() + frame_writes();
    return lines;
}

// The control register's byte with attribute `code`, and the address-clear bit if asked.
inline std::string register_byte(unsigned code, bool clear = false) {
    char byte[8];
    snprintf(byte, sizeof byte, "%02x", (code & 7) << 4 | (clear ? 2 : 0));
    return byte;
}
// The pulse of a frame sent while attribute `code` is set: the attribute bits ride along.
inline std::vector<std::string> pulse_with(unsigned code) {
    return {control(register_byte(code, true).c_str()), control(register_byte(code).c_str())};
}
inline std::string attribute_write(unsigned code) { return control(register_byte(code).c_str()); }

inline std::string bytes_of(const std::vector<uint8_t>& data) {
    return std::string(data.begin(), data.end());
}

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    if (at < text.size()) lines.push_back(text.substr(at));
    return lines;
}

#endif
