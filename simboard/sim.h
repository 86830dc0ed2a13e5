// The simulated board's inner parts: what it keeps, where, and how tests steer it.
#ifndef QUORL_SIM_H
#define QUORL_SIM_H

#include <stdint.h>

#include <string>
#include <vector>

// What a real board keeps: frame memory, the control register, and the frame write
// address that a write with the address-clear bit (bit 1) restarts.
struct sim_board {
    std::vector<uint8_t> frame;
    uint8_t control = 0;
    uint32_t address = 0;
};

// The state folder: $QUORL_SIM_DIR, else a per-user state folder.
std::string sim_dir();
// The picture the board shows, inside the state folder.
std::string sim_picture_path();
// Reads the kept state; a board never used before is black, register 0.
sim_board sim_load();
// Keeps the state and writes the picture; each file is replaced whole or not at all.
bool sim_save(const sim_board& board);

// Appends one line to $QUORL_SIM_TRACE, when it is set.
void sim_trace(const char* format, ...)
#ifdef __GNUC__
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Faults asked for in $QUORL_SIM_FAIL, a comma-separated list:
//   open        the device does not open
//   name        the device has no name (NULL)
//   write0@N    the N-th write at address 0 (from 1) fails and moves nothing; likewise write1@N
//   write0@N=K  that write reports K bytes moved and success; it moves at most what it was given
bool sim_fault(const char* what);
enum sim_write_fault { write_normal, write_fails, write_counts };
sim_write_fault sim_fault_write(const char* entry, unsigned call, uint32_t* count);

#endif
