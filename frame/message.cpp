// Message lines kept readable: control characters written out.
#include "message.h"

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
