#include "binding.h"

static void* CH341_CALL no_open(uint32_t) { return reinterpret_cast<void*>(-1); }
static void CH341_CALL no_close(uint32_t) {}
static void* CH341_CALL no_name(uint32_t) { return nullptr; }
static uint32_t CH341_CALL no_version(void) { return 0; }
static int CH341_CALL no_transfer(uint32_t, void*, uint32_t* length) {
    if (length) *length = 0;
    return 0;
}

const bridge_ops null_bridge = {no_open,     no_close,    no_name,    no_version,
                                no_transfer, no_transfer, no_transfer};

bridge_ops bridge_with_writes(ch341_mem_fn write0, ch341_mem_fn write1) {
    bridge_ops ops = null_bridge;
    ops.write0 = write0;
    ops.write1 = write1;
    return ops;
}
