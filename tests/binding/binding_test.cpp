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

// Run with the loader pointed at an empty folder and QUORL_BRIDGE_LIBRARY at a file that is not
// there, so that a bridge installed in the system's folders is not found either.
TEST_F(binding, no_library_binds_nothing_and_the_null_table_fails_as_no_device) {
    const char* missing = getenv("QUORL_BRIDGE_LIBRARY");
    ASSERT_NE(missing, nullptr);
    std::string why;
    EXPECT_EQ(binding_acquire(&why), -1);
    EXPECT_EQ(why, std::string(missing) + " could not be loaded");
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

// Run with the simulated board where the loader looks: a file named in QUORL_BRIDGE_LIBRARY is
// the only one tried, the search never stands in for it, and an empty value is no value.
TEST_F(binding, the_library_named_in_the_environment_is_the_only_one_tried) {
    const std::string missing = work + "/libch341dll.so";
    const struct {
        std::string value;
        std::string why; // "" when it binds
        const char* trace;
    } cases[] = {
        {"", "", "load\nunload\n"},
        {simboard_library(), "", "load\nunload\n"},
        {missing, missing + " could not be loaded", ""},
        {partial_library(), "entry CH341MemReadAddr0 missing from " + partial_library(),
         "load\nunload\n"},
        {"libch341dll.so", "QUORL_BRIDGE_LIBRARY is not a full path: libch341dll.so", ""},
        {"lib/libch341dll.so", "QUORL_BRIDGE_LIBRARY is not a full path: lib/libch341dll.so", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        setenv("QUORL_BRIDGE_LIBRARY", c.value.c_str(), 1);
        write_file(work + "/trace", "");
        std::string why = "stale";
        int bound = binding_acquire(&why);
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(bound, c.why.empty() ? 0 : -1);
        EXPECT_EQ(is_null(bound_bridge()), !c.why.empty());
        if (bound == 0) binding_release();
        EXPECT_EQ(trace(), c.trace);
    }
    unsetenv("QUORL_BRIDGE_LIBRARY");
}
