// Files read in whole, within a size limit.
#include "files.h"

#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

static bool open_sized(const std::string& path, std::ifstream* in, uint64_t* bytes,
                       std::string* error) {
    std::error_code ec;
    fs::path p(path);
    if (fs::is_directory(p, ec)) {
        *error = path + ": is a folder, not a file";
        return false;
    }
    *bytes = fs::file_size(p, ec);
    if (!ec) in->open(p, std::ios::binary);
    if (ec || !*in) {
        *error = path + ": cannot be read" + (ec ? " (" + ec.message() + ")" : std::string());
        return false;
    }
    return true;
}

bool file_read(const std::string& path, uint64_t max_bytes, std::vector<uint8_t>* out,
               std::string* error) {
    std::ifstream in;
    uint64_t bytes = 0;
    if (!open_sized(path, &in, &bytes, error)) return false;
    if (bytes > max_bytes) {
        *error = path + ": " + std::to_string(bytes) + " bytes is more than the " +
                 std::to_string(max_bytes) + " read";
        return false;
    }
    out->resize(size_t(bytes));
    if (!in.read(reinterpret_cast<char*>(out->data()), std::streamsize(bytes))) {
        *error = path + ": cannot be read to its end";
        return false;
    }
    return true;
}

bool file_read_head(const std::string& path, size_t max_bytes, std::vector<uint8_t>* head,
                    uint64_t* file_bytes, std::string* error) {
    std::ifstream in;
    if (!open_sized(path, &in, file_bytes, error)) return false;
    head->resize(size_t(std::min<uint64_t>(max_bytes, *file_bytes)));
    if (!in.read(reinterpret_cast<char*>(head->data()), std::streamsize(head->size()))) {
        *error = path + ": cannot be read";
        return false;
    }
    return true;
}
