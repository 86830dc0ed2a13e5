#include "feed.h"

// Not built yet: a feed that reads nothing.
struct feed {};

feed* feed_start(const feed_settings&, std::string*) { return new feed; }
void feed_stop(feed* f) { delete f; }
uint64_t feed_take(feed*, render_values*, std::vector<value_change>*) { return 0; }
bool feed_wait(feed*, uint64_t, double) { return false; }
double feed_clock() { return 0; }
