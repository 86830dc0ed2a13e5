/*
 * Polls a layout file and replaces the caller's layout when a changed file reads without errors.
 * watch_start keeps a first mark as seen; each watch_poll compares a new mark with seen, then with
 * pending.
 */
#include "watch.h"

#include "message.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

watch_mark watch_look(const std::string& path) {
    watch_mark mark;
    std::error_code error;
    uintmax_t size = fs::file_size(path, error);
    // A file that cannot be looked at gives the default mark, so its vanishing counts as a change.
    if (error) return mark;
    fs::file_time_type when = fs::last_write_time(path, error);
    if (error) return mark;
    mark.exists = true;
    mark.size = size;
    mark.mtime = static_cast<int64_t>(when.time_since_epoch().count());
    return mark;
}

layout_watch watch_start(const std::string& path) {
    layout_watch watch;
    watch.path = path;
    watch.seen = watch_look(path);
    return watch;
}

bool watch_poll(layout_watch* watch, dash_layout* layout, FILE* err) {
    watch_mark now = watch_look(watch->path);
    if (now == watch->seen) return false;
    // With sizes 100, 120, 120 at successive polls, the second sets pending and the third reads.
    if (now != watch->pending) {
        watch->pending = now;
        return false;
    }
    // Set before reading, so that a failing file is not read again at each poll.
    watch->seen = now;
    dash_layout read;
    std::vector<layout_error> errors;
    if (layout_read(watch->path, &read, &errors)) {
        *layout = std::move(read);
        return true;
    }
    for (const layout_error& error : errors)
        fprintf(err, error.mark.line ? "%s\n" : "quorl-dash: %s\n",
                message_readable(layout_error_text(watch->path, error)).c_str());
    fprintf(err, "quorl-dash: %s: %zu error%s, the last good layout stays\n",
            message_readable(watch->path).c_str(), errors.size(), errors.size() == 1 ? "" : "s");
    return false;
}
