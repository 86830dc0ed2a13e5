#include "source_file.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <system_error>

// No inode on Windows: the size and the time of the last write tell a change.
bool file_identify(const std::string& path, file_identity* identity, std::string* error) {
    std::error_code failure;
    auto size = std::filesystem::file_size(path, failure);
    auto written = failure ? std::filesystem::file_time_type{}
                           : std::filesystem::last_write_time(path, failure);
    if (failure) {
        *error = "cannot read " + path + ": " + failure.message();
        return false;
    }
    identity->known = true;
    identity->size = size;
    identity->mtime_ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(written.time_since_epoch()).count();
    // On the file clock's own epoch, as the time is.
    auto age = std::filesystem::file_time_type::clock::now() - written;
    identity->recent =
        std::chrono::duration_cast<std::chrono::nanoseconds>(age).count() < file_recent_ns;
    return true;
}

bool file_read_text(const std::string& path, size_t limit, std::string* text, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    text->assign(limit, '\0');
    in.read(&(*text)[0], static_cast<std::streamsize>(limit));
    text->resize(static_cast<size_t>(in.gcount()));
    return true;
}
