// quorl-serve's service run in the test's own process against the simulated board, and a
// plain HTTP client that writes requests byte for byte, hostile ones included.
#ifndef QUORL_TEST_SERVE_TEST_H
#define QUORL_TEST_SERVE_TEST_H

#include "harness.h"
#include "server.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

struct http_reply {
    int status = 0; // 0 when the server closed without an answer
    std::string headers, body;
};

// A connection to 127.0.0.1:port, from the loopback address `from` when given (each is a
// client of its own to the server); -1 when it cannot be made.
int http_connect(uint16_t port, const char* from = nullptr);
// Writes all of `data`; false when the server closed.
bool http_write(int socket, const std::string& data);
// Reads one answer (its body by Content-Length, or to the close); waits at most `seconds`.
http_reply http_read(int socket, double seconds = 20);
// Reads an answer's status line and headers only (an event stream's, say).
http_reply http_read_head(int socket, double seconds = 20);
void http_close(int socket);
// Whether the server closed the connection within `seconds`.
bool http_closed(int socket, double seconds);

// Polls `done` until true or `seconds` pass.
bool wait_until(const std::function<bool()>& done, double seconds = 20);

using header_list = std::vector<std::pair<std::string, std::string>>;

class serve_test : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Starts the service with `settings` (port 0: any free one); the log is kept.
    void start(serve_settings settings = {});
    void stop();

    // One request on a connection of its own, Host and Content-Length added unless given.
    http_reply request(const std::string& method, const std::string& path,
                       const std::string& body = "", header_list headers = {});
    std::string host() const { return "127.0.0.1:" + std::to_string(service->port); }
    // The board's state folder and files (board k >= 1 in board/<k>).
    std::string board_dir(unsigned index = 0) const;
    std::string board_file(const char* name, unsigned index = 0) const;
    // The control register and write address in board.txt.
    unsigned board_register(unsigned index = 0) const;
    // Board `slot`'s object in GET /api/boards, as its text.
    std::string board_json(unsigned slot);
    // Waits until board `slot` has nothing in flight or waiting and has sent `frames` frames.
    bool wait_idle(unsigned slot, unsigned frames, double seconds = 30);

    std::string work;
    header_list always; // headers every request of request() carries
    std::unique_ptr<serve_service> service;
    std::vector<std::string> log;
    std::mutex log_lock;
};

// A frame of no simple period, different for each seed.
std::string test_frame(uint32_t seed);
// A number field of a flat JSON object's text; -1 when it is missing.
long long json_number(const std::string& json, const std::string& name);
bool json_flag(const std::string& json, const std::string& name);

#endif
