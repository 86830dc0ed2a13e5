// Who may talk to the server: the address it listens on, the token, and the Host and Origin
// rules that keep a web page elsewhere from reaching it through a browser.
#ifndef QUORL_SERVE_TRUST_H
#define QUORL_SERVE_TRUST_H

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

struct listen_address {
    std::string host; // as written, without brackets: "127.0.0.1", "::1"
    uint16_t port = 0;
    bool ipv6 = false;
};
// "ADDR:PORT", ADDR an IPv4 address or a bracketed IPv6 one, PORT 0 to 65535 (0: any free one).
bool parse_listen(const std::string& text, listen_address* out, std::string* why);
// 127.0.0.0/8 and ::1.
bool is_loopback(const listen_address& address);

// The token in `path`: its first line, which must not be empty; refused when the file is not a
// regular file or when others than its owner may read or write it (POSIX).
bool read_token_file(const std::string& path, std::string* token, std::string* why);
// Whether the open token file is a regular file only its owner may read or write; why not
// when it is not (the platform's part: trust_posix.cpp, trust_win32.cpp).
bool token_file_private(FILE* file, const std::string& path, std::string* why);
// Whether an Authorization header carries "Bearer <token>", in time that does not depend on
// where they differ.
bool bearer_matches(const char* header, const std::string& token);

// Whether a Host header names the server: its listening address, localhost, or one of
// `allowed`, case aside, with no port or the listening port.
bool host_allowed(const char* host, const listen_address& address,
                  const std::vector<std::string>& allowed);
// Whether an Origin header is the server's own: http:// and the request's Host. No Origin
// (a program, not a page) is fine.
bool origin_allowed(const char* origin, const char* host);

#endif
