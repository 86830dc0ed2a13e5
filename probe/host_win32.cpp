// The chip through SetupAPI: every present USB device of the chip's vendors, whichever driver
// it has, since the vendor's DLL sees only the devices on its own driver.
#include "host.h"

#include <windows.h>

#include <setupapi.h>
#include <stdlib.h>

// A registry property as text: the first string of a list (hardware IDs come as several).
static std::string property(HDEVINFO set, SP_DEVINFO_DATA* info, DWORD which) {
    char text[1024];
    DWORD type = 0;
    if (!SetupDiGetDeviceRegistryPropertyA(set, info, which, &type, reinterpret_cast<BYTE*>(text),
                                           sizeof text - 2, nullptr))
        return "";
    text[sizeof text - 2] = text[sizeof text - 1] = '\0';
    return text;
}

// "USB\VID_1A86&PID_5512&REV_0304": the hex after each key.
static unsigned id_field(const std::string& ids, const char* key) {
    size_t at = ids.find(key);
    return at == std::string::npos ? 0 : strtoul(ids.substr(at + 4, 4).c_str(), nullptr, 16);
}

bool usb_find(std::vector<usb_found>* found, std::string* why) {
    found->clear();
    HDEVINFO set = SetupDiGetClassDevsA(nullptr, "USB", nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) {
        *why = "SetupAPI lists no USB devices (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    SP_DEVINFO_DATA info;
    info.cbSize = sizeof info;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &info); ++i) {
        std::string ids = property(set, &info, SPDRP_HARDWAREID);
        usb_found device;
        device.vendor = static_cast<uint16_t>(id_field(ids, "VID_"));
        if (!judge_vendor(device.vendor)) continue;
        device.product = static_cast<uint16_t>(id_field(ids, "PID_"));
        device.release = static_cast<uint16_t>(id_field(ids, "REV_"));
        device.where = property(set, &info, SPDRP_LOCATION_INFORMATION);
        if (device.where.empty()) device.where = "an unknown place";
        char instance[512];
        if (SetupDiGetDeviceInstanceIdA(set, &info, instance, sizeof instance, nullptr))
            device.node = instance;
        device.driver_known = true;
        device.driver = property(set, &info, SPDRP_SERVICE);
        found->push_back(device);
    }
    SetupDiDestroyDeviceInfoList(set);
    return true;
}

check usb_access(const usb_found&) {
    check c;
    c.step = "access";
    c.result = verdict_skip;
    c.detail = "Windows gives access through the device's driver; there are no rights to check";
    return c;
}

check usb_driver(const usb_found& device) {
    check c;
    c.step = "driver";
    c.facts = {fact_text("driver", device.driver)};
    if (device.driver.empty()) {
        c.result = verdict_fail;
        c.detail = "no driver is installed for it";
        c.advice = "install the vendor's parallel-mode driver (CH341PAR), which brings "
                   "CH341DLL.DLL: the DLL sees only the devices on that driver";
        return c;
    }
    c.detail = "its driver service is " + device.driver;
    return c;
}

register_read usb_read_mode_register(const usb_found&, uint8_t*, std::string* why) {
    *why = "the vendor's DLL has no entry that reads it";
    return register_unsupported;
}

std::string library_path(const void* entry) {
    HMODULE module = nullptr;
    char path[MAX_PATH];
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<const char*>(entry), &module))
        return "";
    DWORD size = GetModuleFileNameA(module, path, sizeof path);
    return size > 0 && size < sizeof path ? std::string(path, size) : "";
}

// The vendor's DLL writes no capture: USBPcap does (HARDWARE.md).
std::string bridge_capture(bool* ours) {
    *ours = false;
    return "";
}

const char* const library_advice =
    "put the vendor's CH341DLL.DLL (CH341DLLA64.DLL for a 64-bit build) beside quorl-probe.exe "
    "or in the system folder";
const char* const open_advice =
    "the DLL opens only devices on the vendor's parallel driver (CH341PAR): check that Device "
    "Manager shows the board under it";
