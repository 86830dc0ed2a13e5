#include "report.h"

#include <stdio.h>
#include <time.h>

std::string printable(const std::string& text) {
    std::string shown;
    for (char c : text) {
        if (c == '\0')
            shown += "\\0";
        else
            shown += c;
    }
    return shown;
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

std::string log_line(std::chrono::system_clock::time_point when, const std::string& source,
                     size_t bytes, const std::string& result) {
    return iso_time(when) + "\t" + source + "\t" + std::to_string(bytes) + "\t" + result + "\n";
}

std::string progress_line(const std::string& name, size_t sent, size_t total, double seconds) {
    // Short enough for an 80-column terminal, so that redrawing in place never wraps.
    const size_t name_width = 24, bar_width = 20;
    std::string shown = name.size() <= name_width ? name : "..." + name.substr(name.size() - 21);
    shown.resize(name_width, ' ');
    size_t filled = total ? sent * bar_width / total : bar_width;
    std::string bar = std::string(filled, '#') + std::string(bar_width - filled, '.');
    char text[128];
    snprintf(text, sizeof text, "%s %7llu/%llu [%s] %8.0f bytes/s", shown.c_str(),
             static_cast<unsigned long long>(sent), static_cast<unsigned long long>(total),
             bar.c_str(), seconds > 0 ? sent / seconds : 0.0);
    return text;
}

std::string summary_line(const show_totals& totals) {
    char text[200];
    snprintf(text, sizeof text,
             "quorl-show: %lu frame%s sent, %lu skipped as unchanged, %llu bytes of %llu in "
             "whole frames, %.2f s, %.2f frames/s",
             totals.sent, totals.sent == 1 ? "" : "s", totals.skipped,
             static_cast<unsigned long long>(totals.bytes),
             static_cast<unsigned long long>(totals.whole), totals.seconds,
             totals.seconds > 0 ? totals.sent / totals.seconds : 0.0);
    return text;
}
