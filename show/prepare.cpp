#include "prepare.h"

#include "stop.h"

#include <quorl.h>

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
    double seconds = -1;    // an animation's frame: its own time
    bool more = false;      // and another follows
};

// The animation being played, between the jobs that make its frames (one at a time).
struct player {
    std::string source;
    picture_animation played;
    bool open = false;
};

// Frame `sub` of `source`: a still's (sub 0), or an animation's, played on from where the
// player stands, or from its start.
static made_frame make(const std::string& source, unsigned sub, const source_plan& plan,
                       const picture_options& options, player* p) {
    made_frame made;
    try {
        auto frame = std::make_shared<std::vector<uint8_t>>(QUORL_FRAME_BYTES);
        if (!p->open || p->source != source || p->played.next > sub) {
            p->open = false;
            p->source = source;
            if (!source_animation(source, plan, options, &p->played, &made.error)) {
                if (made.error.empty() && sub == 0 &&
                    source_load(source, options, frame.get(), &made.error))
                    made.frame = std::move(frame);
                return made;
            }
            p->open = true;
        }
        double seconds = 0;
        while (p->played.next <= sub) {
            if (!picture_animation_next(&p->played, frame->data(), &seconds, &made.error)) {
                p->open = false;
                if (made.error.empty())
                    made.error = source + ": the animation ended early";
                else
                    made.error = source + ": " + made.error;
                return made;
            }
        }
        made.seconds = seconds;
        made.more = p->played.next < p->played.frames;
        made.frame = std::move(frame);
    } catch (const std::bad_alloc&) {
        p->open = false;
        made.no_memory = true;
    }
    return made;
}

// A frame: the source and which of its frames.
using frame_key = std::pair<std::string, unsigned>;

// What the frames of one run keep between steps.
struct prepared {
    const std::vector<show_step>* steps;
    const source_plans* plans;
    picture_options options;
    std::string sequence;
    std::vector<std::pair<frame_key, made_frame>> kept; // the least recently used first
    made_frame current;                                 // the frame handed out last
    frame_key making, failed; // the frame being made; the last one that failed
    std::string failure;
    bool failed_for_memory = false;
    std::future<made_frame> pending;
    std::shared_ptr<player> playing = std::make_shared<player>();
};

static void start(prepared* p, const frame_key& key) {
    p->making = key;
    auto job = [key, options = p->options, plan = p->plans->at(key.first), playing = p->playing] {
        stop_signals_elsewhere();
        return make(key.first, key.second, plan, options, playing.get());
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
    p->kept.emplace_back(p->making, std::move(made));
    if (p->kept.size() > prepared_frames_kept) p->kept.erase(p->kept.begin());
    return true;
}

// The kept frame of `key`, now the most recently used, or null.
static const made_frame* kept_frame(prepared* p, const frame_key& key) {
    for (size_t k = 0; k < p->kept.size(); ++k) {
        if (p->kept[k].first != key) continue;
        std::pair<frame_key, made_frame> found = std::move(p->kept[k]);
        p->kept.erase(p->kept.begin() + long(k));
        p->kept.push_back(std::move(found));
        return &p->kept.back().second;
    }
    return nullptr;
}

static next_result get(prepared* p, size_t index, unsigned sub, step_frame* frame,
                       std::string* error) {
    const show_step& step = (*p->steps)[index];
    frame_key key(step.source, sub);
    p->current = made_frame{};
    p->current.frame = p->plans->at(step.source).kept;
    for (;;) {
        if (!p->current.frame) {
            if (const made_frame* kept = kept_frame(p, key)) p->current = *kept;
        }
        if (p->current.frame) {
            frame->frame = p->current.frame.get();
            frame->seconds = p->current.seconds;
            frame->more = p->current.more;
            return next_ready;
        }
        if (p->failed == key) {
            *error = p->failed_for_memory ? memory_message(step, p->sequence)
                                          : step_message(step, p->sequence, p->failure);
            return next_failed;
        }
        // What is being made is either this frame or one wanted before it.
        if (!p->pending.valid()) start(p, key);
        if (!collect(p)) return next_stopped;
    }
}

static void ahead(prepared* p, size_t index, unsigned sub) {
    frame_key key((*p->steps)[index].source, sub);
    if (p->pending.valid() || p->plans->at(key.first).kept || p->failed == key ||
        kept_frame(p, key))
        return;
    start(p, key);
}

step_frames prepared_frames(const std::vector<show_step>& steps, const source_plans& plans,
                            const picture_options& options, const std::string& sequence) {
    auto p = std::make_shared<prepared>();
    p->steps = &steps;
    p->plans = &plans;
    p->options = options;
    p->sequence = sequence;
    step_frames frames;
    frames.get = [p](size_t index, unsigned sub, step_frame* frame, std::string* error) {
        return get(p.get(), index, sub, frame, error);
    };
    frames.ahead = [p](size_t index, unsigned sub) { ahead(p.get(), index, sub); };
    return frames;
}
