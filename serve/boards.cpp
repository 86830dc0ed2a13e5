// The workers and the finder. Every call on a board's handle comes from its worker, so a
// board never sees two calls at once; the finder only opens, and hands the handle over.
#include "boards.h"

#include "json.h"

#include <quorl_picture.h>

#include <algorithm>
#include <chrono>
#include <new>

using lock_t = std::unique_lock<std::mutex>;

// An event: its type and board, then `more`'s fields.
static std::string board_event(const char* type, unsigned slot, const json_out& more) {
    json_out event = {{"type", type}, {"board", slot}};
    if (more.is_object()) event.update(more);
    return json_text(event);
}

static void report(board_set* set, const serve_board& board, const char* type, const json_out& more,
                   const std::string& line) {
    events_publish(set->events, board_event(type, board.slot, more));
    if (!line.empty() && set->log) set->log("board " + std::to_string(board.slot) + ": " + line);
}

static bool loses_board(int status) {
    return status == QUORL_ERROR_IO || status == QUORL_ERROR_NO_DEVICE ||
           status == QUORL_ERROR_CLEAR;
}

// After a call that failed: the error kept, and a board that failed as a lost one would is
// closed, for the finder to open again.
static void after_failure(board_set* set, serve_board* board, int status, lock_t& hold) {
    board->last_error = quorl_status_text(status);
    board->board_knows = false;
    if (!loses_board(status)) return;
    quorl_board* handle = board->handle;
    board->handle = nullptr;
    board->open = false;
    board->resend = true;
    hold.unlock();
    quorl_close(handle);
    hold.lock();
    report(set, *board, "lost", {{"error", board->last_error}},
           "lost (" + board->last_error + "); looking for it");
    set->board_lost = true;
    set->finder_wake.notify_all();
}

struct progress_context {
    board_set* set;
    serve_board* board;
};

// Progress after the first block, every 32 and at the end; a stop of the server ends the frame
// after its block.
static int progress(size_t sent, size_t total, void* user) {
    progress_context* context = static_cast<progress_context*>(user);
    board_set* set = context->set;
    {
        std::lock_guard<std::mutex> hold(set->lock);
        context->board->flight_sent = sent;
    }
    size_t block = (sent + 4095) / 4096;
    if (block == 1 || block % 32 == 0 || sent == total)
        events_publish(set->events, board_event("progress", context->board->slot,
                                                {{"sent", sent}, {"total", total}}));
    return set->stopping ? 1 : 0;
}

static void send_frame(board_set* set, serve_board* board, frame_ptr frame, lock_t& hold) {
    size_t bytes = frame->size();
    if (set->partial && board->board_knows && board->held)
        bytes = quorl_changed_prefix(board->held->data(), frame->data(), frame->size());
    if (bytes == 0) {
        board->held = frame;
        report(set, *board, "frame-done", {{"sent", 0}, {"unchanged", true}},
               "frame unchanged, nothing sent");
        return;
    }
    board->in_flight = true;
    board->flight_sent = 0;
    board->flight_total = bytes;
    report(set, *board, "frame-start", {{"bytes", bytes}},
           "frame of " + std::to_string(bytes) + " bytes started");
    quorl_board* handle = board->handle;
    progress_context context{set, board};
    size_t sent = 0;
    hold.unlock();
    int status = quorl_write_frame(handle, frame->data(), bytes, &sent, progress, &context);
    hold.lock();
    board->in_flight = false;
    board->bytes_sent += sent;
    board->held = frame;
    if (status == QUORL_OK) {
        ++board->frames_sent;
        board->board_knows = true;
        report(set, *board, "frame-done", {{"sent", sent}},
               "frame done, " + std::to_string(sent) + " bytes sent");
        return;
    }
    report(set, *board, "frame-done", {{"sent", sent}, {"error", quorl_status_text(status)}},
           status == QUORL_ERROR_CANCELLED
               ? ""
               : std::string("frame failed: ") + quorl_status_text(status));
    after_failure(set, board, status, hold);
}

static void set_attribute(board_set* set, serve_board* board, lock_t& hold) {
    int code = board->attribute;
    board->attribute_due = false;
    quorl_board* handle = board->handle;
    hold.unlock();
    int status = quorl_set_attribute(handle, code);
    hold.lock();
    if (status != QUORL_OK) return after_failure(set, board, status, hold);
    report(set, *board, "attribute", {{"attribute", quorl_attribute_name(code)}},
           std::string("attribute ") + quorl_attribute_name(code));
}

static void worker_loop(board_set* set, serve_board* board) {
    lock_t hold(set->lock);
    while (!set->stopping) {
        if (!board->open) {
            board->wake.wait(hold);
            continue;
        }
        if (board->resend) {
            // The register cannot be read back: the attribute first, then the frame whose clear
            // pulse carries it.
            board->resend = false;
            set_attribute(set, board, hold);
            if (board->open && !board->waiting && board->held)
                send_frame(set, board, board->held, hold);
        } else if (board->attribute_due) {
            set_attribute(set, board, hold);
        } else if (board->waiting) {
            frame_ptr frame = std::move(board->waiting);
            board->waiting.reset();
            send_frame(set, board, frame, hold);
        } else {
            board->wake.wait(hold);
        }
    }
    if (board->handle) {
        quorl_board* handle = board->handle;
        board->handle = nullptr;
        board->open = false;
        hold.unlock();
        quorl_close(handle);
    }
}

// Called with the lock held; opens index `device` for `board`.
static bool open_board(board_set* set, serve_board* board, unsigned device, lock_t& hold) {
    quorl_board* handle = nullptr;
    hold.unlock();
    int status = quorl_open(device, &handle);
    hold.lock();
    if (status != QUORL_OK) return false;
    std::string name = quorl_device_name(handle);
    if (!board->name.empty() && name != board->name) {
        // Another device took that index meanwhile.
        hold.unlock();
        quorl_close(handle);
        hold.lock();
        return false;
    }
    board->name = name;
    board->device = device;
    board->handle = handle;
    board->open = true;
    board->first_index = -1;
    board->last_error.clear();
    bool back = board->was_open;
    board->was_open = true;
    report(set, *board, back ? "back" : "found", {{"device", device}},
           std::string(back ? "back" : "open") + " as device " + std::to_string(device) + ": " +
               name);
    board->wake.notify_all();
    return true;
}

static serve_board* add_board(board_set* set) {
    set->boards.push_back(std::make_unique<serve_board>());
    serve_board* board = set->boards.back().get();
    board->slot = static_cast<unsigned>(set->boards.size() - 1);
    return board;
}

static void start_worker(board_set* set, serve_board* board) {
    board->worker = std::thread(worker_loop, set, board);
}

// A board found in a listing: kept only when it opens (another program may take it first).
static void open_found_board(board_set* set, unsigned device, lock_t& hold) {
    serve_board* board = add_board(set);
    if (open_board(set, board, device, hold))
        start_worker(set, board);
    else
        set->boards.pop_back();
}

static bool board_missing(board_set* set) {
    for (auto& board : set->boards)
        if (!board->open) return true;
    return false;
}

// One look: the lost boards by name, the ones asked for by index, and new ones. True when a
// board opened.
static bool look_for_boards(board_set* set, lock_t& hold) {
    if (set->fixed && !board_missing(set)) return false;
    quorl_board_info infos[QUORL_MAX_BOARDS];
    size_t count = 0;
    hold.unlock();
    int status = quorl_list_boards(infos, QUORL_MAX_BOARDS, &count);
    hold.lock();
    if (status != QUORL_OK) return false;
    count = std::min<size_t>(count, QUORL_MAX_BOARDS);
    bool opened = false;
    for (size_t b = 0; b < set->boards.size() && !set->stopping; ++b) {
        serve_board* board = set->boards[b].get();
        if (board->open) continue;
        // A board asked for by index is opened once the listing has it: asking the bridge for
        // an absent one would have it explain so on standard error, look after look.
        for (size_t i = 0; i < count && !board->open; ++i)
            if (board->name.empty() ? static_cast<int>(infos[i].index) == board->first_index
                                    : board->name == infos[i].name)
                opened = open_board(set, board, infos[i].index, hold) || opened;
    }
    if (set->fixed) return opened;
    for (size_t i = 0; i < count && !set->stopping; ++i) {
        bool known = false;
        for (auto& board : set->boards) known = known || board->name == infos[i].name;
        if (known || set->boards.size() >= QUORL_MAX_BOARDS) continue;
        size_t before = set->boards.size();
        open_found_board(set, infos[i].index, hold);
        opened = opened || set->boards.size() > before;
    }
    return opened;
}

// The finder's pace. It waits on the bridge in short slices, so that a stop never waits long,
// and looks when the bridge says a device came or went; while a board is missing also on a
// pause that grows from 1 s to 10 s (a bridge cannot tell of a board another program let go),
// and otherwise not at all, so that the bus is quiet at idle. A bridge that cannot wait is
// asked on that growing pause whenever there is a board to find: a missing one, or any new one
// when none were named.
using finder_clock = std::chrono::steady_clock;
constexpr unsigned wait_slice_ms = 250;
constexpr finder_clock::duration first_pause = std::chrono::seconds(1),
                                 longest_pause = std::chrono::seconds(10),
                                 ping_pause = std::chrono::seconds(10);
constexpr finder_clock::time_point never = finder_clock::time_point::max();

static void finder_loop(board_set* set) {
    lock_t hold(set->lock);
    bool can_wait = true;
    finder_clock::duration pause = first_pause;
    finder_clock::time_point now = finder_clock::now(), last_ping = now;
    auto polling = [&] { return board_missing(set) || (!can_wait && !set->fixed); };
    finder_clock::time_point next_look = polling() ? now + pause : never;
    while (!set->stopping) {
        bool changed = false;
        if (can_wait) {
            hold.unlock();
            int status = quorl_wait_for_change(wait_slice_ms);
            hold.lock();
            changed = status == 1;
            if (status < 0) {
                // Polling from now on, which may be needed now.
                can_wait = false;
                next_look = std::min(next_look, finder_clock::now() + pause);
            }
        } else {
            // Woken early by a stop or a loss.
            set->finder_wake.wait_until(hold, std::min(next_look, last_ping + ping_pause));
        }
        if (set->stopping) break;
        now = finder_clock::now();
        if (set->board_lost) {
            set->board_lost = false;
            pause = first_pause;
            next_look = std::min(next_look, now + pause);
        }
        bool due = now >= next_look;
        if (changed || due) {
            bool opened = look_for_boards(set, hold);
            now = finder_clock::now();
            if (opened)
                pause = first_pause;
            else if (due)
                pause = std::min(pause * 2, longest_pause);
            if (opened || due || next_look > now + pause)
                next_look = polling() ? now + pause : never;
        }
        // Idle event streams get a comment now and then, so that dead ones are found.
        if (now - last_ping > ping_pause) {
            last_ping = now;
            hold.unlock();
            events_ping(set->events);
            hold.lock();
        }
    }
}

bool boards_start(board_set* set, const std::vector<unsigned>& wanted, bool partial,
                  event_hub* events, log_fn log, std::string* why) {
    set->partial = partial;
    set->fixed = !wanted.empty();
    set->events = events;
    set->log = std::move(log);
    // The bridge's watch starts before the first listing, so that a board that comes between
    // the two is not missed.
    quorl_wait_for_change(0);
    quorl_board_info infos[QUORL_MAX_BOARDS];
    size_t count = 0;
    if (quorl_list_boards(infos, QUORL_MAX_BOARDS, &count) == QUORL_ERROR_NO_LIBRARY) {
        *why = std::string("cannot load the bridge library: ") + quorl_bridge_error();
        return false;
    }
    lock_t hold(set->lock);
    if (set->fixed) {
        for (unsigned index : wanted) {
            serve_board* board = add_board(set);
            board->first_index = static_cast<int>(index);
            start_worker(set, board);
            if (!open_board(set, board, index, hold) && set->log)
                set->log("board " + std::to_string(board->slot) + ": device " +
                         std::to_string(index) + " does not open; looking for it");
        }
    } else {
        for (size_t i = 0; i < std::min<size_t>(count, QUORL_MAX_BOARDS); ++i)
            open_found_board(set, infos[i].index, hold);
    }
    set->finder = std::thread(finder_loop, set);
    return true;
}

void boards_stop(board_set* set) {
    {
        lock_t hold(set->lock);
        set->stopping = true;
        for (auto& board : set->boards) board->wake.notify_all();
        set->finder_wake.notify_all();
    }
    if (set->finder.joinable()) set->finder.join();
    // The list no longer grows once the finder is gone.
    for (auto& board : set->boards)
        if (board->worker.joinable()) board->worker.join();
}

static serve_board* find_board(board_set* set, unsigned slot) {
    return slot < set->boards.size() ? set->boards[slot].get() : nullptr;
}

board_result boards_send(board_set* set, unsigned slot, frame_ptr frame, bool* replaced) {
    std::lock_guard<std::mutex> hold(set->lock);
    serve_board* board = find_board(set, slot);
    if (!board) return board_unknown;
    *replaced = board->waiting != nullptr;
    board->waiting = std::move(frame);
    board->wake.notify_all();
    return board_queued;
}

board_result boards_set_attribute(board_set* set, unsigned slot, const std::string& name) {
    int code = quorl_attribute_code(name.c_str());
    std::lock_guard<std::mutex> hold(set->lock);
    serve_board* board = find_board(set, slot);
    if (!board) return board_unknown;
    if (code < 0) return board_bad_attribute;
    board->attribute = code;
    board->attribute_due = true;
    board->wake.notify_all();
    return board_queued;
}

json_out boards_state(board_set* set) {
    std::lock_guard<std::mutex> hold(set->lock);
    json_out list = json_out::array();
    for (auto& b : set->boards) {
        json_out board;
        board["index"] = b->slot;
        board["name"] = b->name;
        board["open"] = b->open;
        board["device"] = b->open ? json_out(b->device) : json_out();
        board["attribute"] = quorl_attribute_name(b->attribute);
        board["frames_sent"] = b->frames_sent;
        board["bytes_sent"] = b->bytes_sent;
        board["last_error"] = b->last_error.empty() ? json_out() : json_out(b->last_error);
        board["in_flight"] = b->in_flight;
        board["flight_sent"] = b->flight_sent;
        board["flight_total"] = b->flight_total;
        board["waiting"] = b->waiting != nullptr;
        list.push_back(std::move(board));
    }
    return list;
}

std::string boards_json(board_set* set) { return json_text(boards_state(set)); }

screen_result boards_screen(board_set* set, unsigned slot, std::vector<uint8_t>* png) {
    frame_ptr held;
    int code = 0;
    {
        std::lock_guard<std::mutex> hold(set->lock);
        serve_board* board = find_board(set, slot);
        if (!board) return screen_no_board;
        if (!board->held) return screen_no_frame;
        held = board->held;
        code = board->attribute;
    }
    void* bytes = nullptr;
    size_t size = 0;
    if (quorl_frame_png(held->data(), held->size(), code, &bytes, &size) != QUORL_OK)
        return screen_no_memory;
    const uint8_t* start = static_cast<const uint8_t*>(bytes);
    try {
        png->assign(start, start + size);
    } catch (const std::bad_alloc&) {
        quorl_picture_free(bytes);
        return screen_no_memory;
    }
    quorl_picture_free(bytes);
    return screen_drawn;
}
