#include "cli_common.h"

#include "message.h"
#include "stop.h"

#include <stdio.h>

int cli_failed(const std::string& text) {
    fprintf(stderr, "quorl-dash: %s\n", message_readable(text).c_str());
    return status_failed;
}

int cli_refused(const std::string& text) {
    fprintf(stderr, "quorl-dash: %s\n", message_readable(text).c_str());
    return status_usage;
}

int cli_written(int status) {
    if (fflush(stdout) != 0) return cli_failed("standard output cannot be written");
    return status;
}

bool cli_layout_load(const std::string& path, dash_layout* layout) {
    std::vector<layout_error> errors;
    if (layout_read(path, layout, &errors)) return true;
    for (const layout_error& error : errors) {
        std::string line = message_readable(layout_error_text(path, error));
        fprintf(stderr, error.mark.line ? "%s\n" : "quorl-dash: %s\n", line.c_str());
    }
    if (errors.size() > 1 || errors[0].mark.line)
        cli_failed(path + ": " + std::to_string(errors.size()) +
                   (errors.size() == 1 ? " error" : " errors") + ", not a layout");
    return false;
}

// What the reading waits for: a second reading of the system's, a first of every other.
static bool all_read(const std::vector<uint64_t>& counts, const feed_settings& settings) {
    for (size_t k = 0; k < counts.size(); ++k)
        if (counts[k] < (settings.sources[k].kind == source_system ? 2u : 1u)) return false;
    return true;
}

int cli_read_once(feed_settings settings, const std::string& file, render_values* values) {
    // A second apart, whatever the layout's interval: rates over a second.
    for (source_setup& setup : settings.sources)
        if (setup.kind == source_system) setup.interval = 1;
    // Nothing turns stale while the slowest source is read.
    settings.stale_after = 1e9;
    stop_install();
    std::string error;
    feed* f = feed_start(settings, &error);
    if (!f) return cli_failed(file + ": " + error);
    // Each source's first reading is bounded by its timeout; a stop asked for ends them all.
    for (std::vector<uint64_t> counts = feed_counts(f);
         !stop_status() && !all_read(counts, settings); counts = feed_counts(f)) {
        uint64_t seen = 0;
        for (uint64_t count : counts) seen += count;
        feed_wait(f, seen, 0.1); // a tenth: a stop is polled for, the handler wakes no one
    }
    feed_take(f, values, nullptr);
    feed_stop(f);
    return stop_status();
}
