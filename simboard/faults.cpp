// QUORL_SIM_FAIL, read whole at open: a typo must stop the run, never run it fault-free.
#include "sim.h"

#include <stdlib.h>

#include <filesystem>

// A decimal number of 1 to 10 digits that fits in 32 bits, and nothing else.
static bool number(const std::string& text, uint32_t* value) {
    if (text.empty() || text.size() > 10) return false;
    uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    if (n > UINT32_MAX) return false;
    *value = static_cast<uint32_t>(n);
    return true;
}

static bool read_item(std::string item, unsigned boards, sim_fault* fault, std::string* why) {
    size_t colon = item.find(':');
    if (colon != std::string::npos) {
        uint32_t board = 0;
        if (!number(item.substr(0, colon), &board)) return false;
        if (board >= boards) {
            *why = "there is no board " + std::to_string(board) + ": the boards are 0 to " +
                   std::to_string(boards - 1) + " (QUORL_SIM_BOARDS)";
            return false;
        }
        fault->board = static_cast<int>(board);
        item.erase(0, colon + 1);
    }
    if (item == "open" || item == "name" || item == "unplugged") {
        fault->kind = item == "open"   ? sim_fault::open
                      : item == "name" ? sim_fault::name
                                       : sim_fault::unplugged;
        return true;
    }
    if (item.compare(0, 7, "write0@") != 0 && item.compare(0, 7, "write1@") != 0) return false;
    fault->kind = item[5] == '0' ? sim_fault::write0 : sim_fault::write1;
    size_t equals = item.find('=');
    if (!number(item.substr(7, equals - 7), &fault->call) || fault->call == 0) return false;
    fault->counts = equals != std::string::npos;
    return !fault->counts || number(item.substr(equals + 1), &fault->count);
}

bool sim_read_faults(unsigned boards, std::vector<sim_fault>* faults, std::string* why) {
    faults->clear();
    const char* value = getenv("QUORL_SIM_FAIL");
    std::string text = value ? value : "";
    if (text.empty()) return true;
    for (size_t start = 0;;) {
        size_t end = text.find(',', start);
        std::string item = text.substr(start, end - start);
        sim_fault fault{};
        fault.board = -1;
        std::string reason =
            "open, name, unplugged, write0@N, write1@N or writeA@N=K, N from 1, each "
            "may be led by a board index and a colon";
        if (!read_item(item, boards, &fault, &reason)) {
            *why = "QUORL_SIM_FAIL: cannot read \"" + item + "\" (" + reason + ")";
            return false;
        }
        faults->push_back(fault);
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

static bool applies(const sim_fault& fault, unsigned board, sim_fault::kind_t kind) {
    return fault.kind == kind && (fault.board < 0 || static_cast<unsigned>(fault.board) == board);
}

bool sim_has_fault(const std::vector<sim_fault>& faults, unsigned board, sim_fault::kind_t kind) {
    for (const sim_fault& fault : faults)
        if (applies(fault, board, kind)) return true;
    return false;
}

sim_write_fault sim_fault_write(const std::vector<sim_fault>& faults, unsigned board,
                                sim_fault::kind_t kind, uint32_t call, uint32_t* count) {
    for (const sim_fault& fault : faults) {
        if (!applies(fault, board, kind) || fault.call != call) continue;
        if (!fault.counts) return write_fails;
        *count = fault.count;
        return write_counts;
    }
    return write_normal;
}

bool sim_unplugged(const std::vector<sim_fault>& faults, unsigned board, const std::string& dir) {
    std::error_code error;
    return sim_has_fault(faults, board, sim_fault::unplugged) &&
           std::filesystem::exists(sim_path(dir, "unplugged"), error);
}
