#include "source_command.h"

command_result command_run(const command_settings&) {
    command_result result;
    result.error = "commands are not run on Windows yet";
    return result;
}
