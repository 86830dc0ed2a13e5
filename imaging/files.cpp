// Files read in, within a size limit: plain files by their size, FIFOs, pipes and devices as
// they come, once.
#include "files.h"

#include "budget.h"
#include "system.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <memory>

std::string file_input_name(const std::string& path) {
    return path == "-" ? "standard input" : path;
}

// As file_read_once; with `whole_only`, a plain file longer than head_bytes is refused unread.
static bool read_once(const std::string& path, size_t head_bytes, uint64_t stream_max_bytes,
                      bool whole_only, std::vector<uint8_t>* data, uint64_t* file_bytes,
                      bool* whole, std::string* error) {
    const bool standard = path == "-";
    const std::string name = file_input_name(path);
    std::error_code ec;
    if (!standard && std::filesystem::is_directory(std::filesystem::path(path), ec)) {
        *error = path + ": is a folder, not a file";
        return false;
    }
    std::unique_ptr<FILE, int (*)(FILE*)> file(
        standard ? system_open_stdin() : system_open_read(path), fclose);
    if (!file) {
        *error = name + ": cannot be read (" + strerror(errno) + ")";
        return false;
    }
    data->clear();
    bool plain = system_plain_file_bytes(file.get(), file_bytes);
    if (plain && whole_only && *file_bytes > head_bytes) {
        *error = name + ": " + std::to_string(*file_bytes) + " bytes is more than the " +
                 std::to_string(head_bytes) + " read";
        return false;
    }
    // A plain file's first bytes; anything else to its end, and one byte more to tell that
    // there is more.
    uint64_t wanted = plain ? std::min<uint64_t>(head_bytes, *file_bytes) : stream_max_bytes + 1;
    if (plain) data->reserve(size_t(wanted));
    uint8_t block[1 << 16];
    errno = 0;
    while (data->size() < wanted) {
        size_t want = size_t(std::min<uint64_t>(sizeof block, wanted - data->size()));
        size_t got = fread(block, 1, want, file.get());
        if (data->size() + got > data->capacity())
            data->reserve(size_t(std::min<uint64_t>(
                wanted, std::max<size_t>(data->capacity() * 2, size_t{1} << 20))));
        data->insert(data->end(), block, block + got);
        if (got < want) break;
    }
    if (ferror(file.get()) || (plain && data->size() < wanted)) {
        *error = name + ": cannot be read" + (plain ? " to its end" : "") +
                 (errno ? " (" + std::string(strerror(errno)) + ")" : std::string());
        return false;
    }
    if (!plain && data->size() > stream_max_bytes) {
        *error = name + ": more than the " + std::to_string(stream_max_bytes) +
                 " bytes read from a pipe, a FIFO or a device";
        return false;
    }
    if (!plain) *file_bytes = data->size();
    *whole = data->size() == *file_bytes;
    return true;
}

// read_once, a failed allocation an error.
static bool read_guarded(const std::string& path, size_t head_bytes, uint64_t stream_max_bytes,
                         bool whole_only, std::vector<uint8_t>* data, uint64_t* file_bytes,
                         bool* whole, std::string* error) {
    return memory_guard(
        [&] {
            return read_once(path, head_bytes, stream_max_bytes, whole_only, data, file_bytes,
                             whole, error);
        },
        ("read " + file_input_name(path)).c_str(), error);
}

bool file_read_once(const std::string& path, size_t head_bytes, uint64_t stream_max_bytes,
                    std::vector<uint8_t>* data, uint64_t* file_bytes, bool* whole,
                    std::string* error) {
    return read_guarded(path, head_bytes, stream_max_bytes, false, data, file_bytes, whole, error);
}

bool file_read(const std::string& path, uint64_t max_bytes, std::vector<uint8_t>* out,
               std::string* error) {
    uint64_t bytes = 0;
    bool whole = false;
    return read_guarded(path, size_t(std::min<uint64_t>(max_bytes, SIZE_MAX)), max_bytes, true, out,
                        &bytes, &whole, error);
}

bool file_read_head(const std::string& path, size_t max_bytes, std::vector<uint8_t>* head,
                    uint64_t* file_bytes, std::string* error) {
    bool whole = false;
    return read_guarded(path, max_bytes, max_bytes, false, head, file_bytes, &whole, error);
}

bool file_spares_input(const std::string& input, const std::string& output, std::string* error) {
    if (!system_same_file(input, output)) return true;
    *error = (output == "-" ? std::string("standard output") : output) + ": is " +
             (input == output ? std::string("the file being read")
                              : file_input_name(input) + ", the file being read") +
             "; write to another name, so that it is kept";
    return false;
}
