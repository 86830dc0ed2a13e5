#include "report.h"

#include <stdio.h>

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

std::string log_line(std::chrono::system_clock::time_point when, const std::string& source,
                     size_t bytes, const std::string& result) {
    return iso_time(when) + "\t" + source + "\t" + std::to_string(bytes) + "\t" + result + "\n";
}

// A rate in decimal units, kB/s up to a megabyte a second, MB/s from there: ten characters.
static std::string rate_text(double bytes_per_second) {
    char text[32];
    if (bytes_per_second >= 1e6)
        snprintf(text, sizeof text, "%5.1f MB/s", bytes_per_second / 1e6);
    else
        snprintf(text, sizeof text, "%5.1f kB/s", bytes_per_second / 1e3);
    return text;
}

// The time the rest takes at this rate: eleven characters, "--" before there is a rate.
static std::string time_left(double bytes_left, double bytes_per_second) {
    char text[32];
    double seconds = bytes_left > 0 ? bytes_left / bytes_per_second : 0;
    if (bytes_left > 0 && !(bytes_per_second > 0))
        snprintf(text, sizeof text, "  -- s left");
    else if (seconds < 10)
        snprintf(text, sizeof text, "%4.1f s left", seconds);
    else
        snprintf(text, sizeof text, "%4.0f s left", seconds < 9999 ? seconds : 9999);
    return text;
}

std::string progress_line(const std::string& name, size_t sent, size_t total, double seconds) {
    // Short enough for an 80-column terminal, so that redrawing in place never wraps.
    const size_t name_width = 18, bar_width = 20;
    std::string shown =
        name.size() <= name_width ? name : "..." + name.substr(name.size() - (name_width - 3));
    shown.resize(name_width, ' ');
    size_t filled = total ? sent * bar_width / total : bar_width;
    std::string bar = std::string(filled, '#') + std::string(bar_width - filled, '.');
    double rate = seconds > 0 ? sent / seconds : 0.0;
    char text[128];
    snprintf(text, sizeof text, "%s %7llu/%llu [%s] %s %s", shown.c_str(),
             static_cast<unsigned long long>(sent), static_cast<unsigned long long>(total),
             bar.c_str(), rate_text(rate).c_str(),
             time_left(double(total) - double(sent), rate).c_str());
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
