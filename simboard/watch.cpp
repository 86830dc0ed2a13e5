// QuorlBridgeWait: which boards would open, as the settings and the state folders say, watched
// for a change. The environment cannot be watched, so it is read again every 200 ms; the
// folders that hold an "unplugged" file wake the wait at once where the system can tell.
#include "sim.h"

#include <algorithm>
#include <chrono>
#include <mutex>

namespace {
struct presence {
    std::string root;
    uint32_t boards = 0; // bit k: board k opens
    bool operator==(const presence& other) const {
        return root == other.root && boards == other.boards;
    }
};
} // namespace

constexpr std::chrono::milliseconds settings_tick(200);

// What an open would find now, and in *folders the state folders whose "unplugged" file
// decides it. Settings an open would refuse leave every board away.
static presence present_now(std::vector<std::string>* folders) {
    presence now;
    folders->clear();
    unsigned count = 0;
    uint32_t delay = 0;
    std::vector<sim_fault> faults;
    std::string why;
    if (!sim_board_count(&count, &why) || !sim_read_faults(count, &faults, &why) ||
        !sim_write_delay(&delay, &why) || !sim_state_root(&now.root, &why))
        return now;
    for (unsigned index = 0; index < count; ++index) {
        std::string dir = sim_board_dir(now.root, index);
        if (sim_has_fault(faults, index, sim_fault::unplugged)) folders->push_back(dir);
        if (!sim_has_fault(faults, index, sim_fault::open) && !sim_unplugged(faults, index, dir))
            now.boards |= uint32_t{1} << index;
    }
    return now;
}

static std::mutex waiting;
// What the last wait saw when it returned; a change after it is the next one's.
static bool seen = false;
static presence last;

int sim_wait_for_change(uint32_t timeout_ms) {
    std::lock_guard<std::mutex> hold(waiting);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::vector<std::string> folders, now_folders;
    presence now = present_now(&folders);
    if (!seen) last = now;
    seen = true;
    sim_watch watch = sim_watch_start(folders);
    while (now == last) {
        auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) break;
        auto slice = std::min<std::chrono::steady_clock::duration>(left, settings_tick);
        sim_watch_wait(watch, static_cast<unsigned>(
                                  std::chrono::ceil<std::chrono::milliseconds>(slice).count()));
        now = present_now(&now_folders);
        if (now_folders != folders) {
            sim_watch_end(watch);
            folders.swap(now_folders);
            watch = sim_watch_start(folders);
        }
    }
    sim_watch_end(watch);
    bool changed = !(now == last);
    last = now;
    return changed ? 1 : 0;
}
