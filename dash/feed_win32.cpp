#include "feed_platform.h"

// Commands are not run on Windows: nothing to stop.
bool feed_line_open(feed_stop_line*, std::string*) { return true; }
void feed_line_raise(feed_stop_line*) {}
void feed_line_close(feed_stop_line*) {}
