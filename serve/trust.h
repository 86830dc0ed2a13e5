// Who may talk to the server: the address it listens on, the token, and the Host and Origin
// rules that keep a web page elsewhere from reaching it through a browser.
#ifndef QUORL_SERVE_TRUST_H
#define QUORL_SERVE_TRUST_H

#include <stdint.h>
#include <string>
#include <vector>

struct listen_address {
    std::string host; // as written, without brackets: "127.0.0.1", "::1"
    uint16_t port = 0;
    bool ipv6 = false;
};
// "ADDR:PORT", ADDR an IPv4 address, a bracketed IPv6 one, `localhost` (127.0.0.1) or nothing
// (":PORT", the default 127.0.0.1), PORT 0 to 65535 (0: any free one). No name is looked up.
bool parse_listen(const std::string& text, listen_address* out, std::string* why);
// 127.0.0.0/8 and ::1.
bool is_loopback(const listen_address& address);
// 0.0.0.0 and ::, every address of the machine.
bool is_wildcard(const listen_address& address);
// Hosts a person can open the server at, as a URL writes them ("127.0.0.1", "[fe80::1]"): the
// address itself, or for a wildcard the machine's own addresses (loopback last).
std::vector<std::string> reachable_hosts(const listen_address& address);
// The machine's addresses of that family, as text (the platform's part).
std::vector<std::string> machine_addresses(bool ipv6);

// The token in `path`: its first line, 1 to 4095 bytes. Refused, saying why, unless the file is
// a regular file of the user running the server that no one else may read or write; it is
// opened without blocking, so a FIFO or a device cannot hang the start.
bool read_token_file(const std::string& path, std::string* token, std::string* why);
// Up to `most` bytes of the token file, after checking it is private as above; why not when it
// is not (the platform's part: trust_posix.cpp, trust_win32.cpp).
bool token_file_read(const std::string& path, size_t most, std::string* text, std::string* why);
// Whether an Authorization header carries "Bearer <token>", in time that does not depend on
// where they differ.
bool bearer_matches(const char* header, const std::string& token);

// Whether a Host header names the server: an IP address (a page elsewhere reaches an address
// only by a name it controls, so a literal cannot be rebound), localhost, or one of `allowed`,
// case aside, with no port or the listening port.
bool host_allowed(const char* host, const listen_address& address,
                  const std::vector<std::string>& allowed);
// Whether an Origin header is the server's own: http:// and the request's Host. No Origin
// (a program, not a page) is fine.
bool origin_allowed(const char* origin, const char* host);

#endif
