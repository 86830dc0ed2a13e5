#include "judge.h"

#include "ch341.h"
#include "wire.h"

// The chip chooses its mode from strap pins at power-up, or from its EEPROM; neither is
// something quorl can change.
static const char* const strap_advice =
    "the board's wiring or the chip's EEPROM chooses the mode at power-up: quorl needs the CH341 "
    "in parallel mode (product 5512); ask the board's maker, and see HARDWARE.md";

bool judge_vendor(uint16_t vendor) { return vendor == ch341_vendor || vendor == ch341_vendor_old; }

id_meaning judge_id(uint16_t vendor, uint16_t product) {
    id_meaning m;
    if (!judge_vendor(vendor)) {
        m.mode = "not a device of the CH341's maker";
        return m;
    }
    switch (product) {
    case ch341_product_parallel:
        m.parallel = true;
        m.mode = "a CH341 in parallel mode (EPP/MEM, or I2C/SPI)";
        break;
    case ch341_product_serial:
        m.mode = "a CH341 strapped for serial mode";
        m.advice = strap_advice;
        break;
    case ch341_product_printer:
        m.mode = "a CH341 strapped for printer mode";
        m.advice = strap_advice;
        break;
    case ch340_product:
        m.mode = "a CH340, a USB-serial chip with no parallel mode";
        m.advice = "this is not the board's bridge: a CH340 cannot drive the board";
        break;
    default:
        m.mode = "a device of the CH341's maker with an ID the datasheet does not name";
        m.advice = "a board maker may change the IDs through the chip's EEPROM; quorl's bridge "
                   "opens 1a86:5512 and 4348:5512 only (see HARDWARE.md)";
        break;
    }
    return m;
}

std::string release_text(uint16_t release) {
    char text[16];
    snprintf(text, sizeof text, "%x.%02x", release >> 8, release & 0xFF);
    return text;
}

// The vendor's header (CH341DLL.H, CH341GetVerIC) names three versions.
std::string chip_name(uint32_t version) {
    switch (version) {
    case ch341_version_ch341:
        return "CH341";
    case ch341_version_a:
        return "CH341A";
    case ch341_version_a3:
        return "CH341A3";
    }
    return "";
}

constexpr uint32_t pin_err = CH341_PIN_ERR, pin_int = CH341_PIN_INT, pin_slct = CH341_PIN_SLCT,
                   pin_wait = CH341_PIN_WAIT, pin_reset = CH341_PIN_RESET;

static const char* level(uint32_t status, uint32_t pin) { return status & pin ? "high" : "low"; }

check judge_status(const std::string& step, uint32_t status) {
    check c;
    c.step = step;
    bool wait_low = !(status & pin_wait), reset_low = !(status & pin_reset);
    c.detail = "pins " + hex_word(status, 8) + ": WAIT# " + level(status, pin_wait) + ", RESET# " +
               level(status, pin_reset) + ", ERR# " + level(status, pin_err) + ", INT# " +
               level(status, pin_int) + ", SLCT " + level(status, pin_slct) + ", D7-D0 " +
               hex_byte(status & 0xFF);
    if (wait_low) {
        c.result = verdict_warn;
        c.detail += ": WAIT# low holds the bus, so every write waits until it times out";
        c.advice = "the board is not ready: check its power and its WAIT# line; a write to it "
                   "fails after the bridge's timeout (on Windows it hangs when the DLL has no "
                   "CH341SetTimeout)";
    }
    if (reset_low) {
        c.result = verdict_warn;
        c.detail += ": RESET# low holds the board in reset";
        c.advice += std::string(c.advice.empty() ? "" : "; ") +
                    "the chip drives RESET# low during its init pulse only: unplug the board and "
                    "plug it in again";
    }
    c.facts = {fact_text("pins", hex_word(status, 8)), fact_text("wait", level(status, pin_wait)),
               fact_text("reset", level(status, pin_reset))};
    return c;
}

// The mode switch (40 9A 2525 0202) writes 0x02 into register 0x25, twice.
check judge_mode_register(const std::string& step, uint8_t value, bool after_writes) {
    check c;
    c.step = step;
    c.facts = {fact_number("register_25", value)};
    // A read-back proves what the register holds, not which mode the chip runs.
    c.detail = "register 0x25 reads back " + hex_byte(value);
    if (value == ch341_mode_mem) {
        c.detail += ", the value the mode switch writes";
    } else if (!after_writes) {
        c.detail += ", not yet the mode switch's " + hex_byte(ch341_mode_mem) +
                    ": the bridge switches the chip before its first write";
    } else {
        c.result = verdict_warn;
        c.detail += " after the writes, not the mode switch's " + hex_byte(ch341_mode_mem) +
                    ": the switch did not hold in the register";
        c.advice = "if the board stayed blank, run again with QUORL_BRIDGE_INIT=1 (the init "
                   "pulse after the mode switch) and send a capture (HARDWARE.md)";
    }
    return c;
}

// As ls shows it: a character device (octal 020000 in the type bits) leads with "c".
static std::string mode_string(unsigned mode) {
    std::string text = (mode & 0170000) == 0020000 ? "c" : "-";
    const char* letters = "rwxrwxrwx";
    for (int bit = 8; bit >= 0; --bit) text += mode & (1u << bit) ? letters[8 - bit] : '-';
    return text;
}

check judge_access(const access_facts& f) {
    check c;
    c.step = "access";
    c.facts = {fact_text("node", f.node), fact_flag("allowed", f.exists && f.allowed)};
    if (!f.exists) {
        c.result = verdict_fail;
        c.detail = "there is no device node " + f.node;
        c.advice = "the kernel made no node for it: check that /dev/bus/usb is there (udev)";
        return c;
    }
    c.detail = f.node + " (" + mode_string(f.mode) + " " + f.owner + ":" + f.group + ")";
    if (f.allowed) {
        c.detail += f.root ? ": root may open it" : ": this user may open it";
        return c;
    }
    c.result = verdict_fail;
    c.detail += ": this user may not open it";
    // Read and write for the group (octal 060), as the rule gives plugdev.
    bool group_may = (f.mode & 060) == 060 && f.group != "root";
    if (group_may && !f.in_group) {
        c.advice = "join the group " + f.group + " (sudo usermod -aG " + f.group +
                   " \"$USER\"), then log out and in again";
    } else if (f.rule.empty()) {
        c.advice = "install the udev rule: sudo cp bridge/60-quorl.rules /etc/udev/rules.d/ && "
                   "sudo udevadm control --reload && sudo udevadm trigger, then unplug the board "
                   "and plug it in again";
    } else {
        c.advice = "the rule " + f.rule +
                   " is installed but not applied to this node: sudo "
                   "udevadm control --reload && sudo udevadm trigger, then unplug the board and "
                   "plug it in again";
    }
    return c;
}

check judge_driver(const std::string& interface_name, const std::string& driver) {
    check c;
    c.step = "driver";
    c.facts = {fact_text("interface", interface_name), fact_text("driver", driver)};
    if (driver.empty()) {
        c.detail = "no kernel driver holds interface " + interface_name;
        return c;
    }
    std::string unbind =
        "echo " + interface_name + " | sudo tee /sys/bus/usb/drivers/" + driver + "/unbind";
    if (driver == "usbfs") {
        c.result = verdict_fail;
        c.detail = "interface " + interface_name +
                   " is claimed through usbfs: another program has the board open";
        c.advice = "stop that program (another quorl, a flashing tool); the bridge cannot claim "
                   "the board while it runs";
    } else if (driver == "ch341") {
        c.result = verdict_warn;
        c.detail = "the kernel's serial driver ch341 holds interface " + interface_name +
                   ": this kernel has 1a86:5512 in that driver (added in 5.10, removed again in "
                   "the stable kernels of February 2022)";
        c.advice =
            "the bridge detaches it for its connection; to keep it away from the board: " + unbind +
            ", or a kernel with the removal (HARDWARE.md, the serial driver)";
    } else {
        c.result = verdict_warn;
        c.detail = "the kernel driver " + driver + " holds interface " + interface_name;
        c.advice =
            "the bridge detaches it for its connection; to free the board for good: " + unbind;
    }
    return c;
}

// The chip's ideal MEM rate: about 800 KB/s, 1.2 s a frame.
constexpr double chip_ideal_kb_per_second = 800;

std::string rate_text(uint32_t bytes, double seconds) {
    char text[160];
    if (seconds < 1e-6) {
        snprintf(text, sizeof text, "%u bytes in under a microsecond",
                 static_cast<unsigned>(bytes));
        return text;
    }
    double rate = bytes / seconds / 1000;
    snprintf(text, sizeof text,
             "%u bytes in %.2f s: %.0f KB/s, %.0f%% of the chip's ideal %.0f KB/s",
             static_cast<unsigned>(bytes), seconds, rate, 100 * rate / chip_ideal_kb_per_second,
             chip_ideal_kb_per_second);
    return text;
}
