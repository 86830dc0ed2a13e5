// The user's idleness as logind keeps it: the manager's IdleHint and IdleSinceHint, read over
// the system bus.
#include "blank.h"

#include <errno.h>
#include <string.h>
#include <time.h>

#include <systemd/sd-bus.h>

// What the run's thread may lose to a logind that does not answer (sd-bus would wait 25 s, the
// clocks stopped all the while), and how long logind is left alone after a failure: a bus that
// hangs before any call is made costs sd-bus's own wait, once in that time.
static constexpr uint64_t ask_timeout_us = 250000;
static constexpr double silent_for_s = 60;

struct idle_reader {
    sd_bus* bus = nullptr;
    std::string why;        // the bus could not be reached
    double quiet_until = 0; // monotonic seconds: a failure's status given until then
    idle_status failed;
};

static double monotonic_seconds() {
    struct timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

static const char login1[] = "org.freedesktop.login1";
static const char manager_path[] = "/org/freedesktop/login1";
static const char manager[] = "org.freedesktop.login1.Manager";

idle_reader* idle_open() {
    auto* reader = new idle_reader;
    int status = sd_bus_open_system(&reader->bus);
    if (status < 0) {
        reader->bus = nullptr;
        reader->why = std::string("no system bus: ") + strerror(-status);
    } else {
        sd_bus_set_method_call_timeout(reader->bus, ask_timeout_us);
    }
    return reader;
}

void idle_close(idle_reader* reader) {
    if (!reader) return;
    sd_bus_flush_close_unref(reader->bus);
    delete reader;
}

static std::string bus_error(const sd_bus_error& error, int status) {
    return std::string("logind cannot be asked: ") +
           (error.message ? error.message : strerror(-status));
}

idle_status idle_read(idle_reader* reader) {
    idle_status status;
    if (!reader->bus) {
        status.why = reader->why;
        return status;
    }
    if (monotonic_seconds() < reader->quiet_until) return reader->failed;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int idle = 0;
    int got = sd_bus_get_property_trivial(reader->bus, login1, manager_path, manager, "IdleHint",
                                          &error, 'b', &idle);
    uint64_t since_us = 0;
    if (got >= 0)
        got = sd_bus_get_property_trivial(reader->bus, login1, manager_path, manager,
                                          "IdleSinceHint", &error, 't', &since_us);
    if (got < 0) {
        status.why = bus_error(error, got);
        sd_bus_error_free(&error);
        reader->quiet_until = monotonic_seconds() + silent_for_s;
        reader->failed = status;
        return status;
    }
    status.known = true;
    status.idle = idle != 0;
    if (status.idle && since_us) {
        struct timespec now = {};
        clock_gettime(CLOCK_REALTIME, &now);
        double seconds = static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9 - since_us / 1e6;
        status.seconds = seconds > 0 ? seconds : 0;
    }
    return status;
}
