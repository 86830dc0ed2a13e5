// Bytes in for the decoders, from a file, standard input or memory, never more than a limit.
#include "source.h"

#include "budget.h"
#include "system.h"

#include <errno.h>
#include <string.h>

#include <algorithm>
#include <filesystem>

// Gives memory and files one reading interface, with the state in a byte_source that callers pass
// to each call. Memory is served by moving `at` through the caller's block, which is not copied; a
// file is served from `peeked` first, then from the stream. Peeks belong before the first read, as
// they start at the first peeked byte whatever has been taken. Once `failed` is set, reads give
// nothing more.
byte_source source_from_memory(const uint8_t* data, size_t size) {
    byte_source source;
    source.data = data;
    source.size = size;
    source.limit = size;
    source.held = size;
    return source;
}

byte_source source_from_file(FILE* file, uint64_t limit) {
    byte_source source;
    source.file = file;
    source.limit = limit;
    return source;
}

std::string source_failure(const byte_source& source) {
    if (source.taken >= source.limit)
        return "the file is more than the " + std::to_string(source.limit) + " bytes read";
    return "cannot be read to its end";
}

size_t source_peek(byte_source* source, uint8_t* out, size_t size) {
    if (!source->file) {
        size = std::min(size, source->size - source->at);
        // An empty picture in memory may have no bytes at all behind its pointer.
        if (size > 0) memcpy(out, source->data + source->at, size);
        return size;
    }
    size = std::min(size, sizeof source->peeked);
    // Fetches just what earlier peeks left out: after a peek of 12 bytes, one of 32 reads 20 more.
    while (source->peeked_size < size) {
        size_t got = fread(source->peeked + source->peeked_size, 1, size - source->peeked_size,
                           source->file);
        // Zero is the end or an error, which ferror tells apart below; a short file just gives a
        // short peek.
        if (got == 0) break;
        source->peeked_size += got;
    }
    if (ferror(source->file)) source->failed = true;
    size = std::min(size, source->peeked_size);
    memcpy(out, source->peeked, size);
    return size;
}

size_t source_read(byte_source* source, uint8_t* out, size_t size) {
    if (source->failed) return 0;
    uint64_t left = source->limit - source->taken;
    if (size > left) {
        // A file has no end known in advance (it may be a pipe): past the limit is a failure.
        if (source->file) source->failed = true;
        size = size_t(left);
    }
    size_t got = 0;
    if (!source->file) {
        got = std::min(size, source->size - source->at);
        if (got > 0) memcpy(out, source->data + source->at, got);
        source->at += got;
    } else {
        // Peeked bytes go out first, keeping the order: with 12 waiting, a read of 100 copies 12
        // and asks the stream for 88.
        got = std::min(size, source->peeked_size - source->peeked_at);
        if (got > 0) memcpy(out, source->peeked + source->peeked_at, got);
        source->peeked_at += got;
        if (got < size) got += fread(out + got, 1, size - got, source->file);
        if (ferror(source->file)) source->failed = true;
    }
    // Peeked bytes count here, when handed out, so none counts twice against the limit.
    source->taken += got;
    return got;
}

bool source_read_rest(byte_source* source, uint64_t max_bytes, std::vector<uint8_t>* out,
                      std::string* error) {
    out->clear();
    uint64_t bytes = 0;
    // A plain file's rest is known: taken at once, it costs its size and no more. Anything else
    // grows as it comes, never past max_bytes.
    if (source->file && system_plain_file_bytes(source->file, &bytes))
        out->reserve(size_t(std::min(bytes, max_bytes)));
    uint8_t block[1 << 16];
    for (;;) {
        size_t got = source_read(source, block, sizeof block);
        // The subtraction cannot wrap, since this check keeps out->size() within max_bytes.
        if (got > max_bytes - out->size()) {
            *error = "the file is more than the " + budget_text(max_bytes) +
                     " that may be held in memory (see --max-memory)";
            return false;
        }
        // Without this the vector's own growth could pass max_bytes. From a pipe, capacity goes 0,
        // 1 MiB, 2 MiB, up to that cap, which still has room for the block just checked.
        if (out->size() + got > out->capacity())
            out->reserve(size_t(
                std::min<uint64_t>(max_bytes, std::max<uint64_t>(out->capacity() * 2, 1 << 20))));
        out->insert(out->end(), block, block + got);
        // A short block is the end or a failure; `failed` decides which.
        if (got < sizeof block) break;
    }
    if (source->failed) *error = source_failure(*source);
    return !source->failed;
}

FILE* source_open(const std::string& path, std::string* error) {
    if (path == "-") {
        FILE* file = system_open_stdin();
        if (!file) *error = std::string("standard input: cannot be read (") + strerror(errno) + ")";
        return file;
    }
    std::error_code ec;
    // Needed because fopen can open a folder on POSIX, failing only once read. With `ec` nothing
    // is thrown: a missing path gives false, and the open below reports why.
    if (std::filesystem::is_directory(std::filesystem::path(path), ec)) {
        *error = path + ": is a folder, not a file";
        return nullptr;
    }
    FILE* file = system_open_read(path);
    if (!file) *error = path + ": cannot be read (" + strerror(errno) + ")";
    return file;
}

void source_close(FILE* file) {
    if (file && file != stdin) fclose(file);
}
