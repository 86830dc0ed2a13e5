#include "cli_common.h"

#include "message.h"

#include <stdio.h>

int cli_failed(const std::string& text) {
    fprintf(stderr, "quorl-dash: %s\n", message_readable(text).c_str());
    return status_failed;
}

int cli_refused(const std::string& text) {
    fprintf(stderr, "quorl-dash: %s\n", message_readable(text).c_str());
    return status_usage;
}

int cli_written(int status) {
    if (fflush(stdout) != 0) return cli_failed("standard output cannot be written");
    return status;
}

bool cli_layout_load(const std::string& path, dash_layout* layout) {
    std::vector<layout_error> errors;
    if (layout_read(path, layout, &errors)) return true;
    for (const layout_error& error : errors) {
        std::string line = message_readable(layout_error_text(path, error));
        fprintf(stderr, error.mark.line ? "%s\n" : "quorl-dash: %s\n", line.c_str());
    }
    if (errors.size() > 1 || errors[0].mark.line)
        cli_failed(path + ": " + std::to_string(errors.size()) +
                   (errors.size() == 1 ? " error" : " errors") + ", not a layout");
    return false;
}
