// The board events as Server-Sent Events: a short history of numbered events, and the readers
// of the stream, each waiting (its connection suspended) until there is something for it.
#ifndef QUORL_SERVE_EVENTS_H
#define QUORL_SERVE_EVENTS_H

#include <stddef.h>
#include <stdint.h>

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct event_reader {
    uint64_t next = 0;    // the number of the next event it is to get
    bool waiting = false; // its connection is suspended
    bool ping = false;    // a comment is due, to find readers that went away
    std::string pending;  // what is written but not yet taken by the connection
    void* connection = nullptr;
    void* owner = nullptr; // what the connection serves
};

// Suspends or resumes a reader's connection; both are called under the hub's lock.
struct event_hooks {
    std::function<void(void*connection)> suspend, resume;
};

struct event_hub {
    std::mutex lock;
    std::deque<std::pair<uint64_t, std::string>> history; // the last events kept
    uint64_t next = 1;
    std::vector<event_reader*> readers;
    event_hooks hooks;
    bool closed = false;
};

// Keeps a JSON object as the next event and wakes the readers.
void events_publish(event_hub* hub, const std::string& json);
// A new reader that gets the events from now on; nullptr when the hub is closed or has its
// `most` readers already.
event_reader* events_join(event_hub* hub, void* connection, size_t most);
void events_leave(event_hub* hub, event_reader* reader);
// Up to `max` bytes of stream for the reader at `out`: what it has not had yet; 0 after
// suspending it when there is nothing; -1 once the hub is closed.
long events_take(event_hub* hub, event_reader* reader, char* out, size_t max);
// A comment to every reader (a dead connection is found only when written to).
void events_ping(event_hub* hub);
// Ends every stream: each reader is resumed and gets the end.
void events_close(event_hub* hub);

#endif
