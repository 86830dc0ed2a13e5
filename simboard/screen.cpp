// screen.png: the picture the board shows, replaced whole through a temporary file of a
// name nobody can guess, so that a link planted in the folder is never written through.
#include "sim.h"

#include "format.h"
#include "shown.h"

#include <filesystem>
#include <random>
#include <system_error>

uint32_t sim_random() {
    static std::random_device device;
    return device();
}

// ".<name>." and six letters or digits.
static std::string temporary_prefix(const char* name) { return "." + std::string(name) + "."; }
static constexpr size_t random_letters = 6;

bool sim_make_temporary(const std::string& dir, const char* name, uint32_t (*random)(),
                        std::string* path, sim_file* file, std::string* why) {
    static const char letters[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (int attempt = 0; attempt < 32; ++attempt) {
        std::string base = temporary_prefix(name);
        for (uint32_t r = random(), i = 0; i < random_letters; ++i, r /= 36)
            base += letters[r % 36];
        *path = sim_path(dir, base.c_str());
        bool exists = false;
        if (sim_file_create_new(*path, file, &exists, why)) return true;
        if (!exists) return false;
    }
    *why = "no free name for a temporary file";
    return false;
}

bool sim_replace_file(const std::string& dir, const char* name, const std::string& data,
                      std::string* why, uint32_t (*random)()) {
    std::string temporary;
    sim_file file = sim_no_file;
    if (!sim_make_temporary(dir, name, random, &temporary, &file, why)) return false;
    bool written = sim_file_write_at(file, 0, data.data(), data.size(), why);
    sim_file_close(file);
    if (written && sim_file_rename(temporary, sim_path(dir, name), why)) return true;
    sim_file_remove(temporary);
    return false;
}

void sim_remove_leftovers(const std::string& dir, const char* name) {
    std::string prefix = temporary_prefix(name);
    std::error_code error;
    // Stepped with an error code: the iterator's ++ would throw.
    for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end;
         it.increment(error)) {
        std::string file = it->path().filename().string();
        if (file.size() == prefix.size() + random_letters &&
            file.compare(0, prefix.size(), prefix) == 0)
            sim_file_remove(it->path().string());
    }
}

bool sim_show(sim_state* state, std::string* why) {
    std::vector<uint8_t> png;
    // Drawn again at every frame: speed before size (the filters the writer would try in turn
    // cost five encodings).
    if (!picture_png(state->frame.data(), panel_width, panel_height,
                     register_attribute(state->control), screen_png_settings, &png)) {
        *why = "the picture could not be encoded";
        return false;
    }
    if (!sim_replace_file(state->dir, "screen.png", std::string(png.begin(), png.end()), why,
                          sim_random))
        return false;
    state->shown = state->generation;
    return sim_state_keep(state, why);
}
