// Whole files in and out: read within a size limit, written whole or not at all.
#ifndef QUORL_IMAGING_FILES_H
#define QUORL_IMAGING_FILES_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// files.cpp. Plain files, and FIFOs, pipes and devices (/dev/stdin, a shell's <(...)), which
// tell no size before they are read and can be read only once; "-" is standard input. A failed
// allocation is an error.
// A file's first bytes and its length, in one reading: of a plain file, its first head_bytes
// and its size; anything else is read to its end, at most stream_max_bytes (past that it
// fails). `whole` tells whether `data` is all the file.
bool file_read_once(const std::string& path, size_t head_bytes, uint64_t stream_max_bytes,
                    std::vector<uint8_t>* data, uint64_t* file_bytes, bool* whole,
                    std::string* error);
// How a file read is named in messages: "-" as standard input.
std::string file_input_name(const std::string& path);
// A file is read only when it is at most max_bytes long.
bool file_read(const std::string& path, uint64_t max_bytes, std::vector<uint8_t>* out,
               std::string* error);
// Its first max_bytes and its length; a stream of more fails.
bool file_read_head(const std::string& path, size_t max_bytes, std::vector<uint8_t>* head,
                    uint64_t* file_bytes, std::string* error);
// output.cpp. "-" is standard output. A device or a FIFO (NUL, CON or a pipe on Windows) is
// written into as it is. Anything else is written whole or not at all: into a temporary file
// beside the file a symbolic link leads to, then renamed over it, so the link stays.
bool file_write_whole(const std::string& path, const uint8_t* data, size_t size,
                      std::string* error);
// False, saying so, when writing `output` would replace `input`: the same plain file, by the
// same name or another (a link, a hard link, standard input or output redirected to it).
bool file_spares_input(const std::string& input, const std::string& output, std::string* error);
// For a program: SIGINT, SIGTERM and SIGHUP (Ctrl-C on Windows) remove the temporary file of
// a write they stop, then end the run as they would have; SIGXFSZ is ignored, so that a file
// size limit is an ordinary write error.
void output_clean_up_on_signals();

#endif
