// The event stream. Readers that fall behind the history skip to its oldest event: the page
// asks for the boards again, so a lost event costs nothing but a moment.
#include "events.h"

#include <string.h>

#include <algorithm>

// Enough for a burst of progress from several boards.
static const size_t history_kept = 512;
// What one reader may have waiting to be written.
static const size_t pending_most = 64 * 1024;

static void wake(event_hub* hub, event_reader* reader) {
    if (!reader->waiting) return;
    reader->waiting = false;
    if (hub->hooks.resume) hub->hooks.resume(reader->connection);
}

void events_publish(event_hub* hub, const std::string& json) {
    std::lock_guard<std::mutex> hold(hub->lock);
    if (hub->closed) return;
    hub->history.emplace_back(hub->next++, json);
    if (hub->history.size() > history_kept) hub->history.pop_front();
    for (event_reader* reader : hub->readers) wake(hub, reader);
}

event_reader* events_join(event_hub* hub, void* connection, size_t most) {
    std::lock_guard<std::mutex> hold(hub->lock);
    if (hub->closed || hub->readers.size() >= most) return nullptr;
    event_reader* reader = new event_reader;
    reader->next = hub->next;
    reader->connection = connection;
    // The first bytes tell the client the stream is open.
    reader->pending = ": quorl-serve events\n\n";
    hub->readers.push_back(reader);
    return reader;
}

void events_leave(event_hub* hub, event_reader* reader) {
    std::lock_guard<std::mutex> hold(hub->lock);
    hub->readers.erase(std::remove(hub->readers.begin(), hub->readers.end(), reader),
                       hub->readers.end());
    delete reader;
}

long events_take(event_hub* hub, event_reader* reader, char* out, size_t max) {
    std::lock_guard<std::mutex> hold(hub->lock);
    if (hub->closed && reader->pending.empty()) return -1;
    if (!hub->history.empty() && reader->next < hub->history.front().first)
        reader->next = hub->history.front().first;
    for (const auto& [number, json] : hub->history) {
        if (number < reader->next) continue;
        if (reader->pending.size() >= pending_most) break;
        reader->pending += "id: " + std::to_string(number) + "\ndata: " + json + "\n\n";
        reader->next = number + 1;
    }
    if (reader->ping && reader->pending.empty()) reader->pending = ":\n\n";
    reader->ping = false;
    if (reader->pending.empty()) {
        reader->waiting = true;
        if (hub->hooks.suspend) hub->hooks.suspend(reader->connection);
        return 0;
    }
    size_t n = std::min(max, reader->pending.size());
    memcpy(out, reader->pending.data(), n);
    reader->pending.erase(0, n);
    return static_cast<long>(n);
}

void events_ping(event_hub* hub) {
    std::lock_guard<std::mutex> hold(hub->lock);
    for (event_reader* reader : hub->readers) {
        reader->ping = true;
        wake(hub, reader);
    }
}

void events_close(event_hub* hub) {
    std::lock_guard<std::mutex> hold(hub->lock);
    hub->closed = true;
    for (event_reader* reader : hub->readers) wake(hub, reader);
}
