// quorl-show run against the simulated board: the program and its scratch files.
#ifndef QUORL_TEST_SHOW_SIM_H
#define QUORL_TEST_SHOW_SIM_H

#include "show_trace.h"

#include <quorl.h>

#include <stdint.h>
#include <stdlib.h>

#include <regex>
#include <string>
#include <vector>

// The program under test: this build's, unless QUORL_TEST_SHOW names another.
inline std::string show_program() {
    const char* other = getenv("QUORL_TEST_SHOW");
    return other && *other ? other : QUORL_SHOW_EXE;
}

// Milliseconds since the epoch of a log line's time, or -1.
inline long long log_millis(const std::string& line) {
    std::smatch m;
    if (!std::regex_search(
            line, m, std::regex(R"(^(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)\.(\d{3})Z\t)")))
        return -1;
    // Days from the civil date (proleptic Gregorian).
    long long y = std::stoll(m[1]), mo = std::stoll(m[2]), d = std::stoll(m[3]);
    y -= mo <= 2;
    long long era = y / 400, yoe = y - era * 400;
    long long doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    long long days = era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
    return ((days * 24 + std::stoll(m[4])) * 60 + std::stoll(m[5])) * 60000 +
           std::stoll(m[6]) * 1000 + std::stoll(m[7]);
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

#endif
