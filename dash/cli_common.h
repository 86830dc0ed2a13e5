// What quorl-dash's commands share: their exit statuses, their messages, a layout loaded with its
// errors printed as editors read them.
#ifndef QUORL_DASH_CLI_COMMON_H
#define QUORL_DASH_CLI_COMMON_H

#include "feed.h"
#include "layout.h"

#include <string>

enum { status_failed = 1, status_usage = 2 };

// "quorl-dash: TEXT" on standard error; status_failed.
int cli_failed(const std::string& text);
// The same for a request that cannot be taken as it is; status_usage.
int cli_refused(const std::string& text);
// `status`, or status_failed with a message when standard output could not be written.
int cli_written(int status);
// The layout at `path`, or its errors on standard error, one a line, those with a place first
// ("FILE:LINE:COLUMN: ..."), then what they amount to.
bool cli_layout_load(const std::string& path, dash_layout* layout);

// Every source of `settings` read once, the system's twice a second apart so that its rates
// are figures (the others meanwhile), into *values: 0; the stop's status when a stop came
// first (commands in flight ended); status_failed, said, when a source cannot be opened.
int cli_read_once(feed_settings settings, const std::string& file, render_values* values);

#endif
