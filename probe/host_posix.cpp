// The chip through libusb and sysfs, before and beside the bridge: the devices of the chip's
// vendors, the kernel driver of interface 0 (the interface's "driver" link in sysfs, else what
// usbfs answers), and the device node's rights.
#include "host.h"
#include "wire.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <libusb.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/usbdevice_fs.h>
#endif

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

static const char* const sysfs_devices = "/sys/bus/usb/devices/";

// What sysfs names the device by: the bus, then the hub ports down to it ("3-2", "1-1.4").
static std::string sysfs_name(libusb_device* device) {
    uint8_t ports[8];
    int depth = libusb_get_port_numbers(device, ports, sizeof ports);
    std::string name = std::to_string(libusb_get_bus_number(device));
    for (int i = 0; i < depth; ++i) name += (i ? "." : "-") + std::to_string(ports[i]);
    return name;
}

static std::string where_of(libusb_device* device) {
    uint8_t ports[8];
    int depth = libusb_get_port_numbers(device, ports, sizeof ports);
    std::string text = "bus " + std::to_string(libusb_get_bus_number(device));
    for (int i = 0; i < depth; ++i) text += (i ? "." : " port ") + std::to_string(ports[i]);
    return text + " address " + std::to_string(libusb_get_device_address(device));
}

// Interface 0 of the active configuration: "<device>:<configuration>.0".
static void read_driver(const std::string& name, usb_found* found) {
    std::error_code error;
    std::string configuration = "1";
    std::ifstream value(sysfs_devices + name + "/bConfigurationValue");
    if (value) value >> configuration;
    found->interface = name + ":" + configuration + ".0";
    fs::path interface = fs::path(sysfs_devices) / name / found->interface;
    if (!fs::is_directory(interface, error)) return;
    found->driver_known = true;
    fs::path link = fs::read_symlink(interface / "driver", error);
    found->driver = error ? "" : link.filename().string();
}

// usbfs's own answer, where sysfs shows no interface: the driver bound to interface 0,
// "usbfs" while a program holds it (USBDEVFS_GETDRIVER, linux/usbdevice_fs.h).
static void ask_usbfs(usb_found* found) {
#ifdef __linux__
    int fd = open(found->node.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    usbdevfs_getdriver request;
    memset(&request, 0, sizeof request);
    int r = ioctl(fd, USBDEVFS_GETDRIVER, &request);
    int error = errno;
    close(fd);
    if (r != 0 && error != ENODATA) return;
    found->driver_known = true;
    found->driver =
        r == 0 ? std::string(request.driver, strnlen(request.driver, sizeof request.driver)) : "";
#else
    (void)found;
#endif
}

bool usb_find(std::vector<usb_found>* found, std::string* why) {
    found->clear();
    libusb_context* context = nullptr;
    int r = libusb_init(&context);
    if (r != 0) {
        *why = std::string("libusb cannot reach the USB bus: ") +
               libusb_strerror(static_cast<libusb_error>(r));
        return false;
    }
    libusb_device** list = nullptr;
    ssize_t count = libusb_get_device_list(context, &list);
    if (count < 0) {
        *why = std::string("libusb cannot list the USB devices: ") +
               libusb_strerror(static_cast<libusb_error>(count));
        libusb_exit(context);
        return false;
    }
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor descriptor;
        if (libusb_get_device_descriptor(list[i], &descriptor) != 0 ||
            !judge_vendor(descriptor.idVendor))
            continue;
        usb_found device;
        device.vendor = descriptor.idVendor;
        device.product = descriptor.idProduct;
        device.release = descriptor.bcdDevice;
        device.bus = libusb_get_bus_number(list[i]);
        device.address = libusb_get_device_address(list[i]);
        device.where = where_of(list[i]);
        char node[40];
        snprintf(node, sizeof node, "/dev/bus/usb/%03u/%03u", device.bus, device.address);
        device.node = node;
        read_driver(sysfs_name(list[i]), &device);
        if (!device.driver_known) ask_usbfs(&device);
        found->push_back(device);
    }
    libusb_free_device_list(list, 1);
    libusb_exit(context);
    return true;
}

static bool member_of(gid_t group) {
    if (getegid() == group) return true;
    gid_t groups[256];
    int count = getgroups(256, groups);
    for (int i = 0; i < count; ++i)
        if (groups[i] == group) return true;
    return false;
}

// Where udev reads rules from (udev(7)), the installed rule's name.
static std::string installed_rule() {
    for (const char* folder : {"/etc/udev/rules.d/", "/run/udev/rules.d/", "/usr/lib/udev/rules.d/",
                               "/lib/udev/rules.d/", "/usr/local/lib/udev/rules.d/"}) {
        std::error_code error;
        std::string path = std::string(folder) + "60-quorl.rules";
        if (fs::exists(path, error)) return path;
    }
    return "";
}

check usb_access(const usb_found& device) {
    access_facts facts;
    facts.node = device.node;
    struct stat status;
    if (stat(device.node.c_str(), &status) != 0) {
        facts.exists = false;
        return judge_access(facts);
    }
    facts.mode = status.st_mode;
    struct passwd* owner = getpwuid(status.st_uid);
    struct group* group = getgrgid(status.st_gid);
    facts.owner = owner ? owner->pw_name : std::to_string(status.st_uid);
    facts.group = group ? group->gr_name : std::to_string(status.st_gid);
    facts.allowed = access(device.node.c_str(), R_OK | W_OK) == 0;
    facts.root = geteuid() == 0;
    facts.in_group = member_of(status.st_gid);
    facts.rule = installed_rule();
    return judge_access(facts);
}

check usb_driver(const usb_found& device) {
    if (device.driver_known) return judge_driver(device.interface, device.driver);
    check c;
    c.step = "driver";
    c.result = verdict_skip;
    c.detail = "neither sysfs nor usbfs says which driver holds interface " + device.interface;
    return c;
}

register_read usb_read_mode_register(const usb_found& device, uint8_t* value, std::string* why) {
    libusb_context* context = nullptr;
    if (libusb_init(&context) != 0) {
        *why = "libusb cannot reach the USB bus";
        return register_failed;
    }
    libusb_device** list = nullptr;
    ssize_t count = libusb_get_device_list(context, &list);
    libusb_device_handle* handle = nullptr;
    int r = LIBUSB_ERROR_NO_DEVICE;
    for (ssize_t i = 0; i < count; ++i)
        if (libusb_get_bus_number(list[i]) == device.bus &&
            libusb_get_device_address(list[i]) == device.address)
            r = libusb_open(list[i], &handle);
    if (count >= 0) libusb_free_device_list(list, 1);
    register_read result = register_failed;
    if (r != 0) {
        *why = std::string("cannot open it beside the bridge: ") +
               libusb_strerror(static_cast<libusb_error>(r));
    } else {
        // Two register addresses in wValue, as the serial driver reads register pairs; both
        // name 0x25, and each answer byte is its value. A vendor request needs no claim.
        unsigned char answer[2] = {0, 0};
        r = libusb_control_transfer(
            handle, LIBUSB_ENDPOINT_IN | LIBUSB_REQUEST_TYPE_VENDOR | LIBUSB_RECIPIENT_DEVICE,
            ch341_request_read_register, ch341_mode_value, 0, answer, sizeof answer,
            ch341_transfer_timeout_ms);
        if (r == LIBUSB_ERROR_PIPE) {
            result = register_stalled;
        } else if (r < 1) {
            *why = std::string("the request failed: ") +
                   libusb_strerror(static_cast<libusb_error>(r < 0 ? r : LIBUSB_ERROR_IO));
        } else {
            *value = answer[0];
            result = register_done;
        }
        libusb_close(handle);
    }
    libusb_exit(context);
    return result;
}

std::string library_path(const void* entry) {
    Dl_info info;
    return dladdr(entry, &info) && info.dli_fname ? info.dli_fname : "";
}

std::string bridge_capture(bool* ours) {
    const char* set = getenv("QUORL_BRIDGE_CAPTURE");
    *ours = !set || !*set;
    if (!*ours) return set;
    std::error_code error;
    fs::path folder = fs::temp_directory_path(error);
    if (error) return "";
    std::string path = (folder / ("quorl-probe-" + std::to_string(getpid()) + ".pcap")).string();
    setenv("QUORL_BRIDGE_CAPTURE", path.c_str(), 1);
    return path;
}

const char* const library_advice =
    "install the bridge (libch341dll.so, bridge/README.md), or point LD_LIBRARY_PATH at the "
    "folder that holds it";
const char* const open_advice =
    "the bridge library says why on standard error, in a line led by libch341dll: (or "
    "quorl-sim: for the simulated board)";
