#include "pipe.h"

#include "system.h"

#include <string.h>

#include <algorithm>
#include <system_error>

// Enough rows that neither side waits on the other for long, few enough to stay small.
constexpr size_t pipe_bytes = 128 * 1024;

static void read_rows(row_pipe* pipe) {
    system_quiet_thread();
    std::unique_lock<std::mutex> hold(pipe->lock);
    for (;;) {
        while (pipe->waiting == 0 && !pipe->closed) {
            pipe->reader_asleep = true;
            pipe->filled_up.wait(hold);
        }
        if (pipe->waiting == 0) return;
        const uint8_t* row = &pipe->slots[pipe->first * pipe->row_bytes];
        // The writer leaves a waiting row alone: it can be read without the lock.
        hold.unlock();
        pipe->take(row);
        hold.lock();
        pipe->first = (pipe->first + 1) % pipe->count;
        --pipe->waiting;
        if (pipe->writer_asleep && pipe->waiting <= pipe->count / 2) {
            pipe->writer_asleep = false;
            pipe->drained.notify_one();
        }
    }
}

bool pipe_start(row_pipe* pipe, size_t row_bytes, std::function<void(const uint8_t*)> take) {
    pipe->row_bytes = row_bytes;
    pipe->count = std::max<size_t>(2, pipe_bytes / std::max<size_t>(row_bytes, 1));
    pipe->slots.assign(pipe->count * row_bytes, 0);
    pipe->first = pipe->waiting = 0;
    pipe->closed = pipe->reader_asleep = pipe->writer_asleep = false;
    pipe->take = std::move(take);
    try {
        pipe->reader = std::thread(read_rows, pipe);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void pipe_push(row_pipe* pipe, const uint8_t* row) {
    std::unique_lock<std::mutex> hold(pipe->lock);
    while (pipe->waiting == pipe->count) {
        pipe->writer_asleep = true;
        pipe->drained.wait(hold);
    }
    size_t slot = (pipe->first + pipe->waiting) % pipe->count;
    // A free slot is the writer's alone until it is counted.
    hold.unlock();
    memcpy(&pipe->slots[slot * pipe->row_bytes], row, pipe->row_bytes);
    hold.lock();
    ++pipe->waiting;
    // The reader is woken for a few rows at a time, not for each.
    if (pipe->reader_asleep && pipe->waiting >= std::max<size_t>(1, pipe->count / 4)) {
        pipe->reader_asleep = false;
        pipe->filled_up.notify_one();
    }
}

void pipe_finish(row_pipe* pipe) {
    if (!pipe->reader.joinable()) return;
    {
        std::lock_guard<std::mutex> hold(pipe->lock);
        pipe->closed = true;
        pipe->reader_asleep = false;
    }
    pipe->filled_up.notify_one();
    pipe->reader.join();
}

row_pipe::~row_pipe() { pipe_finish(this); }

bool pipe_worthwhile() { return std::thread::hardware_concurrency() > 1; }
