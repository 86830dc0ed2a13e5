#include "probe_test.h"

#include <sstream>

// A check's line: its verdict in the first six columns, then "step: detail".
static bool check_line(const std::string& line, std::string* verdict, std::string* step) {
    if (line.size() < 7 || line[0] == ' ' || line.compare(0, 12, "quorl-probe:") == 0) return false;
    size_t colon = line.find(": ", 6);
    if (colon == std::string::npos) return false;
    *verdict = line.substr(0, line.find(' '));
    *step = line.substr(6, colon - 6);
    return true;
}

std::vector<std::string> steps_of(const std::string& out) {
    std::vector<std::string> steps;
    std::istringstream in(out);
    for (std::string line, verdict, step; std::getline(in, line);)
        if (check_line(line, &verdict, &step)) steps.push_back(step + " " + verdict);
    return steps;
}

static std::string lines_after(const std::string& out, const std::string& wanted, bool advice) {
    std::istringstream in(out);
    for (std::string line, verdict, step; std::getline(in, line);) {
        if (!check_line(line, &verdict, &step) || step != wanted) continue;
        if (!advice) return line;
        std::string next;
        return std::getline(in, next) && next.compare(0, 6, "      ") == 0 ? next.substr(6) : "";
    }
    return "";
}

std::string line_of(const std::string& out, const std::string& step) {
    return lines_after(out, step, false);
}

std::string advice_of(const std::string& out, const std::string& step) {
    return lines_after(out, step, true);
}
