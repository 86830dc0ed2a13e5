// The simulated board's inner parts: its settings, what each board keeps and where, and the
// picture it shows. Errors come back as a reason; the entries say them on standard error.
#ifndef QUORL_SIM_H
#define QUORL_SIM_H

#include "ch341.h"
#include "platform.h"

#include <stdint.h>

#include <string>
#include <vector>

// Board indexes run as in the vendor's library.
constexpr unsigned sim_max_boards = CH341_MAX_DEVICES;

// How many boards QUORL_SIM_BOARDS asks for (1 when unset); false and why for a value it
// cannot read.
bool sim_board_count(unsigned* count, std::string* why);
// The pause QUORL_SIM_DELAY_US asks for before every frame write, in microseconds (0 when
// unset, at most 10 s); false and why for a value it cannot read.
bool sim_write_delay(uint32_t* microseconds, std::string* why);
// The state folder of the first board: $QUORL_SIM_DIR, else a per-user state folder; false
// and why when there is none to be had. Board k >= 1 keeps its state in <folder>/<k>.
bool sim_state_root(std::string* dir, std::string* why);
std::string sim_board_dir(const std::string& root, unsigned index);
std::string sim_path(const std::string& dir, const char* name);

// Faults asked for in $QUORL_SIM_FAIL, a comma-separated list of items, each for every board
// or, led by "K:", for board K alone:
//   open        the device does not open
//   name        the device has no name (NULL)
//   write0@N    the N-th write at address 0 since open (from 1) fails and moves nothing;
//               likewise write1@N
//   write0@N=K  that write reports K bytes moved and success; it moves at most what it was given
//   unplugged   the board is away while its state folder holds a file named "unplugged": it
//               does not open, and its writes fail and move nothing
struct sim_fault {
    enum kind_t { open, name, write0, write1, unplugged } kind;
    int board = -1; // -1: every board
    uint32_t call = 0;
    bool counts = false;
    uint32_t count = 0;
};
bool sim_read_faults(unsigned boards, std::vector<sim_fault>* faults, std::string* why);
bool sim_has_fault(const std::vector<sim_fault>& faults, unsigned board, sim_fault::kind_t kind);
// Whether the board whose state is in `dir` is unplugged now, as the fault of that name says.
bool sim_unplugged(const std::vector<sim_fault>& faults, unsigned board, const std::string& dir);
enum sim_write_fault { write_normal, write_fails, write_counts };
sim_write_fault sim_fault_write(const std::vector<sim_fault>& faults, unsigned board,
                                sim_fault::kind_t kind, uint32_t call, uint32_t* count);

// What a real board keeps, held open from open to close: frame memory (held here and written
// through to frame.bin at every write, in place, so that another program cutting the file short
// cannot take the memory away),
// the control register and the frame write address (board.txt, written through), and how many
// changes to what it shows have been made and shown (board.txt too), under a lock (board.lock).
struct sim_state {
    std::string dir;
    sim_file lock = sim_no_file, frame_file = sim_no_file, registers = sim_no_file;
    std::vector<uint8_t> frame;
    uint8_t control = 0;
    uint32_t address = 0;
    uint64_t generation = 0, shown = 0;
    size_t registers_bytes = 0;
};
enum sim_open_result { sim_opened, sim_busy, sim_unusable };
// Opens the state in `dir`, making what is missing: a board never used before is black,
// register 0.
sim_open_result sim_state_open(const std::string& dir, sim_state* state, std::string* why);
void sim_state_close(sim_state* state);
// Writes the registers and generations through to board.txt.
bool sim_state_keep(sim_state* state, std::string* why);
// Whether changes were made that screen.png does not show.
bool sim_state_stale(const sim_state& state);
// Whether screen.png is there and shows the state.
bool sim_state_shown(const sim_state& state);

// Renders what the board shows into screen.png, replacing it whole, and keeps it as shown.
bool sim_show(sim_state* state, std::string* why);
// Replaces dir/name with `data` through a temporary file beside it, made exclusively under a
// short random name from `random`; nothing is left behind when it fails.
bool sim_replace_file(const std::string& dir, const char* name, const std::string& data,
                      std::string* why, uint32_t (*random)());
uint32_t sim_random();
// Creates a file of such a name in `dir`, exclusively; *path says which.
bool sim_make_temporary(const std::string& dir, const char* name, uint32_t (*random)(),
                        std::string* path, sim_file* file, std::string* why);
// Removes the temporaries of sim_replace_file that a killed program left in `dir`.
void sim_remove_leftovers(const std::string& dir, const char* name);

// Waits up to `timeout_ms` for a board to come or go: the board count, the faults, the state
// folder, or an "unplugged" file the faults look at. 1 when one did since the last call
// returned (the first call: since it began), else 0 (QuorlBridgeWait's contract, ch341.h).
int sim_wait_for_change(uint32_t timeout_ms);

// Appends one line to $QUORL_SIM_TRACE, when it is set.
void sim_trace(const char* format, ...)
#ifdef __GNUC__
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// One line on standard error, led by "quorl-sim: ".
// A line on standard error for the person at the command line, unless told to keep quiet
// (QuorlBridgeQuiet); the setting it replaces.
int sim_set_quiet(int quiet);
void sim_complain(const char* format, ...)
#ifdef __GNUC__
    __attribute__((format(printf, 1, 2)))
#endif
    ;

#endif
