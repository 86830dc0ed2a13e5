// Runs of the real quorl-probe, on an emulated USB bus (umockdev) so that a board plugged into
// the machine never takes part, with the bridge library a test chooses: the simulated board or
// our libusb bridge in front of the emulated chip.
#ifndef QUORL_TEST_PROBE_TEST_H
#define QUORL_TEST_PROBE_TEST_H

#include "harness.h"
#include "usb_emulator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

class probe_test : public ::testing::Test {
  protected:
    void SetUp() override { work = workspace_make(); }
    void TearDown() override {
        emulator_stop();
        workspace_remove(work);
    }
    // The emulated bus, with nothing on it unless a test says so.
    void bus(const std::vector<usb_device>& devices = {}, const usb_faults& faults = {}) {
        std::string error;
        ASSERT_TRUE(emulator_start(devices, faults, &error)) << error;
    }
    quorl_run probe(const std::vector<std::string>& args, const std::string& bridge,
                    const env_list& env = {}) {
        env_list all = emulator_env();
        all.insert(all.end(), env.begin(), env.end());
        return run_other_program(QUORL_PROBE, work, args, bridge, all);
    }
    std::string path(const char* name) const { return work + "/" + name; }

    std::string work;
};

// The checks a run printed, as "step verdict", in order: "open ok", "frame red FAIL".
std::vector<std::string> steps_of(const std::string& out);
// The line a step printed, verdict and all, and the advice under it; "" when it printed none.
std::string line_of(const std::string& out, const std::string& step);
std::string advice_of(const std::string& out, const std::string& step);

#endif
