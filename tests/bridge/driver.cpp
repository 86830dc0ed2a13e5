// Calls the bridge library's entries directly, as a program that drives several boards at
// once would. The library is loaded by its plain name, from the loader's path; each argument
// is one call, answered by one line:
//   open:N     "open N ok" or "open N failed"
//   close:N    "close N"
//   name:N     "name N <what the library calls the device>", or "name N none"
//   write:N:S  S bytes at address 0, each 0xA0 + N: "write N ok S", or "write N fail <moved>"
//   read:N:S   S bytes from address 0: "read N ok S", or "read N fail <moved>"
// and through the optional entries:
//   version:N  "version N <CH341GetVerIC in hex>"
//   status:N   "status N ok <the pins in hex>", or "status N fail"
//   timeout:N:W:R  CH341SetTimeout(N, W, R): "timeout N ok" or "timeout N fail"
//   quiet:Q    QuorlBridgeQuiet(Q): "quiet Q was <the setting it replaced>"
//   wait:T     QuorlBridgeWait(T), T in ms: "wait <what it gave>"
#include "ch341.h"

#include <dlfcn.h>
#include <stdio.h>

#include <string>
#include <vector>

int main(int argc, char** argv) {
    void* library = dlopen("libch341dll.so", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        printf("no library: %s\n", dlerror());
        return 1;
    }
    auto open = reinterpret_cast<ch341_open_fn>(dlsym(library, "CH341OpenDevice"));
    auto close = reinterpret_cast<ch341_close_fn>(dlsym(library, "CH341CloseDevice"));
    auto name = reinterpret_cast<ch341_get_device_name_fn>(dlsym(library, "CH341GetDeviceName"));
    auto write = reinterpret_cast<ch341_mem_fn>(dlsym(library, "CH341MemWriteAddr0"));
    auto read = reinterpret_cast<ch341_mem_fn>(dlsym(library, "CH341MemReadAddr0"));
    auto version = reinterpret_cast<ch341_get_ver_ic_fn>(dlsym(library, "CH341GetVerIC"));
    auto status = reinterpret_cast<ch341_get_status_fn>(dlsym(library, "CH341GetStatus"));
    auto timeout = reinterpret_cast<ch341_set_timeout_fn>(dlsym(library, "CH341SetTimeout"));
    auto quiet = reinterpret_cast<quorl_bridge_quiet_fn>(dlsym(library, "QuorlBridgeQuiet"));
    auto wait = reinterpret_cast<quorl_bridge_wait_fn>(dlsym(library, "QuorlBridgeWait"));
    if (!open || !close || !name || !write || !read || !version || !status || !timeout || !quiet ||
        !wait) {
        puts("an entry is missing");
        return 1;
    }
    for (int i = 1; i < argc; ++i) {
        char verb[8] = "";
        unsigned index = 0, size = 0, more = 0;
        int fields = sscanf(argv[i], "%7[a-z]:%u:%u:%u", verb, &index, &size, &more);
        std::string call = verb;
        if (fields >= 2 && call == "open") {
            bool ok = open(index) != reinterpret_cast<void*>(-1);
            printf("open %u %s\n", index, ok ? "ok" : "failed");
        } else if (fields >= 2 && call == "close") {
            close(index);
            printf("close %u\n", index);
        } else if (fields >= 2 && call == "name") {
            const char* text = static_cast<const char*>(name(index));
            printf("name %u %s\n", index, text ? text : "none");
        } else if (fields == 3 && call == "write") {
            std::vector<uint8_t> data(size, static_cast<uint8_t>(0xA0 + index));
            uint32_t length = size;
            bool ok = write(index, data.data(), &length) != 0;
            printf("write %u %s %u\n", index, ok ? "ok" : "fail", static_cast<unsigned>(length));
        } else if (fields == 3 && call == "read") {
            std::vector<uint8_t> data(size);
            uint32_t length = size;
            bool ok = read(index, data.data(), &length) != 0;
            printf("read %u %s %u\n", index, ok ? "ok" : "fail", static_cast<unsigned>(length));
        } else if (fields >= 2 && call == "version") {
            printf("version %u %x\n", index, static_cast<unsigned>(version(index)));
        } else if (fields >= 2 && call == "status") {
            uint32_t pins = 0;
            if (status(index, &pins))
                printf("status %u ok %06x\n", index, static_cast<unsigned>(pins));
            else
                printf("status %u fail\n", index);
        } else if (fields == 4 && call == "timeout") {
            bool ok = timeout(index, size, more) != 0;
            printf("timeout %u %s\n", index, ok ? "ok" : "fail");
        } else if (fields >= 2 && call == "quiet") {
            printf("quiet %u was %d\n", index, quiet(int(index)));
        } else if (fields >= 2 && call == "wait") {
            printf("wait %d\n", wait(index));
        } else {
            printf("cannot read \"%s\"\n", argv[i]);
            return 1;
        }
        fflush(stdout);
    }
    dlclose(library);
    return 0;
}
