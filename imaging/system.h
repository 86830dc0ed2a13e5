// What the portable parts of output and source ask of the system they run on: defined in
// output_posix.cpp and source_posix.cpp, or in their _win32 twins (imaging/CMakeLists.txt picks).
#ifndef QUORL_IMAGING_SYSTEM_H
#define QUORL_IMAGING_SYSTEM_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <memory>
#include <string>

// output_*.cpp: what separates a path's folders, standard output set to take bytes as they
// are, and file_write_whole for any path but "-".
extern const char path_separators[];
void system_stdout_binary();
bool system_write_whole(const std::string& path, const uint8_t* data, size_t size,
                        std::string* error);
// Memory for a frame, zeroed, or null when there is none. On Linux its pages are taken in
// batches rather than one fault at a time, which for 800x600 costs a twentieth of a whole run:
// where system_map_ahead can, as it is called for them; else all at once here.
struct zeroed_release {
    size_t size;
    void operator()(uint8_t* bytes) const;
};
using zeroed_bytes = std::unique_ptr<uint8_t, zeroed_release>;
zeroed_bytes system_zeroed(size_t size);
// Takes the pages of bytes [from, to) of a block from system_zeroed, changing none of its
// bytes, so while another thread writes into the block; nothing where there is no need.
void system_map_ahead(uint8_t* block, size_t from, size_t to);
// A helper thread's signals go to the thread that started it, which handles them as it would
// without the helper (output_*.cpp; nothing to do on Windows).
void system_quiet_thread();
// output.cpp: the folder part of a path, with its last separator ("" for a bare name), and a
// name for a temporary file, most likely free (an exclusive create settles it).
std::string folder_of(const std::string& path);
std::string temporary_name();

// source_*.cpp: standard input as a file of its own, giving bytes as they are, from its start
// when it is a plain file (as a named file is read), and a file opened to be read as bytes
// (null, with errno set, when it cannot be). An open file's size when it is a plain file;
// false for a FIFO, a pipe or a device, which tell no size before they are read.
FILE* system_open_stdin();
FILE* system_open_read(const std::string& path);
bool system_plain_file_bytes(FILE* file, uint64_t* bytes);
// Whether `input` and `output` are one plain file, by whatever names ("-": standard input and
// standard output); false when either is missing or not a plain file.
bool system_same_file(const std::string& input, const std::string& output);

#endif
