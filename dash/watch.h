// --watch: a layout file polled by its size and modification time, read again when they change;
// a file that fails its check has its errors said once and the last good layout stays.
#ifndef QUORL_DASH_WATCH_H
#define QUORL_DASH_WATCH_H

#include "layout.h"

#include <stdint.h>
#include <stdio.h>

#include <string>

// How often the file is looked at.
constexpr int64_t watch_poll_ms = 500;

struct watch_mark {
    bool exists = false;
    uintmax_t size = 0;
    int64_t mtime = 0; // the file clock's ticks
    bool operator==(const watch_mark& o) const {
        return exists == o.exists && size == o.size && mtime == o.mtime;
    }
    bool operator!=(const watch_mark& o) const { return !(*this == o); }
};

watch_mark watch_look(const std::string& path);

struct layout_watch {
    std::string path;
    watch_mark seen;    // of the file as last read
    watch_mark pending; // a change seen once: read when the next look finds it the same
};

// Starts watching the file whose good layout is in hand.
layout_watch watch_start(const std::string& path);
// True with the new layout when the file changed and reads well. A change is read once two looks
// find the file the same, so that an editor's save is not caught halfway. A file that fails
// has its errors written to `err` (as check writes them) once, until it changes again.
bool watch_poll(layout_watch* watch, dash_layout* layout, FILE* err);

#endif
