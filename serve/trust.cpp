// Listening, the token and the browser rules.
#include "trust.h"

#include <algorithm>
#include <ctype.h>
#include <stdio.h>

#ifndef _WIN32
#include <arpa/inet.h>
#else
#include <winsock2.h>
#include <ws2tcpip.h>
#endif

bool parse_listen(const std::string& text, listen_address* out, std::string* why) {
    *why = "--listen: cannot read \"" + text + "\" (ADDR:PORT, e.g. 127.0.0.1:8341 or [::1]:8341)";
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

bool read_token_file(const std::string& path, std::string* token, std::string* why) {
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) {
        *why = "--token: cannot open " + path;
        return false;
    }
    std::string text;
    // The secret is only as safe as the file that holds it.
    if (!token_file_private(file, path, why)) {
        fclose(file);
        *why = "--token: " + *why;
        return false;
    }
    char buffer[4096];
    size_t n = fread(buffer, 1, sizeof buffer, file);
    fclose(file);
    text.assign(buffer, n);
    text = text.substr(0, text.find_first_of("\r\n"));
    if (text.empty() || n == sizeof buffer) {
        *why = "--token: " + path + " holds no token on its first line (1 to 4095 bytes)";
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

static std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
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
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (host == lower(address.host) || host == "localhost") return true;
    for (const std::string& name : allowed)
        if (host == lower(name)) return true;
    return false;
}

bool origin_allowed(const char* origin, const char* host) {
    if (!origin) return true;
    return host && lower(origin) == "http://" + lower(host);
}
