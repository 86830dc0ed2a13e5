// Listening, the token and the browser rules.
#include "trust.h"

#include <algorithm>
#include <ctype.h>

#ifndef _WIN32
#include <arpa/inet.h>
#else
#include <winsock2.h>
#include <ws2tcpip.h>
#endif

static std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

bool parse_listen(const std::string& text, listen_address* out, std::string* why) {
    *why = "--listen: cannot read \"" + text +
           "\" (ADDR:PORT, e.g. 127.0.0.1:8341, [::1]:8341, localhost:8341 or :8341)";
    size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon + 1 == text.size() || text.size() - colon > 6)
        return false;
    std::string host = text.substr(0, colon), port = text.substr(colon + 1);
    unsigned long n = 0;
    for (char c : port) {
        if (!isdigit(static_cast<unsigned char>(c))) return false;
        n = n * 10 + static_cast<unsigned long>(c - '0');
    }
    if (n > 65535) return false;
    // Without an address, the safe default rather than every address.
    if (host.empty() || lower(host) == "localhost") host = "127.0.0.1";
    bool ipv6 = host.size() > 2 && host.front() == '[' && host.back() == ']';
    if (ipv6) host = host.substr(1, host.size() - 2);
    unsigned char bytes[16];
    if (inet_pton(ipv6 ? AF_INET6 : AF_INET, host.c_str(), bytes) != 1) return false;
    *out = listen_address{host, static_cast<uint16_t>(n), ipv6};
    return true;
}

bool is_loopback(const listen_address& address) {
    unsigned char bytes[16] = {};
    if (address.ipv6) {
        static const unsigned char one[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        return inet_pton(AF_INET6, address.host.c_str(), bytes) == 1 &&
               std::string(reinterpret_cast<char*>(bytes), 16) ==
                   std::string(reinterpret_cast<const char*>(one), 16);
    }
    return inet_pton(AF_INET, address.host.c_str(), bytes) == 1 && bytes[0] == 127;
}

bool is_wildcard(const listen_address& address) {
    unsigned char bytes[16] = {};
    if (inet_pton(address.ipv6 ? AF_INET6 : AF_INET, address.host.c_str(), bytes) != 1)
        return false;
    for (size_t i = 0; i < (address.ipv6 ? 16u : 4u); ++i)
        if (bytes[i]) return false;
    return true;
}

std::vector<std::string> reachable_hosts(const listen_address& address) {
    auto url_host = [](const std::string& host) {
        return host.find(':') != std::string::npos ? "[" + host + "]" : host;
    };
    if (!is_wildcard(address)) return {url_host(address.host)};
    std::vector<std::string> hosts, loopback;
    // A wildcard of IPv6 takes IPv4 too, where the system maps it (Linux's default).
    std::vector<std::string> found = machine_addresses(false);
    if (address.ipv6) {
        std::vector<std::string> six = machine_addresses(true);
        found.insert(found.end(), six.begin(), six.end());
    }
    for (const std::string& host : found) {
        listen_address a{host, 0, host.find(':') != std::string::npos};
        (is_loopback(a) ? loopback : hosts).push_back(url_host(host));
    }
    hosts.insert(hosts.end(), loopback.begin(), loopback.end());
    if (hosts.empty()) hosts.push_back(address.ipv6 ? "[::1]" : "127.0.0.1");
    return hosts;
}

bool read_token_file(const std::string& path, std::string* token, std::string* why) {
    // One byte past the longest line tells a line that is too long from one that fits.
    static const size_t longest = 4095;
    std::string text;
    if (!token_file_read(path, longest + 1, &text, why)) {
        *why = "--token: " + *why;
        return false;
    }
    size_t end = text.find_first_of("\r\n");
    if (end == std::string::npos && text.size() > longest) {
        *why =
            "--token: the first line of " + path + " is over " + std::to_string(longest) + " bytes";
        return false;
    }
    text = text.substr(0, end);
    if (text.empty()) {
        *why = "--token: " + path + " holds no token on its first line";
        return false;
    }
    // A header cannot carry them, so no request could ever match.
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            *why = "--token: the token in " + path + " holds a control character";
            return false;
        }
    *token = text;
    return true;
}

bool bearer_matches(const char* header, const std::string& token) {
    static const std::string scheme = "Bearer ";
    std::string given = header ? header : "";
    if (given.compare(0, scheme.size(), scheme) != 0 || token.empty()) return false;
    given.erase(0, scheme.size());
    // Every byte of the longer one is looked at, whatever matched before.
    size_t n = std::max(given.size(), token.size());
    unsigned char differ = given.size() != token.size();
    for (size_t i = 0; i < n; ++i) {
        unsigned char a = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
        unsigned char b = i < token.size() ? static_cast<unsigned char>(token[i]) : 0;
        differ |= static_cast<unsigned char>(a ^ b);
    }
    return differ == 0;
}

bool host_allowed(const char* header, const listen_address& address,
                  const std::vector<std::string>& allowed) {
    if (!header || !*header) return false;
    std::string host = lower(header), port;
    size_t colon = host.rfind(':');
    size_t bracket = host.rfind(']');
    if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
        port = host.substr(colon + 1);
        host.erase(colon);
    }
    if (!port.empty() && port != std::to_string(address.port)) return false;
    bool bracketed = host.size() > 2 && host.front() == '[' && host.back() == ']';
    if (bracketed) host = host.substr(1, host.size() - 2);
    unsigned char bytes[16];
    if (inet_pton(bracketed ? AF_INET6 : AF_INET, host.c_str(), bytes) == 1) return true;
    if (bracketed) return false;
    if (host == "localhost") return true;
    for (const std::string& name : allowed)
        if (host == lower(name)) return true;
    return false;
}

bool origin_allowed(const char* origin, const char* host) {
    if (!origin) return true;
    return host && lower(origin) == "http://" + lower(host);
}
