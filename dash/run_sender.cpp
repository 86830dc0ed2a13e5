// The thread that owns the board: one slot, the newest frame wins, so a slow bus never lets
// frames queue up; each goes out as far as it differs from what the board holds.
#include "run.h"

#include "stop.h"

#include <quorl.h>

#ifdef __linux__
#include <pthread.h>
#endif

#include <condition_variable>
#include <mutex>
#include <thread>

struct run_sender {
    sender_board board;
    bool partial = false;
    std::mutex lock;
    std::condition_variable wake, settled;
    // Under the lock: the slot, the attribute wanted, and what the thread is at.
    std::vector<uint8_t> slot;
    bool slot_full = false;
    int wanted = QUORL_ATTR_NO_CHANGE;
    int on_board = QUORL_ATTR_NO_CHANGE; // quorl_open's shadow, which every clear pulse sends
    bool busy = false, quit = false;
    int failed = 0;
    std::string message;
    sender_totals totals;
    // The thread's own.
    std::vector<uint8_t> sending, last; // last: what the board holds; empty until a frame went
    std::thread thread;
};

static void fail(run_sender* s, const std::string& message) {
    std::lock_guard<std::mutex> hold(s->lock);
    s->failed = 1;
    s->message = message;
}

// Sends s->sending as far as it needs; false when it failed or was cancelled.
static bool send_frame(run_sender* s) {
    const std::vector<uint8_t>& frame = s->sending;
    size_t bytes = s->last.empty()
                       ? frame.size()
                       : quorl_changed_prefix(s->last.data(), frame.data(), frame.size());
    if (bytes > 0 && !s->partial) bytes = frame.size();
    if (bytes == 0) {
        std::lock_guard<std::mutex> hold(s->lock);
        ++s->totals.skipped;
        s->totals.whole += frame.size();
        return true;
    }
    size_t sent = 0;
    int status = s->board.write(frame.data(), bytes, &sent);
    {
        std::lock_guard<std::mutex> hold(s->lock);
        s->totals.bytes += sent;
        s->totals.whole += frame.size();
        if (status == QUORL_OK) ++s->totals.frames;
    }
    if (status == QUORL_OK) {
        std::swap(s->sending, s->last);
        return true;
    }
    // A stop cancels the frame after its block: the run ends with the stop's status.
    if (status != QUORL_ERROR_CANCELLED)
        fail(s, "a frame: " + std::to_string(sent) + " of " + std::to_string(bytes) +
                    " bytes sent: " + s->board.text(status));
    return false;
}

static void sender_thread(run_sender* s) {
    // A stop is the main thread's to see; this one's writes are never cut short by it.
    stop_signals_elsewhere();
#ifdef __linux__
    // Named, so that its share of a run's CPU can be told apart (bench/dash_bench).
    pthread_setname_np(pthread_self(), sender_thread_name);
#endif
    std::unique_lock<std::mutex> hold(s->lock);
    for (;;) {
        s->wake.wait(hold, [s] {
            return s->quit || s->slot_full || (s->wanted != s->on_board && !s->failed);
        });
        if (s->quit || s->failed) break;
        int attribute = s->wanted;
        bool frame = s->slot_full;
        if (frame) std::swap(s->slot, s->sending);
        s->slot_full = false;
        s->busy = true;
        hold.unlock();
        bool ok = true;
        // The attribute first: the picture comes back at once, what changed follows.
        if (attribute != s->on_board) {
            int status = s->board.attribute(attribute);
            ok = status == QUORL_OK;
            if (ok) {
                std::lock_guard<std::mutex> count(s->lock);
                s->on_board = attribute;
                ++s->totals.attributes;
            } else if (status != QUORL_ERROR_CANCELLED) {
                fail(s, std::string("attribute ") + quorl_attribute_name(attribute) +
                            " not set: " + s->board.text(status));
            }
        }
        if (ok && frame) ok = send_frame(s);
        hold.lock();
        s->busy = false;
        s->settled.notify_all();
        if (!ok) break;
    }
    s->busy = false;
    s->quit = true;
    s->settled.notify_all();
}

run_sender* sender_start(const sender_board& board, bool partial) {
    auto* s = new run_sender;
    s->board = board;
    s->partial = partial;
    s->thread = std::thread(sender_thread, s);
    return s;
}

void sender_post(run_sender* s, const std::vector<uint8_t>* frame, int attribute) {
    std::lock_guard<std::mutex> hold(s->lock);
    bool news = attribute != s->wanted;
    s->wanted = attribute;
    if (frame) {
        s->slot.assign(frame->begin(), frame->end());
        s->slot_full = news = true;
    }
    if (news) s->wake.notify_one();
}

void sender_drain(run_sender* s) {
    std::unique_lock<std::mutex> hold(s->lock);
    s->settled.wait(
        hold, [s] { return s->quit || (!s->slot_full && !s->busy && s->wanted == s->on_board); });
}

int sender_failed(run_sender* s, std::string* message) {
    std::lock_guard<std::mutex> hold(s->lock);
    if (s->failed && message) *message = s->message;
    return s->failed;
}

sender_totals sender_stop(run_sender* s) {
    {
        std::lock_guard<std::mutex> hold(s->lock);
        s->quit = true;
        s->wake.notify_one();
    }
    s->thread.join();
    sender_totals totals = s->totals;
    delete s;
    return totals;
}
