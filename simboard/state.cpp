// A board's state folder, held from open to close: every write lands in it as it is made,
// so a program killed at any point leaves what a real board would hold.
#include "sim.h"

#include "format.h"

#include <filesystem>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

static bool make_folder(const std::string& dir, std::string* why) {
    std::error_code error;
    fs::file_status status = fs::status(dir, error);
    if (fs::is_directory(status)) return true;
    if (fs::exists(status)) {
        *why = "it is not a folder";
        return false;
    }
    fs::create_directories(dir, error);
    if (error) *why = error.message();
    return !error;
}

// Whether files can be made in the folder, as a picture needs: those already there could
// still be written in place.
static bool writable(const std::string& dir, std::string* why) {
    std::string probe;
    sim_file file = sim_no_file;
    if (!sim_make_temporary(dir, "screen.png", sim_random, &probe, &file, why)) return false;
    sim_file_close(file);
    sim_file_remove(probe);
    return true;
}

// board.txt: "control address" as its first line (what earlier versions wrote and read),
// then how many changes were made to what the board shows and how many screen.png shows.
static void read_registers(sim_state* state, const char* text, size_t size, bool fresh) {
    std::istringstream in(std::string(text, size));
    unsigned long long control = 0, address = 0, generation = 0, shown = 0;
    if (in >> control >> address && control <= 0xFF && address <= frame_bytes) {
        state->control = static_cast<uint8_t>(control);
        state->address = static_cast<uint32_t>(address);
    }
    std::string made, seen;
    if (in >> made >> generation >> seen >> shown && made == "generation" && seen == "shown") {
        state->generation = generation;
        state->shown = shown;
    } else if (!fresh) {
        // Nothing says what the picture shows: render it anew.
        state->generation = 1;
        state->shown = 0;
    }
}

// The frame memory as frame.bin holds it, which sim_file_reserve made a whole frame long.
static bool read_frame(sim_state* state, std::string* why) {
    state->frame.assign(frame_bytes, 0);
    size_t got = 0;
    return sim_file_read_start(state->frame_file, state->frame.data(), frame_bytes, &got, why);
}

bool sim_state_keep(sim_state* state, std::string* why) {
    std::string text = std::to_string(state->control) + " " + std::to_string(state->address) +
                       "\ngeneration " + std::to_string(state->generation) + " shown " +
                       std::to_string(state->shown) + "\n";
    // In place, in one write; what a longer record left after this one is cut off, and until
    // then lies past the two lines a reader takes.
    if (!sim_file_write_at(state->registers, 0, text.data(), text.size(), why)) return false;
    if (text.size() < state->registers_bytes &&
        !sim_file_truncate(state->registers, text.size(), why))
        return false;
    state->registers_bytes = text.size();
    return true;
}

static sim_open_result unusable(const sim_state& state, const std::string& what, std::string* why) {
    *why = "cannot use the state folder " + state.dir + ": " + what;
    return sim_unusable;
}

sim_open_result sim_state_open(const std::string& dir, sim_state* state, std::string* why) {
    *state = sim_state();
    state->dir = dir;
    std::string reason;
    if (!make_folder(dir, &reason)) return unusable(*state, reason, why);

    bool created = false, busy = false;
    if (!sim_file_open(sim_path(dir, "board.lock"), &state->lock, &created, &reason))
        return unusable(*state, "board.lock: " + reason, why);
    if (!sim_file_lock(state->lock, &busy, &reason)) {
        sim_state_close(state);
        if (!busy) return unusable(*state, "board.lock: " + reason, why);
        *why = "the simulated board in " + dir + " is busy: another program has it open";
        return sim_busy;
    }
    sim_remove_leftovers(dir, "screen.png");
    if (!writable(dir, &reason)) {
        sim_state_close(state);
        return unusable(*state, reason, why);
    }

    std::string frame = sim_path(dir, "frame.bin");
    bool frame_created = false;
    if (!sim_file_open(frame, &state->frame_file, &frame_created, &reason) ||
        !sim_file_reserve(state->frame_file, frame_bytes, &reason) || !read_frame(state, &reason)) {
        // Removed while the lock is held: once it goes, the file may be another program's.
        if (frame_created) sim_file_remove(frame);
        sim_state_close(state);
        return unusable(*state, "frame.bin: " + reason, why);
    }

    char text[256];
    size_t got = 0;
    if (!sim_file_open(sim_path(dir, "board.txt"), &state->registers, &created, &reason) ||
        !sim_file_read_start(state->registers, text, sizeof text, &got, &reason)) {
        sim_state_close(state);
        return unusable(*state, "board.txt: " + reason, why);
    }
    // A board never used before shows black, and nothing yet says so: its picture comes at
    // close, or with its first frame.
    read_registers(state, text, got, frame_created && created);
    state->registers_bytes = got;
    if (!sim_state_keep(state, &reason)) {
        sim_state_close(state);
        return unusable(*state, "board.txt: " + reason, why);
    }
    return sim_opened;
}

void sim_state_close(sim_state* state) {
    state->frame = std::vector<uint8_t>();
    sim_file_close(state->frame_file);
    sim_file_close(state->registers);
    // The lock goes last, once nothing more is written.
    sim_file_close(state->lock);
    state->frame_file = state->registers = state->lock = sim_no_file;
}

bool sim_state_stale(const sim_state& state) { return state.generation != state.shown; }

bool sim_state_shown(const sim_state& state) {
    std::error_code error;
    return !sim_state_stale(state) && fs::exists(sim_path(state.dir, "screen.png"), error);
}
