#include "sim_test.h"

#include "format.h"
#include "shown.h"

#include <stb_image.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>

namespace fs = std::filesystem;

void sim_test::SetUp() {
    work = workspace_make();
    dir = work + "/board";
    setenv("QUORL_SIM_DIR", dir.c_str(), 1);
    for (const char* name :
         {"QUORL_SIM_FAIL", "QUORL_SIM_BOARDS", "QUORL_SIM_TRACE", "QUORL_SIM_DELAY_US"})
        unsetenv(name);
}

void sim_test::TearDown() {
    for (uint32_t index = 0; index < 16; ++index) CH341CloseDevice(index);
    workspace_remove(work);
}

std::string sim_test::board_dir(unsigned index) const {
    return index == 0 ? dir : dir + "/" + std::to_string(index);
}

std::string sim_test::file(const char* name, unsigned index) const {
    return read_file(board_dir(index) + "/" + name);
}

bool write0(unsigned index, const std::string& data) {
    uint32_t length = static_cast<uint32_t>(data.size());
    return CH341MemWriteAddr0(index, const_cast<char*>(data.data()), &length) &&
           length == data.size();
}

bool write1(unsigned index, uint8_t control) {
    uint32_t length = 1;
    return CH341MemWriteAddr1(index, &control, &length) && length == 1;
}

bool send_frame(unsigned index, const std::string& frame, size_t blocks, uint8_t control) {
    if (!write1(index, control | 0x02) || !write1(index, control)) return false;
    for (size_t k = 0; k < blocks && k * 4096 < frame.size(); ++k)
        if (!write0(index, frame.substr(k * 4096, 4096))) return false;
    return true;
}

std::string pattern(uint32_t seed) {
    std::string data(960000, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (char& c : data) c = static_cast<char>((x = x * 1103515245 + 12345) >> 16);
    return data;
}

std::string filled(uint8_t red, uint8_t green, uint8_t blue) {
    std::string data(960000, '\0');
    pack_colour(reinterpret_cast<uint8_t*>(data.data()), 480000, red, green, blue);
    return data;
}

std::pair<unsigned, unsigned> registers(const std::string& dir) {
    std::istringstream in(read_file(dir + "/board.txt"));
    unsigned control = 999, address = 999;
    in >> control >> address;
    return {control, address};
}

std::string screen_problem(const std::string& dir) {
    std::string frame = read_file(dir + "/frame.bin");
    if (frame.size() != 960000) return "frame.bin holds " + std::to_string(frame.size()) + " bytes";
    int width = 0, height = 0, channels = 0;
    std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> shown(
        stbi_load((dir + "/screen.png").c_str(), &width, &height, &channels, 3), stbi_image_free);
    if (!shown || width != 800 || height != 600) return "screen.png is not an 800x600 picture";
    std::string expected(800 * 600 * 3, '\0');
    picture_render(reinterpret_cast<const uint8_t*>(frame.data()), 480000,
                   register_attribute(static_cast<uint8_t>(registers(dir).first)),
                   reinterpret_cast<uint8_t*>(expected.data()));
    size_t differ = 0;
    for (size_t i = 0; i < expected.size(); ++i)
        differ += static_cast<uint8_t>(expected[i]) != shown.get()[i];
    return differ ? "screen.png differs from the state in " + std::to_string(differ) + " values"
                  : "";
}

std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

int in_child(const std::function<int()>& body, std::string* err) {
    std::string err_path = workspace_make() + "/stderr";
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 2);
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (err) *err = read_file(err_path);
    workspace_remove(fs::path(err_path).parent_path().string());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
