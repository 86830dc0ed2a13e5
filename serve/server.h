// quorl-serve's service: the boards, their events and the HTTP server in front of them, with
// its limits. Nothing here prints: lines for the log go to the `log` function given.
#ifndef QUORL_SERVE_SERVER_H
#define QUORL_SERVE_SERVER_H

#include "boards.h"
#include "events.h"
#include "trust.h"

#include <stdint.h>

#include <atomic>
#include <string>
#include <vector>

struct serve_settings {
    listen_address listen{"127.0.0.1", 8341, false};
    std::string token; // "" for none (loopback only)
    std::vector<std::string> allowed_hosts;
    std::vector<unsigned> boards; // device indexes to own; empty: every board there is
    bool partial = false;
    uint64_t max_body = uint64_t{64} << 20;
    uint64_t bodies_budget = uint64_t{160} << 20; // every body being received, together
    unsigned timeout_seconds = 10;                // a connection that sends nothing for this long
    unsigned request_seconds = 120;               // a request body that takes longer
    unsigned max_connections = 64;
    unsigned max_event_readers = 32;
    unsigned max_headers = 100;
    size_t header_memory = 32 * 1024; // the request line and headers, together
};

struct serve_service {
    serve_settings settings;
    event_hub events;
    board_set boards;
    log_fn log;
    struct MHD_Daemon* daemon = nullptr;
    uint16_t port = 0; // the port it listens on
    std::atomic<uint64_t> body_bytes{0};
};

// Opens the boards and starts listening; false, saying why, when it cannot (the library, the
// address, a missing token off loopback).
bool serve_start(serve_service* service, const serve_settings& settings, log_fn log,
                 std::string* why);
// Ends the event streams, stops listening, then stops the transfers after their block and
// closes the boards.
void serve_stop(serve_service* service);

#endif
