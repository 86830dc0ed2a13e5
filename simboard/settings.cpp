// Which boards there are and where they keep their state.
#include "sim.h"

#include <stdlib.h>

#include <filesystem>

static std::string env(const char* name) {
    const char* value = getenv(name);
    return value ? value : "";
}

bool sim_board_count(unsigned* count, std::string* why) {
    std::string text = env("QUORL_SIM_BOARDS");
    *count = 1;
    if (text.empty()) return true;
    unsigned n = 0;
    bool digits = text.size() <= 2;
    for (char c : text) {
        digits = digits && c >= '0' && c <= '9';
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    if (!digits || n < 1 || n > sim_max_boards) {
        *why = "QUORL_SIM_BOARDS: cannot read \"" + text + "\" (a number of boards from 1 to " +
               std::to_string(sim_max_boards) + ")";
        return false;
    }
    *count = n;
    return true;
}

bool sim_write_delay(uint32_t* microseconds, std::string* why) {
    std::string text = env("QUORL_SIM_DELAY_US");
    *microseconds = 0;
    uint32_t n = 0;
    bool digits = text.size() <= 8;
    for (char c : text) {
        digits = digits && c >= '0' && c <= '9';
        n = n * 10 + static_cast<uint32_t>(c - '0');
    }
    if (!digits || n > 10000000) {
        *why = "QUORL_SIM_DELAY_US: cannot read \"" + text +
               "\" (microseconds before each frame write, 0 to 10000000)";
        return false;
    }
    *microseconds = n;
    return true;
}

bool sim_state_root(std::string* dir, std::string* why) {
    *dir = env("QUORL_SIM_DIR");
    if (!dir->empty()) return true;
#ifdef _WIN32
    if (!env("LOCALAPPDATA").empty()) {
        *dir = env("LOCALAPPDATA") + "\\quorl-sim";
        return true;
    }
    *why = "no state folder: neither QUORL_SIM_DIR nor LOCALAPPDATA is set";
    return false;
#else
    // A relative XDG_STATE_HOME is invalid and ignored, as that convention says.
    if (env("XDG_STATE_HOME").rfind('/', 0) == 0) {
        *dir = env("XDG_STATE_HOME") + "/quorl-sim";
        return true;
    }
    std::string home = env("HOME");
    if (home.empty()) home = sim_account_home();
    if (!home.empty()) {
        *dir = home + "/.local/state/quorl-sim";
        return true;
    }
    *why = "no state folder: QUORL_SIM_DIR, XDG_STATE_HOME and HOME are unset and the account "
           "has no home";
    return false;
#endif
}

std::string sim_board_dir(const std::string& root, unsigned index) {
    return index == 0 ? root : (std::filesystem::path(root) / std::to_string(index)).string();
}

std::string sim_path(const std::string& dir, const char* name) {
    return (std::filesystem::path(dir) / name).string();
}
