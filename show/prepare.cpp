#include "prepare.h"

#include "stop.h"

#include <chrono>
#include <future>
#include <memory>
#include <new>
#include <system_error>
#include <utility>

using frame_ptr = std::shared_ptr<const std::vector<uint8_t>>;

// A step's message, with its line when it comes from a sequence file.
static std::string step_message(const show_step& step, const std::string& sequence,
                                const std::string& text) {
    if (!step.line) return text;
    return sequence + ": line " + std::to_string(step.line) + ": " + text;
}

// The message for a step whose source could not be had for want of memory.
static std::string memory_message(const show_step& step, const std::string& sequence) {
    std::string text = "not enough memory for " + step.source;
    if (step.line) text += " (" + sequence + ": line " + std::to_string(step.line) + ")";
    return text;
}

bool sources_check(const std::vector<show_step>& steps, const picture_options& options,
                   const std::string& sequence, unsigned long passes, source_plans* plans,
                   std::string* error, int* status) {
    for (const show_step& step : steps) {
        if (plans->count(step.source)) continue;
        source_plan plan;
        std::string why;
        *status = 1;
        try {
            if (!source_check(step.source, options, passes == 1, &plan, &why)) {
                *error = step_message(step, sequence, why);
                return false;
            }
        } catch (const std::bad_alloc&) {
            *error = memory_message(step, sequence);
            return false;
        }
        if (plan.once && !plan.kept) {
            *error = step_message(step, sequence,
                                  step.source + ": can be read only once (a pipe or a device): "
                                                "not with --loop or --forever");
            *status = 2;
            return false;
        }
        (*plans)[step.source] = std::move(plan);
    }
    return true;
}

struct made_frame {
    frame_ptr frame; // null when it could not be made, and then:
    std::string error;
    bool no_memory = false; // an allocation failed
};

static made_frame make(const std::string& source, const picture_options& options) {
    made_frame made;
    try {
        auto frame = std::make_shared<std::vector<uint8_t>>();
        if (source_load(source, options, frame.get(), &made.error)) made.frame = std::move(frame);
    } catch (const std::bad_alloc&) {
        made.no_memory = true;
    }
    return made;
}

// What the frames of one run keep between steps.
struct prepared {
    const std::vector<show_step>* steps;
    const source_plans* plans;
    picture_options options;
    std::string sequence;
    std::vector<std::pair<std::string, frame_ptr>> kept; // the least recently used first
    frame_ptr current;                                   // the frame handed out last
    std::string making, failed, failure; // the source being made; the last one that failed
    bool failed_for_memory = false;
    std::future<made_frame> pending;
};

static void start(prepared* p, const std::string& source) {
    p->making = source;
    auto job = [source, options = p->options] {
        stop_signals_elsewhere();
        return make(source, options);
    };
    try {
        p->pending = std::async(std::launch::async, job);
    } catch (const std::system_error&) {
        // No thread to be had: it is made when it is waited for.
        p->pending = std::async(std::launch::deferred, job);
    }
}

// Waits for the frame being made and keeps it, or its failure; false when a stop came first.
static bool collect(prepared* p) {
    while (p->pending.wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout)
        if (stop_status()) return false;
    made_frame made = p->pending.get();
    if (!made.frame) {
        p->failed = p->making;
        p->failure = made.error;
        p->failed_for_memory = made.no_memory;
        return true;
    }
    p->kept.emplace_back(p->making, std::move(made.frame));
    if (p->kept.size() > prepared_frames_kept) p->kept.erase(p->kept.begin());
    return true;
}

// The kept frame of `source`, now the most recently used, or null.
static frame_ptr kept_frame(prepared* p, const std::string& source) {
    for (size_t k = 0; k < p->kept.size(); ++k) {
        if (p->kept[k].first != source) continue;
        std::pair<std::string, frame_ptr> found = std::move(p->kept[k]);
        p->kept.erase(p->kept.begin() + long(k));
        p->kept.push_back(std::move(found));
        return p->kept.back().second;
    }
    return nullptr;
}

static next_result get(prepared* p, size_t index, const std::vector<uint8_t>** frame,
                       std::string* error) {
    const show_step& step = (*p->steps)[index];
    p->current = p->plans->at(step.source).kept;
    for (;;) {
        if (!p->current) p->current = kept_frame(p, step.source);
        if (p->current) {
            *frame = p->current.get();
            return next_ready;
        }
        if (p->failed == step.source) {
            *error = p->failed_for_memory ? memory_message(step, p->sequence)
                                          : step_message(step, p->sequence, p->failure);
            return next_failed;
        }
        // What is being made is either this step's frame or one wanted before it.
        if (!p->pending.valid()) start(p, step.source);
        if (!collect(p)) return next_stopped;
    }
}

static void ahead(prepared* p, size_t index) {
    const std::string& source = (*p->steps)[index].source;
    if (p->pending.valid() || p->plans->at(source).kept || p->failed == source ||
        kept_frame(p, source))
        return;
    start(p, source);
}

step_frames prepared_frames(const std::vector<show_step>& steps, const source_plans& plans,
                            const picture_options& options, const std::string& sequence) {
    auto p = std::make_shared<prepared>();
    p->steps = &steps;
    p->plans = &plans;
    p->options = options;
    p->sequence = sequence;
    step_frames frames;
    frames.get = [p](size_t index, const std::vector<uint8_t>** frame, std::string* error) {
        return get(p.get(), index, frame, error);
    };
    frames.ahead = [p](size_t index) { ahead(p.get(), index); };
    return frames;
}
