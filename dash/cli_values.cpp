#include "cli_common.h"
#include "commands.h"

int dash_values(const values_request& request) {
    dash_layout layout;
    if (!cli_layout_load(request.file, &layout)) return status_failed;
    return cli_failed("values: not built yet");
}
