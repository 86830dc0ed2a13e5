// The sender over a board that records its calls and can be held mid-frame: the newest frame
// wins, never more than one waits, each goes out as far as it changed, the attribute first.
#include "run.h"

#include <gtest/gtest.h>
#include <quorl.h>

#include <condition_variable>
#include <mutex>

namespace {

struct held_board {
    std::mutex lock;
    std::condition_variable changed;
    bool holding = false, in_write = false;
    int fail_with = QUORL_OK;
    std::vector<std::string> calls; // "write N first-byte" or "attribute A"

    sender_board board() {
        sender_board b;
        b.write = [this](const uint8_t* data, size_t bytes, size_t* sent) {
            std::unique_lock<std::mutex> hold(lock);
            in_write = true;
            changed.notify_all();
            // Waiting gives up the lock, so release() and wait_in_write() can take it while the
            // write is parked.
            changed.wait(hold, [this] { return !holding; });
            in_write = false;
            // Logged after the hold ends. The first byte is the fill from frame_of, which tells
            // which frame went out.
            calls.push_back("write " + std::to_string(bytes) + " " + std::to_string(data[0]));
            *sent = fail_with == QUORL_OK ? bytes : 4096;
            return fail_with;
        };
        b.attribute = [this](int attribute) {
            std::lock_guard<std::mutex> hold(lock);
            calls.push_back(std::string("attribute ") + quorl_attribute_name(attribute));
            return QUORL_OK;
        };
        b.text = [](int status) { return std::string(quorl_status_text(status)); };
        return b;
    }
    void hold() {
        std::lock_guard<std::mutex> h(lock);
        holding = true;
    }
    void release() {
        std::lock_guard<std::mutex> h(lock);
        holding = false;
        changed.notify_all();
    }
    void wait_in_write() {
        std::unique_lock<std::mutex> h(lock);
        // The predicate also covers a write that entered before this call, so its notification
        // cannot be missed.
        changed.wait(h, [this] { return in_write; });
    }
};

// Two frames with different fills differ at byte 0 and, with changed_to, at byte changed_to - 1.
// So frame_of(3, 32000) differs from frame_of(1) up to byte 31999, a 32000-byte write.
std::vector<uint8_t> frame_of(uint8_t fill, size_t changed_to = 0) {
    std::vector<uint8_t> f(QUORL_FRAME_BYTES, 0);
    f[0] = fill;
    if (changed_to) f[changed_to - 1] = fill;
    return f;
}

} // namespace

TEST(dash_run_sender, the_newest_frame_wins_while_one_is_on_the_bus) {
    held_board fake;
    run_sender* sender = sender_start(fake.board(), true);
    std::vector<uint8_t> a = frame_of(1), b = frame_of(2, 16000), c = frame_of(3, 32000);
    fake.hold();
    sender_post(sender, &a, QUORL_ATTR_NO_CHANGE);
    // Without this wait the first frame might still be queued and be replaced itself, and the
    // counts below would vary.
    fake.wait_in_write();
    // Both come while the first is on the bus: only the last goes, as far as it differs.
    sender_post(sender, &b, QUORL_ATTR_NO_CHANGE);
    sender_post(sender, &c, QUORL_ATTR_NO_CHANGE);
    fake.release();
    sender_drain(sender);
    // The same again: nothing to send.
    sender_post(sender, &c, QUORL_ATTR_NO_CHANGE);
    sender_drain(sender);
    EXPECT_EQ(sender_failed(sender, nullptr), 0);
    sender_totals totals = sender_stop(sender);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"write 960000 1", "write 32000 3"}));
    EXPECT_EQ(totals.frames, 2u);
    EXPECT_EQ(totals.skipped, 1u);
    EXPECT_EQ(totals.bytes, 960000u + 32000u);
    EXPECT_EQ(totals.whole, 3u * 960000u);
}

TEST(dash_run_sender, whole_frames_without_partial_and_the_attribute_before_the_frame) {
    held_board fake;
    run_sender* sender = sender_start(fake.board(), false);
    std::vector<uint8_t> a = frame_of(1), b = frame_of(2);
    sender_post(sender, &a, QUORL_ATTR_NO_CHANGE);
    sender_drain(sender);
    // Blank: one register write, no frame.
    sender_post(sender, nullptr, QUORL_ATTR_NOT_DISPLAY);
    sender_drain(sender);
    // The attribute is already set, so this adds no call, whether it is handled or replaced by the
    // next post.
    sender_post(sender, nullptr, QUORL_ATTR_NOT_DISPLAY);
    // Back: the attribute, then what changed meanwhile, whole.
    sender_post(sender, &b, QUORL_ATTR_NO_CHANGE);
    sender_drain(sender);
    sender_totals totals = sender_stop(sender);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"write 960000 1", "attribute NOT_DISPLAY",
                                                    "attribute NO_CHANGE", "write 960000 2"}));
    EXPECT_EQ(totals.attributes, 2u);
}

TEST(dash_run_sender, a_failed_write_is_one_message_and_nothing_more_is_sent) {
    held_board fake;
    fake.fail_with = QUORL_ERROR_IO;
    run_sender* sender = sender_start(fake.board(), true);
    std::vector<uint8_t> a = frame_of(1), b = frame_of(2);
    sender_post(sender, &a, QUORL_ATTR_NO_CHANGE);
    sender_drain(sender);
    // Posted after the failure with both a new frame and a new attribute: neither may reach the
    // log.
    sender_post(sender, &b, QUORL_ATTR_REVERSE);
    std::string message;
    EXPECT_EQ(sender_failed(sender, &message), 1);
    EXPECT_EQ(message, std::string("a frame: 4096 of 960000 bytes sent: ") +
                           quorl_status_text(QUORL_ERROR_IO));
    sender_stop(sender);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"write 960000 1"}));
    // Cancelled by a stop: not a failure.
    held_board stopped;
    stopped.fail_with = QUORL_ERROR_CANCELLED;
    sender = sender_start(stopped.board(), true);
    sender_post(sender, &a, QUORL_ATTR_NO_CHANGE);
    sender_drain(sender);
    EXPECT_EQ(sender_failed(sender, nullptr), 0);
    sender_stop(sender);
}
