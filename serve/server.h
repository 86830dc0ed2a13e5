// quorl-serve's service: the boards, their events and the HTTP server in front of them, with
// its limits. Nothing here prints: lines for the log go to the `log` function given.
#ifndef QUORL_SERVE_SERVER_H
#define QUORL_SERVE_SERVER_H

#include "boards.h"
#include "events.h"
#include "trust.h"

#include <stdint.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct serve_settings {
    listen_address listen{"127.0.0.1", 8341, false};
    std::string token; // "" for none (loopback only)
    std::vector<std::string> allowed_hosts;
    std::vector<unsigned> boards; // device indexes to own; empty: every board there is
    bool partial = false;
    int listen_socket = -1; // a socket listening already (socket activation), or -1
    uint64_t max_body = uint64_t{64} << 20;
    uint64_t max_json_body = 4096;                // the bodies of fill, pattern and attribute
    uint64_t bodies_budget = uint64_t{160} << 20; // every body being received, together
    unsigned timeout_seconds = 10;                // a connection that sends nothing for this long
    // The request line and headers, from the connection's start or the last answer.
    unsigned header_seconds = 10;
    unsigned request_seconds = 120;     // a body, and an answer being read, that take longer
    uint64_t min_body_rate = 16 * 1024; // bytes a second a body must average ...
    unsigned body_grace_seconds = 5;    // ... once it has been coming this long
    unsigned max_connections = 64;
    unsigned max_per_client = 8; // connections from one address
    unsigned max_event_readers = 32;
    unsigned max_headers = 100;
    size_t header_memory = 32 * 1024; // the request line and headers, together
    size_t max_path = 8 * 1024;       // the request's target
};

struct serve_connection; // a connection as the watchdog sees it (server.cpp)

struct serve_service {
    serve_settings settings;
    event_hub events;
    board_set boards;
    log_fn log;
    struct MHD_Daemon* daemon = nullptr;
    uint16_t port = 0;                   // the port it listens on
    std::atomic<uint16_t> bound_port{0}; // the same, for the connections' threads
    std::atomic<uint64_t> body_bytes{0}; // the bodies' budget taken, by the buffers' capacity
    // The open connections, for the watchdog that drops those too slow for their deadlines.
    std::mutex watch_lock;
    std::vector<serve_connection*> connections;
    std::condition_variable watch_wake;
    bool watch_stop = false;
    std::thread watchdog;
    // libmicrohttpd's own lines in the current second, and those left out of the log.
    std::mutex log_lock;
    std::chrono::steady_clock::time_point log_second;
    unsigned log_lines = 0, log_dropped = 0;
    std::atomic<uint64_t> dropped{0}; // connections the watchdog has dropped
};

// Opens the boards and starts listening; false, saying why, when it cannot (the library, the
// address, a missing token off loopback).
bool serve_start(serve_service* service, const serve_settings& settings, log_fn log,
                 std::string* why);
// Ends the event streams, stops listening, then stops the transfers after their block and
// closes the boards.
void serve_stop(serve_service* service);

#endif
