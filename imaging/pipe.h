// Rows from a decoder to a second thread that scales and dithers them while the decoder goes
// on: a picture then takes about as long as the slower of the two, not both.
#ifndef QUORL_IMAGING_PIPE_H
#define QUORL_IMAGING_PIPE_H

#include <stddef.h>
#include <stdint.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

struct row_pipe {
    std::mutex lock;
    std::condition_variable filled_up, drained;
    std::vector<uint8_t> slots;
    size_t row_bytes = 0, count = 0, first = 0, waiting = 0;
    bool closed = false, reader_asleep = false, writer_asleep = false;
    std::function<void(const uint8_t*)> take;
    std::thread reader;
    ~row_pipe(); // pipe_finish, so that no thread outlives its pipe
};

// Starts the thread that hands each row, in order, to `take`: rows of row_bytes, as many held
// at once as fit in a small fixed amount of memory. False when no thread can be started.
bool pipe_start(row_pipe* pipe, size_t row_bytes, std::function<void(const uint8_t*)> take);
// A copy of the row goes in; this waits while the pipe is full.
void pipe_push(row_pipe* pipe, const uint8_t* row);
// Returns once every row pushed has been taken and the thread has ended. Again, nothing.
void pipe_finish(row_pipe* pipe);

// Whether a second thread can help: more than one processor.
bool pipe_worthwhile();

#endif
