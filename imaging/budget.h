// One memory budget for every picture: what reading and decoding one picture may take in all (the
// file where it is held whole, the decoders' own buffers, the canvas a layout needs), worked out
// from its header before any of it is taken. quorl-frame and quorl-show read it the same way.
#ifndef QUORL_IMAGING_BUDGET_H
#define QUORL_IMAGING_BUDGET_H

#include <stdint.h>

#include <functional>
#include <string>

constexpr uint64_t budget_default = uint64_t{256} << 20;
// Below a mebibyte no decoder starts; past a tebibyte a number is more likely a typing slip.
constexpr uint64_t budget_least = uint64_t{1} << 20, budget_most = uint64_t{1} << 40;
// A size for --max-memory: a number of bytes, or of K, M, G or T (powers of 1024, any case,
// "iB" or "B" after them allowed: 512M, 2GiB, 1536k), from budget_least to budget_most.
bool parse_budget(const std::string& text, uint64_t* bytes);
// A size as a person reads it, in the largest unit that holds it whole ("256 MiB", "1536 KiB"),
// and as the option takes it ("256M", "1536K").
std::string budget_text(uint64_t bytes);
std::string budget_option_text(uint64_t bytes);
// The one line that refuses a --max-memory value, without the program's name.
std::string budget_refusal(const std::string& text);
// Runs `step`; an allocation that fails in it ends it as an error ("not enough memory to " and
// `doing`) rather than as an exception out of the core.
bool memory_guard(const std::function<bool()>& step, const char* doing, std::string* error);

#endif
