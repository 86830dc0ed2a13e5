// The binding over a real bridge library, in process: all seven entries or none, why not, and
// the null table in place of whatever is not bound. Which library the loader finds is set by
// the test's environment, one run per library.
#include "binding.h"

#include "harness.h"

#include <gtest/gtest.h>

#include <stdlib.h>

class binding : public ::testing::Test {
  protected:
    void SetUp() override {
        work = workspace_make();
        setenv("QUORL_SIM_DIR", (work + "/board").c_str(), 1);
        setenv("QUORL_SIM_TRACE", (work + "/trace").c_str(), 1);
    }
    void TearDown() override { workspace_remove(work); }
    std::string trace() const { return read_file(work + "/trace"); }
    std::string work;
};

static bool is_null(const bridge_ops& ops) {
    return ops.open == null_bridge.open && ops.write0 == null_bridge.write0 &&
           ops.read0 == null_bridge.read0 && ops.get_device_name == null_bridge.get_device_name;
}

TEST_F(binding, uses_are_counted_and_the_last_release_unloads) {
    std::string why = "stale";
    ASSERT_EQ(binding_acquire(&why), 0) << why;
    EXPECT_EQ(why, "");
    EXPECT_FALSE(is_null(bound_bridge()));
    ASSERT_EQ(binding_acquire(&why), 0);
    binding_release();
    // One use left: still bound.
    EXPECT_NE(bound_bridge().open(0), reinterpret_cast<void*>(-1));
    bound_bridge().close(0);
    binding_release();
    EXPECT_TRUE(is_null(bound_bridge()));
    EXPECT_EQ(trace(), "load\nopen 0\nclose 0\nunload\n");
}

TEST_F(binding, a_library_lacking_an_entry_is_released_and_the_entry_named) {
    std::string why;
    EXPECT_EQ(binding_acquire(&why), -1);
    EXPECT_EQ(why, "entry CH341MemReadAddr0 missing from libch341dll.so");
    EXPECT_TRUE(is_null(bound_bridge()));
    EXPECT_EQ(trace(), "load\nunload\n");
}

TEST_F(binding, no_library_binds_nothing_and_the_null_table_fails_as_no_device) {
    std::string why;
    EXPECT_EQ(binding_acquire(&why), -1);
    EXPECT_EQ(why, "libch341dll.so could not be loaded");
    const bridge_ops& none = bound_bridge();
    EXPECT_EQ(none.open(0), reinterpret_cast<void*>(-1));
    EXPECT_EQ(none.get_device_name(0), nullptr);
    EXPECT_EQ(none.get_drv_version(), 0u);
    uint8_t byte = 0;
    uint32_t length = 1;
    EXPECT_EQ(none.write1(0, &byte, &length), 0);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(trace(), "");
}

// The optional entries bound by name, each where the library has it, none while nothing is
// bound: the vendor's ones always, ours (quiet, wait) as `ours` says.
static void expect_extras(bool ours) {
    EXPECT_EQ(binding_extras().wait, nullptr);
    ASSERT_EQ(binding_acquire(nullptr), 0);
    bridge_extras extras = binding_extras();
    EXPECT_TRUE(extras.get_ver_ic && extras.get_status && extras.set_timeout);
    EXPECT_EQ(extras.quiet != nullptr, ours);
    EXPECT_EQ(extras.wait != nullptr, ours);
    if (extras.wait) {
        EXPECT_EQ(extras.wait(0), 0);
    }
    binding_release();
    EXPECT_EQ(binding_extras().quiet, nullptr);
}

TEST_F(binding, our_providers_have_every_optional_entry) { expect_extras(true); }

TEST_F(binding, a_library_as_the_vendors_lacks_ours) { expect_extras(false); }
