// Message lines kept readable: control characters written out.
#include "message.h"

#include <stdio.h>
#include <time.h>

std::string message_readable(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c != 0x7F) {
            out += ch;
            continue;
        }
        static const char named[] = {'0', 0, 0, 0, 0, 0, 0, 'a', 'b', 't', 'n', 'v', 'f', 'r'};
        if (c < sizeof named && named[c]) {
            out += '\\';
            out += named[c];
        } else {
            static const char digits[] = "0123456789abcdef";
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

std::string command_line_refusal(const std::string& program, const std::string& what) {
    std::string text = what;
    for (char& ch : text)
        if (ch == '\n') ch = ' ';
    return text + " (see " + program + " --help)";
}

std::string iso_time(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    auto since = duration_cast<milliseconds>(when.time_since_epoch()).count();
    time_t seconds = static_cast<time_t>(since / 1000);
    tm parts;
#ifdef _WIN32
    gmtime_s(&parts, &seconds);
#else
    gmtime_r(&seconds, &parts);
#endif
    char text[64];
    snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
             parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
             static_cast<int>(since % 1000));
    return text;
}
