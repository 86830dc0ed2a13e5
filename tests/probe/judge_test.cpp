// What quorl-probe makes of each finding: verdicts and advice from what was read, and the
// report that carries them (its lines, its JSON document and its exit status).
#include "findings.h"
#include "judge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdio.h>

using ::testing::HasSubstr;
using ::testing::Not;

// A check's verdict, a part of its detail, and a part of its advice ("" for none at all).
static void expect_check(const check& got, verdict result, const char* detail, const char* advice) {
    EXPECT_EQ(got.result, result);
    EXPECT_THAT(got.detail, HasSubstr(detail));
    if (*advice)
        EXPECT_THAT(got.advice, HasSubstr(advice));
    else
        EXPECT_EQ(got.advice, "");
}

struct id_case {
    uint16_t vendor, product;
    bool parallel;
    const char* mode;   // in what the probe says it is
    const char* advice; // in what it says to do; "" for nothing
};

TEST(probe_judge, every_id_the_datasheet_names_has_its_mode) {
    const id_case cases[] = {
        {0x1a86, 0x5512, true, "parallel mode", ""},
        {0x4348, 0x5512, true, "parallel mode", ""},
        {0x1a86, 0x5523, false, "strapped for serial mode", "parallel mode (product 5512)"},
        {0x1a86, 0x5584, false, "strapped for printer mode", "parallel mode (product 5512)"},
        {0x1a86, 0x7523, false, "a CH340", "cannot drive the board"},
        {0x1a86, 0x1234, false, "an ID the datasheet does not name", "EEPROM"},
        {0x1234, 0x5512, false, "not a device of the CH341's maker", ""},
    };
    for (const id_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.vendor) + ":" + std::to_string(c.product));
        id_meaning m = judge_id(c.vendor, c.product);
        EXPECT_EQ(m.parallel, c.parallel);
        EXPECT_THAT(m.mode, HasSubstr(c.mode));
        if (*c.advice)
            EXPECT_THAT(m.advice, HasSubstr(c.advice));
        else
            EXPECT_EQ(m.advice, "");
    }
    EXPECT_TRUE(judge_vendor(0x1a86));
    EXPECT_TRUE(judge_vendor(0x4348));
    EXPECT_FALSE(judge_vendor(0x1a87));
    EXPECT_EQ(release_text(0x0304), "3.04");
    EXPECT_EQ(release_text(0x1000), "10.00");
}

TEST(probe_judge, chip_versions_are_named_as_the_vendor_header_names_them) {
    EXPECT_EQ(chip_name(0x10), "CH341");
    EXPECT_EQ(chip_name(0x20), "CH341A");
    EXPECT_EQ(chip_name(0x30), "CH341A3");
    for (uint32_t unnamed : {0u, 0x11u, 0x2Fu, 0x31u, 0x40u}) EXPECT_EQ(chip_name(unnamed), "");
}

// An idle board's pins: every strobe high, WAIT# and RESET# high.
constexpr uint32_t idle = 0x00C3EDFF, wait_pin = 1u << 13, reset_pin = 1u << 16;

struct status_case {
    uint32_t pins;
    verdict result;
    std::vector<const char*> said;
    std::vector<const char*> not_said;
};

TEST(probe_judge, wait_or_reset_low_is_named_with_what_to_do) {
    const status_case cases[] = {
        {idle, verdict_ok, {"pins 00c3edff", "WAIT# high", "RESET# high", "D7-D0 0xff"}, {"holds"}},
        {idle & ~wait_pin, verdict_warn, {"WAIT# low holds the bus", "times out"}, {"RESET# low"}},
        {idle & ~reset_pin, verdict_warn, {"RESET# low holds the board in reset"}, {"WAIT# low"}},
        {idle & ~wait_pin & ~reset_pin, verdict_warn, {"WAIT# low", "RESET# low"}, {}},
        // The other pins alone say nothing is wrong.
        {wait_pin | reset_pin, verdict_ok, {"ERR# low", "D7-D0 0x00"}, {"holds"}},
    };
    for (const status_case& c : cases) {
        SCOPED_TRACE(c.pins);
        check got = judge_status("status", c.pins);
        EXPECT_EQ(got.step, "status");
        EXPECT_EQ(got.result, c.result);
        for (const char* text : c.said) EXPECT_THAT(got.detail, HasSubstr(text));
        for (const char* text : c.not_said) EXPECT_THAT(got.detail, Not(HasSubstr(text)));
        EXPECT_EQ(got.advice.empty(), c.result == verdict_ok);
    }
    EXPECT_THAT(judge_status("status", idle & ~wait_pin).advice, HasSubstr("CH341SetTimeout"));
}

// A read-back shows what the register holds; it is never taken for the chip's mode.
TEST(probe_judge, the_mode_register_is_reported_as_its_value) {
    struct mode_case {
        uint8_t value;
        bool after;
        verdict result;
        const char* said;
    } cases[] = {
        {0x02, false, verdict_ok,
         "register 0x25 reads back 0x02, the value the mode switch writes"},
        {0x02, true, verdict_ok, "register 0x25 reads back 0x02, the value the mode switch writes"},
        {0x00, false, verdict_ok,
         "reads back 0x00, not yet the mode switch's 0x02: the bridge "
         "switches the chip before its first write"},
        {0x00, true, verdict_warn, "reads back 0x00 after the writes, not the mode switch's 0x02"},
        {0x03, true, verdict_warn, "reads back 0x03 after the writes"},
        {0xC3, true, verdict_warn, "reads back 0xc3 after the writes"},
    };
    for (const mode_case& c : cases) {
        SCOPED_TRACE(int(c.value) * 2 + c.after);
        check got = judge_mode_register("mode", c.value, c.after);
        EXPECT_EQ(got.result, c.result);
        EXPECT_THAT(got.detail, HasSubstr(c.said));
        for (const char* claim : {"MEM mode", "EPP mode", "ECP mode", "may still be in"})
            EXPECT_THAT(got.detail, Not(HasSubstr(claim)));
        if (c.result == verdict_warn) {
            EXPECT_THAT(got.advice, HasSubstr("QUORL_BRIDGE_INIT=1"));
        }
    }
}

TEST(probe_judge, no_access_says_which_fix_applies) {
    access_facts base;
    base.node = "/dev/bus/usb/003/005";
    base.mode = 020660;
    base.owner = "root";
    base.group = "plugdev";
    struct access_case {
        const char* name;
        access_facts facts;
        verdict result;
        const char* detail;
        const char* advice;
    };
    access_facts allowed = base, root = base, join = base, install = base, reload = base,
                 missing = base;
    allowed.allowed = true;
    root.allowed = root.root = true;
    install.group = "root";
    install.mode = 020600;
    reload.in_group = true;
    reload.mode = 020600;
    reload.rule = "/etc/udev/rules.d/60-quorl.rules";
    missing.exists = false;
    const access_case cases[] = {
        {"allowed", allowed, verdict_ok, "(crw-rw---- root:plugdev): this user may open it", ""},
        {"root", root, verdict_ok, "root may open it", ""},
        {"not in the group", join, verdict_fail, "this user may not open it",
         "sudo usermod -aG plugdev"},
        {"no rule", install, verdict_fail, "(crw------- root:root)",
         "sudo cp bridge/60-quorl.rules /etc/udev/rules.d/"},
        {"rule not applied", reload, verdict_fail, "may not open it",
         "/etc/udev/rules.d/60-quorl.rules is installed but not applied"},
        {"no node", missing, verdict_fail, "there is no device node /dev/bus/usb/003/005",
         "/dev/bus/usb"},
    };
    for (const access_case& c : cases) {
        SCOPED_TRACE(c.name);
        check got = judge_access(c.facts);
        EXPECT_EQ(got.step, "access");
        expect_check(got, c.result, c.detail, c.advice);
    }
}

TEST(probe_judge, a_kernel_driver_on_interface_0_is_named_with_its_unbind) {
    struct driver_case {
        const char* driver;
        verdict result;
        const char* detail;
        const char* advice;
    } cases[] = {
        {"", verdict_ok, "no kernel driver holds interface 3-2:1.0", ""},
        {"ch341", verdict_warn, "serial driver ch341 holds interface 3-2:1.0",
         "echo 3-2:1.0 | sudo tee /sys/bus/usb/drivers/ch341/unbind"},
        {"usbfs", verdict_fail, "another program has the board open", "stop that program"},
        {"usb-storage", verdict_warn, "the kernel driver usb-storage holds",
         "/sys/bus/usb/drivers/usb-storage/unbind"},
    };
    for (const driver_case& c : cases) {
        SCOPED_TRACE(c.driver);
        check got = judge_driver("3-2:1.0", c.driver);
        EXPECT_EQ(got.step, "driver");
        expect_check(got, c.result, c.detail, c.advice);
    }
}

TEST(probe_judge, a_frame_rate_is_set_against_the_chips_800_kb_per_second) {
    EXPECT_EQ(rate_text(960000, 1.2), "960000 bytes in 1.20 s: 800 KB/s, 100% of the chip's "
                                      "ideal 800 KB/s");
    EXPECT_EQ(rate_text(960000, 4.8), "960000 bytes in 4.80 s: 200 KB/s, 25% of the chip's "
                                      "ideal 800 KB/s");
    EXPECT_EQ(rate_text(960000, 0), "960000 bytes in under a microsecond");
}

// The report's closing line, its JSON document and its exit status, from the checks alone.
static std::string finished(report* r, int* status) {
    FILE* out = tmpfile();
    r->out = out;
    *status = report_finish(r);
    std::string text(4096, '\0');
    rewind(out);
    text.resize(fread(&text[0], 1, text.size(), out));
    fclose(out);
    return text;
}

TEST(probe_report, a_failed_check_fails_the_run_and_warnings_and_skips_do_not) {
    struct run_case {
        std::vector<verdict> verdicts;
        int status;
        const char* closing;
    } cases[] = {
        {{}, 0, "quorl-probe: every check passed\n"},
        {{verdict_ok, verdict_warn, verdict_skip}, 0, "quorl-probe: every check passed\n"},
        {{verdict_ok, verdict_fail}, 1, "quorl-probe: 1 check failed: step1\n"},
        {{verdict_fail, verdict_warn, verdict_fail},
         1,
         "quorl-probe: 2 checks failed: step0, step2\n"},
    };
    for (const run_case& c : cases) {
        report r;
        r.json = true; // nothing printed while checks are added
        for (size_t i = 0; i < c.verdicts.size(); ++i) {
            check k;
            k.step = "step" + std::to_string(i);
            k.result = c.verdicts[i];
            report_add(&r, k);
        }
        r.json = false;
        int status = -1;
        EXPECT_EQ(finished(&r, &status), c.closing);
        EXPECT_EQ(status, c.status);
    }
}

TEST(probe_report, the_json_document_carries_every_check_with_its_text_escaped) {
    report r;
    r.json = true;
    r.facts = {fact_text("version", "0.2.0"), fact_flag("write", false)};
    check c;
    c.step = "open";
    c.result = verdict_warn;
    c.detail = "a \"quoted\" name\\path\tand\nlines \x01";
    c.advice = "";
    c.facts = {fact_number("index", 3), fact_number("seconds", 1.25),
               fact_number("nan", 0.0 / 0.0)};
    report_add(&r, c);
    int status = -1;
    EXPECT_EQ(finished(&r, &status),
              "{\"program\":\"quorl-probe\",\"version\":\"0.2.0\",\"write\":false,\"passed\":true,"
              "\"checks\":[{\"step\":\"open\",\"verdict\":\"warn\",\"detail\":\"a \\\"quoted\\\" "
              "name\\\\path\\tand\\nlines \\u0001\",\"advice\":\"\",\"facts\":{\"index\":3,"
              "\"seconds\":1.250,\"nan\":null}}]}\n");
    EXPECT_EQ(status, 0);
}

TEST(probe_report, text_lines_carry_the_verdict_the_step_and_the_advice_below) {
    report r;
    FILE* out = tmpfile();
    r.out = out;
    check c;
    c.step = "status";
    c.result = verdict_fail;
    c.detail = "found";
    c.advice = "do this";
    report_add(&r, c);
    c.result = verdict_skip;
    c.advice.clear();
    report_add(&r, c);
    std::string text(256, '\0');
    rewind(out);
    text.resize(fread(&text[0], 1, text.size(), out));
    fclose(out);
    EXPECT_EQ(text, "FAIL  status: found\n      do this\nskip  status: found\n");
}
