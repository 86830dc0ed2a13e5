// The feed: a worker a source, each reading at its own pace and merging what it read under one
// lock. A worker waits for its command, so one command's timeout holds up only its own source.
#include "feed.h"

#include "feed_platform.h"
#include "stop.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace {
struct feed_source {
    source reader;    // its worker's alone
    value_set values; // under feed::lock
    uint64_t count = 0;
    double max_age = 0;
    std::thread worker;
};
} // namespace

struct feed {
    double stale_after = 3;
    std::map<std::string, unsigned> history_sizes;
    std::mutex lock;
    std::condition_variable read;     // a reading merged
    std::condition_variable stopping; // asked to stop
    bool stop = false;
    uint64_t readings = 0;
    std::vector<std::unique_ptr<feed_source>> sources;
    std::map<std::string, std::deque<double>> history;
    // Changes not taken yet, one a name: a name that changes again before a take is told once,
    // from its state at the last take to its state now.
    std::map<std::string, value_change> changes;
    feed_stop_line line;
};

double feed_clock() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

static std::chrono::steady_clock::time_point clock_point(double seconds) {
    return std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(seconds)));
}

static void note(feed* f, const std::vector<value_change>& changes) {
    for (const value_change& change : changes) {
        auto [kept, added] = f->changes.emplace(change.name, change);
        if (added) continue;
        kept->second.after = change.after;
        kept->second.reason = change.reason;
    }
}

// Under the lock.
static void merge(feed* f, feed_source* s, const std::vector<value>& read) {
    note(f, values_merge(&s->values, read));
    for (const value& v : read) {
        auto size = f->history_sizes.find(v.name);
        if (size == f->history_sizes.end()) continue;
        std::deque<double>& kept = f->history[v.name];
        // A reading without a figure is a gap in the graph.
        kept.push_back(v.numeric && v.state == value_fresh ? v.number : NAN);
        while (kept.size() > size->second) kept.pop_front();
    }
    ++s->count;
    ++f->readings;
}

static void work(feed* f, feed_source* s) {
    stop_signals_elsewhere(); // a SIGINT reaches the thread that polls for it
    double due = feed_clock();
    std::unique_lock<std::mutex> held(f->lock);
    while (!f->stop) {
        held.unlock();
        std::vector<value> read = source_read(&s->reader, feed_clock());
        held.lock();
        if (f->stop) break; // a command cut short by the stop says nothing of its source
        merge(f, s, read);
        f->read.notify_all();
        // Each at its interval from the last one's start; one that overran starts again now.
        due = std::max(due + s->reader.setup.interval, feed_clock());
        f->stopping.wait_until(held, clock_point(due), [f] { return f->stop; });
    }
}

feed_settings feed_settings_for(const dash_layout& layout) {
    feed_settings settings;
    std::vector<std::string> names = layout_value_names(layout);
    bool system = std::any_of(names.begin(), names.end(), [](const std::string& name) {
        return source_system_group(name.substr(0, name.find('.')));
    });
    for (const dash_source& s : layout.sources)
        if (s.setup.kind != source_system || system) settings.sources.push_back(s.setup);
    for (const dash_widget& widget : layout.widgets) {
        auto* graph = std::get_if<dash_graph>(&widget.fields);
        if (!graph) continue;
        unsigned points = graph->points ? graph->points : static_cast<unsigned>(widget.area.width);
        unsigned& kept = settings.history[graph->value];
        kept = std::max(kept, points);
    }
    return settings;
}

void feed_stop(feed* f) {
    if (!f) return;
    {
        std::lock_guard<std::mutex> held(f->lock);
        f->stop = true;
    }
    f->stopping.notify_all();
    feed_line_raise(&f->line);
    for (auto& s : f->sources)
        if (s->worker.joinable()) s->worker.join();
    feed_line_close(&f->line);
    delete f;
}

feed* feed_start(const feed_settings& settings, std::string* error) {
    std::unique_ptr<feed> made(new feed);
    made->stale_after = settings.stale_after;
    made->history_sizes = settings.history;
    for (const source_setup& setup : settings.sources) {
        auto s = std::make_unique<feed_source>();
        std::string why;
        if (!source_open(setup, &s->reader, &why)) {
            *error = "source " + (setup.name.empty() ? "system" : setup.name) + ": " + why;
            return nullptr;
        }
        s->max_age = settings.stale_after * setup.interval;
        made->sources.push_back(std::move(s));
    }
    if (!feed_line_open(&made->line, error)) return nullptr;
    feed* f = made.release();
    for (auto& s : f->sources) {
        s->reader.stop_fd = f->line.read_fd;
        try {
            s->worker = std::thread(work, f, s.get());
        } catch (const std::system_error& e) {
            *error = std::string("cannot start a worker: ") + e.what();
            feed_stop(f);
            return nullptr;
        }
    }
    return f;
}

uint64_t feed_take(feed* f, render_values* out, std::vector<value_change>* changes) {
    std::lock_guard<std::mutex> held(f->lock);
    double now = feed_clock();
    *out = render_values{};
    for (auto& s : f->sources) {
        note(f, values_expire(&s->values, now, s->max_age));
        for (const auto& [name, v] : s->values) out->current[name] = v;
    }
    for (const auto& [name, kept] : f->history) out->history[name].assign(kept.begin(), kept.end());
    if (changes) {
        changes->clear();
        for (auto& [name, change] : f->changes) changes->push_back(change);
    }
    f->changes.clear();
    return f->readings;
}

bool feed_wait(feed* f, uint64_t seen, double seconds) {
    std::unique_lock<std::mutex> held(f->lock);
    return f->read.wait_for(held, std::chrono::duration<double>(seconds),
                            [&] { return f->readings > seen; });
}

std::vector<uint64_t> feed_counts(feed* f) {
    std::lock_guard<std::mutex> held(f->lock);
    std::vector<uint64_t> counts;
    for (const auto& s : f->sources) counts.push_back(s->count);
    return counts;
}
