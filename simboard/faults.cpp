#include "sim.h"

#include <stdlib.h>
#include <string.h>

#include <sstream>

static std::string fault_list() {
    const char* text = getenv("QUORL_SIM_FAIL");
    return text ? text : "";
}

bool sim_fault(const char* what) {
    std::istringstream list(fault_list());
    for (std::string item; std::getline(list, item, ',');)
        if (item == what) return true;
    return false;
}

sim_write_fault sim_fault_write(const char* entry, unsigned call, uint32_t* count) {
    std::istringstream list(fault_list());
    std::string prefix = std::string(entry) + "@";
    for (std::string item; std::getline(list, item, ',');) {
        if (item.compare(0, prefix.size(), prefix) != 0) continue;
        char* end = nullptr;
        unsigned long n = strtoul(item.c_str() + prefix.size(), &end, 10);
        if (n != call) continue;
        if (*end == '\0') return write_fails;
        if (*end == '=') {
            *count = static_cast<uint32_t>(strtoul(end + 1, nullptr, 10));
            return write_counts;
        }
    }
    return write_normal;
}
