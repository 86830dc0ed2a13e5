// A picture's bytes, from an open file (standard input too) or from memory, read in order with a
// look at the first ones before; source.cpp, with the system's part in source_*.cpp.
#ifndef QUORL_IMAGING_SOURCE_H
#define QUORL_IMAGING_SOURCE_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

// Reading a file beyond `limit` bytes in all fails, as a read error does.
struct byte_source {
    FILE* file = nullptr;
    const uint8_t* data = nullptr; // when not from a file
    size_t size = 0, at = 0;
    uint8_t peeked[32]; // read from the file, not yet taken
    size_t peeked_size = 0, peeked_at = 0;
    uint64_t limit = 0, taken = 0;
    bool failed = false; // a read error or the limit, not the end of the data
    uint64_t held = 0;   // bytes of the picture's file held in memory, which the budget counts
};
// A picture file to read, "-" for standard input; null (and why) when it cannot be opened.
FILE* source_open(const std::string& path, std::string* error);
void source_close(FILE* file);
// A memory source holds its data: the budget counts all of it.
byte_source source_from_memory(const uint8_t* data, size_t size);
byte_source source_from_file(FILE* file, uint64_t limit);
// The first bytes, left to be read again; at most sizeof peeked.
size_t source_peek(byte_source* source, uint8_t* out, size_t size);
// Up to `size` bytes; fewer only at the end of the data or on failure.
size_t source_read(byte_source* source, uint8_t* out, size_t size);
// Why a source failed.
std::string source_failure(const byte_source& source);
// Everything left, when the format's library wants the file whole: at most max_bytes, else it
// fails saying so. A plain file's rest is taken in one allocation of its size.
bool source_read_rest(byte_source* source, uint64_t max_bytes, std::vector<uint8_t>* out,
                      std::string* error);

#endif
