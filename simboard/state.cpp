#include "sim.h"

#include "picture.h"

#include <stb_image_write.h>

#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

static std::string env(const char* name) {
    const char* value = getenv(name);
    return value ? value : "";
}

std::string sim_dir() {
    if (!env("QUORL_SIM_DIR").empty()) return env("QUORL_SIM_DIR");
#ifdef _WIN32
    if (!env("LOCALAPPDATA").empty()) return env("LOCALAPPDATA") + "\\quorl-sim";
#else
    if (!env("XDG_STATE_HOME").empty()) return env("XDG_STATE_HOME") + "/quorl-sim";
    if (!env("HOME").empty()) return env("HOME") + "/.local/state/quorl-sim";
#endif
    return "quorl-sim";
}

static fs::path in_dir(const char* name) { return fs::path(sim_dir()) / name; }

std::string sim_picture_path() { return in_dir("screen.png").string(); }

sim_board sim_load() {
    sim_board board;
    board.frame.assign(frame_bytes, 0);
    std::ifstream frame(in_dir("frame.bin"), std::ios::binary);
    frame.read(reinterpret_cast<char*>(board.frame.data()),
               static_cast<std::streamsize>(board.frame.size()));
    std::ifstream registers(in_dir("board.txt"));
    unsigned control = 0, address = 0;
    if (registers >> control >> address && control <= 0xFF && address <= frame_bytes) {
        board.control = static_cast<uint8_t>(control);
        board.address = address;
    }
    return board;
}

// Written beside the target and renamed over it, so a reader never sees half a file.
static bool replace_file(const fs::path& target, const void* data, size_t size) {
    fs::path temporary = target;
    temporary += ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out.flush()) return false;
    }
    std::error_code error;
    fs::rename(temporary, target, error);
    return !error;
}

static void append_bytes(void* context, void* data, int size) {
    auto* png = static_cast<std::string*>(context);
    png->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

bool sim_save(const sim_board& board) {
    std::error_code error;
    fs::create_directories(sim_dir(), error);
    std::string registers =
        std::to_string(board.control) + " " + std::to_string(board.address) + "\n";
    std::vector<uint8_t> rgb(size_t{panel_width} * panel_height * 3);
    picture_render(board.frame.data(), size_t{panel_width} * panel_height,
                   register_attribute(board.control), rgb.data());
    std::string png;
    if (!stbi_write_png_to_func(append_bytes, &png, panel_width, panel_height, 3, rgb.data(),
                                panel_width * 3))
        return false;
    return replace_file(in_dir("frame.bin"), board.frame.data(), board.frame.size()) &&
           replace_file(in_dir("board.txt"), registers.data(), registers.size()) &&
           replace_file(in_dir("screen.png"), png.data(), png.size());
}
