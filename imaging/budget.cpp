// The memory budget's size, read and written as text.
#include "budget.h"

#include <new>
#include <stdexcept>

bool parse_budget(const std::string& text, uint64_t* bytes) {
    size_t at = 0;
    uint64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + unsigned(text[at] - '0');
        if (value > budget_most) return false;
    }
    if (at == 0) return false;
    std::string unit = text.substr(at);
    for (char& c : unit)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    static const char letters[] = "KMGT";
    unsigned shift = 0;
    if (!unit.empty() && unit != "B") {
        for (unsigned i = 0; letters[i] && !shift; ++i)
            if (unit[0] == letters[i]) shift = 10 * (i + 1);
        std::string rest = unit.substr(1);
        if (!shift || (!rest.empty() && rest != "B" && rest != "IB")) return false;
    }
    if (value > budget_most >> shift) return false;
    value <<= shift;
    if (value < budget_least) return false;
    *bytes = value;
    return true;
}

// The largest unit (0 bytes, 1 KiB, ... 4 TiB) in which `bytes` is whole, and how many.
static unsigned whole_unit(uint64_t* bytes) {
    unsigned unit = 0;
    while (unit < 4 && *bytes != 0 && *bytes % 1024 == 0) {
        *bytes /= 1024;
        ++unit;
    }
    return unit;
}

std::string budget_text(uint64_t bytes) {
    static const char* const units[] = {" bytes", " KiB", " MiB", " GiB", " TiB"};
    unsigned unit = whole_unit(&bytes);
    return std::to_string(bytes) + units[unit];
}

std::string budget_option_text(uint64_t bytes) {
    static const char* const units[] = {"", "K", "M", "G", "T"};
    unsigned unit = whole_unit(&bytes);
    return std::to_string(bytes) + units[unit];
}

std::string budget_refusal(const std::string& text) {
    return "--max-memory " + text + ": give a size from " + budget_option_text(budget_least) +
           " to " + budget_option_text(budget_most) +
           ", such as 256M or 2G (K, M, G and T are powers of 1024; a number alone is bytes)";
}

bool memory_guard(const std::function<bool()>& step, const char* doing, std::string* error) {
    try {
        return step();
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
        // A size no vector can hold: as much a lack of memory as a failed allocation.
    }
    *error = std::string("not enough memory to ") + doing;
    return false;
}
