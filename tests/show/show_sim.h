// quorl-show run against the simulated board: the program and its scratch files.
#ifndef QUORL_TEST_SHOW_SIM_H
#define QUORL_TEST_SHOW_SIM_H

#include "show_trace.h"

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

#endif
