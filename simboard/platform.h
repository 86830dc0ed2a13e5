// The few file operations the simulated board needs, one definition per platform
// (platform_posix.cpp, platform_win32.cpp). Each gives false and a short reason in *why
// when it fails; none prints.
#ifndef QUORL_SIM_PLATFORM_H
#define QUORL_SIM_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#ifdef _WIN32
typedef void* sim_file; // HANDLE
#else
typedef int sim_file;
#endif
extern const sim_file sim_no_file;

// Opens `path` for reading and writing, creating it when missing (*created says so). Never
// through a symbolic link, and only a regular file.
bool sim_file_open(const std::string& path, sim_file* file, bool* created, std::string* why);
// Creates `path` only when nothing has that name, a link included (*exists says so).
bool sim_file_create_new(const std::string& path, sim_file* file, bool* exists, std::string* why);
void sim_file_close(sim_file file);

// Takes the file's exclusive lock without waiting; held until the file is closed. *busy says
// that another open file holds it.
bool sim_file_lock(sim_file file, bool* busy, std::string* why);

bool sim_file_size(sim_file file, uint64_t* size, std::string* why);
// Makes the file exactly `size` bytes with all of its storage allocated, so that later writes
// through a mapping cannot meet a full disk.
bool sim_file_reserve(sim_file file, uint64_t size, std::string* why);
bool sim_file_truncate(sim_file file, uint64_t size, std::string* why);
// Reads up to `size` bytes from the start; *got says how many came.
bool sim_file_read_start(sim_file file, void* data, size_t size, size_t* got, std::string* why);
// Writes all of `data` at byte `offset` of the file, in place; a file that another program
// cut short grows again to hold it.
bool sim_file_write_at(sim_file file, uint64_t offset, const void* data, size_t size,
                       std::string* why);

// Renames `from` over `to`, replacing a file or link of that name (never a link's target).
bool sim_file_rename(const std::string& from, const std::string& to, std::string* why);
void sim_file_remove(const std::string& path);

// The user's home folder from the system's account records, or "".
std::string sim_account_home();

// A watch on folders for entries made, removed or renamed in them (inotify on Linux); where the
// system cannot tell, or a folder is missing, the wait only lets the time pass.
typedef int sim_watch;
sim_watch sim_watch_start(const std::vector<std::string>& folders);
// Sleeps up to `ms`, less when an entry of a watched folder changed.
void sim_watch_wait(sim_watch watch, unsigned ms);
void sim_watch_end(sim_watch watch);

#endif
