#include "findings.h"

#include <math.h>

#include <nlohmann/json.hpp>

const char* verdict_name(verdict v) {
    switch (v) {
    case verdict_ok:
        return "ok";
    case verdict_warn:
        return "warn";
    case verdict_fail:
        return "fail";
    case verdict_skip:
        break;
    }
    return "skip";
}

std::string json_string(const std::string& text) {
    return nlohmann::ordered_json(text).dump(-1, ' ', false,
                                             nlohmann::ordered_json::error_handler_t::replace);
}

std::string hex_byte(unsigned value) {
    char text[8];
    snprintf(text, sizeof text, "0x%02x", value & 0xFF);
    return text;
}

std::string hex_word(unsigned value, int digits) {
    char text[16];
    snprintf(text, sizeof text, "%0*x", digits, value);
    return text;
}

std::string bytes_text(const std::vector<uint8_t>& data, size_t most) {
    std::string text;
    char byte[4];
    for (size_t i = 0; i < data.size() && i < most; ++i) {
        snprintf(byte, sizeof byte, "%s%02X", i ? " " : "", data[i]);
        text += byte;
    }
    return data.size() > most ? text + " ..." : text;
}

std::string plural(uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

fact fact_text(const std::string& name, const std::string& value) {
    return {name, json_string(value)};
}

fact fact_number(const std::string& name, double value) {
    char text[40];
    // Whole numbers as integers; JSON has no NaN or infinity.
    if (!isfinite(value))
        snprintf(text, sizeof text, "null");
    else if (value == floor(value) && fabs(value) < 1e15)
        snprintf(text, sizeof text, "%.0f", value);
    else
        snprintf(text, sizeof text, "%.3f", value);
    return {name, text};
}

fact fact_flag(const std::string& name, bool value) { return {name, value ? "true" : "false"}; }

// Wide enough for every label, so that the details line up.
static const char* label(verdict v) {
    switch (v) {
    case verdict_ok:
        return "ok  ";
    case verdict_warn:
        return "warn";
    case verdict_fail:
        return "FAIL";
    case verdict_skip:
        break;
    }
    return "skip";
}

void report_add(report* r, check c) {
    if (!r->json) {
        fprintf(r->out, "%s  %s: %s\n", label(c.result), c.step.c_str(), c.detail.c_str());
        if (!c.advice.empty()) fprintf(r->out, "      %s\n", c.advice.c_str());
        // Each line as it comes: a step may take a while, or hang.
        fflush(r->out);
    }
    r->checks.push_back(std::move(c));
}

static std::string facts_object(const std::vector<fact>& facts) {
    std::string out = "{";
    for (size_t i = 0; i < facts.size(); ++i)
        out += (i ? "," : "") + json_string(facts[i].name) + ":" + facts[i].json;
    return out + "}";
}

int report_finish(report* r) {
    std::vector<std::string> failed;
    for (const check& c : r->checks)
        if (c.result == verdict_fail) failed.push_back(c.step);
    if (r->json) {
        std::string doc = "{\"program\":\"quorl-probe\"";
        for (const fact& f : r->facts) doc += "," + json_string(f.name) + ":" + f.json;
        doc += ",\"passed\":" + std::string(failed.empty() ? "true" : "false") + ",\"checks\":[";
        for (size_t i = 0; i < r->checks.size(); ++i) {
            const check& c = r->checks[i];
            doc += std::string(i ? "," : "") + "{\"step\":" + json_string(c.step) +
                   ",\"verdict\":\"" + verdict_name(c.result) +
                   "\",\"detail\":" + json_string(c.detail) +
                   ",\"advice\":" + json_string(c.advice) + ",\"facts\":" + facts_object(c.facts) +
                   "}";
        }
        fprintf(r->out, "%s]}\n", doc.c_str());
    } else if (failed.empty()) {
        fprintf(r->out, "quorl-probe: every check passed\n");
    } else {
        std::string names;
        for (const std::string& step : failed) names += (names.empty() ? "" : ", ") + step;
        fprintf(r->out, "quorl-probe: %s check%s failed: %s\n",
                std::to_string(failed.size()).c_str(), failed.size() == 1 ? "" : "s",
                names.c_str());
    }
    fflush(r->out);
    return failed.empty() ? 0 : 1;
}
