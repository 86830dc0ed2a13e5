// The usb table over a real bridge library, in process: what each slot hands on, and the
// all-or-nothing binding (its reasons are the binding's own tests'). Which library the loader
// finds is set by the test's environment.
#include "harness.h"
#include "usb.h"

#include <gtest/gtest.h>

#include <stdlib.h>

class usb_table : public ::testing::Test {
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

TEST_F(usb_table, each_slot_reaches_its_entry_until_close) {
    ASSERT_EQ(usb.initialize(), 0);
    ASSERT_NE(usb.open(0), -1);
    // The version entry takes no argument: the index stays with the slot.
    EXPECT_EQ(usb.get_driver_ver(7), 0x20u);
    EXPECT_NE(usb.get_device_name(0), nullptr);
    uint8_t control = 0x30, data[4] = {1, 2, 3, 4}, back[2] = {};
    uint32_t length = 1;
    EXPECT_NE(usb.write1(0, &control, &length), 0);
    EXPECT_EQ(length, 1u);
    length = 4;
    EXPECT_NE(usb.write0(0, data, &length), 0);
    EXPECT_EQ(length, 4u);
    // Back to the start of the frame, then the bytes just written come back through read0.
    uint8_t restart = 0x02;
    length = 1;
    EXPECT_NE(usb.write1(0, &restart, &length), 0);
    length = 2;
    EXPECT_NE(usb.read0(0, back, &length), 0);
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(back[0], 1);
    EXPECT_EQ(back[1], 2);
    usb.close(0);
    // Released: nothing is called through entries of an unloaded library.
    EXPECT_EQ(usb.open(0), -1);
    EXPECT_EQ(usb.get_driver_ver(0), 0u);
    EXPECT_EQ(usb.get_device_name(0), nullptr);
    length = 1;
    EXPECT_EQ(usb.write1(0, &control, &length), 0);
    EXPECT_EQ(trace(),
              "load\nopen 0\nversion\nname 0\nwrite1 0 1 [30] -> 1 ok\n"
              "write0 0 4 @0 -> 4 ok\nwrite1 0 1 [02] -> 1 ok\nread0 0 2\nclose 0\nunload\n");
}

TEST_F(usb_table, a_library_lacking_an_entry_is_released_and_the_entry_named) {
    EXPECT_EQ(usb.initialize(), -1);
    EXPECT_EQ(usb.open(0), -1);
    usb.close(0);
    EXPECT_EQ(trace(), "load\nunload\n");
}

TEST_F(usb_table, no_library_binds_nothing) {
    EXPECT_EQ(usb.initialize(), -1);
    EXPECT_EQ(usb.open(0), -1);
    uint32_t length = 1;
    uint8_t byte = 0;
    EXPECT_EQ(usb.write0(0, &byte, &length), 0);
    usb.close(0);
    EXPECT_EQ(trace(), "");
}
