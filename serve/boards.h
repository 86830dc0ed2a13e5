// The boards the server owns: one worker a board, which alone drives it, one transfer at a
// time with only the newest frame waiting; and a finder that opens again a board that was lost
// (the same device, by its name) and adopts boards plugged in later. It lists the boards when
// the bridge says a device came or went (quorl_wait_for_change), and while a board is missing,
// or where the bridge cannot tell, every 1 s to 10 s, the pause doubling until a board is lost
// or found; at idle with every board there it leaves the bridge alone.
#ifndef QUORL_SERVE_BOARDS_H
#define QUORL_SERVE_BOARDS_H

#include "events.h"
#include "json.h"

#include <quorl.h>

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using frame_ptr = std::shared_ptr<const std::vector<uint8_t>>;
using log_fn = std::function<void(const std::string& line)>;

struct serve_board {
    unsigned slot = 0;
    std::string name;     // the device's name; "" until it first opened
    int first_index = -1; // the index asked for (--board) until it first opens
    unsigned device = 0;  // its bridge index while open
    quorl_board* handle = nullptr;
    bool open = false, was_open = false;
    int attribute = QUORL_ATTR_NO_CHANGE;
    bool attribute_due = false;
    frame_ptr waiting;        // the newest frame not yet started
    frame_ptr held;           // the last frame the board was sent whole or in part
    bool board_knows = false; // the board holds `held` (a prefix update may build on it)
    bool resend = false;      // back after a loss: the attribute, then the last frame
    uint64_t frames_sent = 0, bytes_sent = 0;
    std::string last_error;
    bool in_flight = false;
    size_t flight_sent = 0, flight_total = 0;
    std::condition_variable wake;
    std::thread worker;
};

struct board_set {
    std::mutex lock; // guards every board's fields and the list
    std::vector<std::unique_ptr<serve_board>> boards;
    std::atomic<bool> stopping{false};
    bool partial = false;
    bool fixed = false; // boards named on the command line: no others adopted
    event_hub* events = nullptr;
    log_fn log;
    bool board_lost = false; // a worker lost a board: the finder's pause starts again from 1 s
    std::condition_variable finder_wake;
    std::thread finder;
};

// Opens the boards (`wanted`, or every one there is when empty) and starts the workers and the
// finder. A board asked for that does not open is looked for until it does. False, saying why,
// when the bridge library cannot be loaded.
bool boards_start(board_set* set, const std::vector<unsigned>& wanted, bool partial,
                  event_hub* events, log_fn log, std::string* why);
// Transfers stop after their block, boards close, threads end.
void boards_stop(board_set* set);

enum board_result { board_queued, board_unknown, board_bad_attribute };
// The frame becomes the one waiting (a frame waiting before it is dropped: *replaced says so).
board_result boards_send(board_set* set, unsigned slot, frame_ptr frame, bool* replaced);
board_result boards_set_attribute(board_set* set, unsigned slot, const std::string& name);
// Every board, as GET /api/boards lists them; boards_json as its text.
json_out boards_state(board_set* set);
std::string boards_json(board_set* set);
// What board `slot` shows, as a PNG: the last frame sent under its attribute.
enum screen_result { screen_drawn, screen_no_board, screen_no_frame, screen_no_memory };
screen_result boards_screen(board_set* set, unsigned slot, std::vector<uint8_t>* png);

#endif
