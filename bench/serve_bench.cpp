// Prints how quickly quorl-serve acts, against the simulated board in this process: the time
// from writing a PUT of a raw frame to its first block reaching the board (the board's trace
// gaining its first data write), and the events' latency (that block to its progress event at
// a stream reader; an attribute's 202 to its event, which includes the simulated board drawing
// its screen.png anew for the new attribute, inside the write). Then what the finder costs the
// bridge at idle (the board's trace, a line a call, over 20 s, as calls a minute), with every
// board and with --board 0; how soon a board unplugged and plugged in again is open again;
// and the process's memory under load: rounds of raw frames and fills, its resident size after
// each and its peak.
#include "serve_test.h"

#include <quorl.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <thread>

using clock_type = std::chrono::steady_clock;

static double ms(clock_type::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

static size_t file_size(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
}

// Reads the stream until `text` comes; when it came.
static clock_type::time_point await(int s, std::string* stream, const std::string& text) {
    char buffer[8192];
    for (size_t at; (at = stream->find(text)) == std::string::npos;) {
        ssize_t n = recv(s, buffer, sizeof buffer, 0);
        if (n <= 0) return clock_type::time_point{};
        stream->append(buffer, static_cast<size_t>(n));
    }
    clock_type::time_point now = clock_type::now();
    stream->erase(0, stream->find(text) + text.size());
    return now;
}

static size_t lines_in(const std::string& path) {
    std::string text = read_file(path);
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// A field of /proc/self/status in kB (VmRSS, VmHWM); 0 where there is none.
static long status_kb(const char* field) {
    std::string text = read_file("/proc/self/status");
    size_t at = text.find(std::string(field) + ":");
    return at == std::string::npos ? 0 : atol(text.c_str() + at + strlen(field) + 1);
}

static bool start_service(serve_service* service, const std::vector<unsigned>& boards) {
    serve_settings settings;
    settings.listen.port = 0;
    settings.boards = boards;
    std::string why;
    if (serve_start(service, settings, nullptr, &why)) return true;
    fprintf(stderr, "serve_bench: %s\n", why.c_str());
    return false;
}

// One request on a connection of its own; its status.
static int put(uint16_t port, const std::string& path, const std::string& body) {
    int s = http_connect(port);
    http_write(s, "PUT " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                      "\r\nContent-Length: " + std::to_string(body.size()) +
                      "\r\nConnection: close\r\n\r\n" + body);
    int status = http_read(s).status;
    http_close(s);
    return status;
}

// The bridge calls the finder makes at idle with one board present, scaled to a minute.
static bool idle_calls(const std::string& trace, const std::vector<unsigned>& boards) {
    const int seconds = 20;
    serve_service service;
    if (!start_service(&service, boards)) return false;
    size_t before = lines_in(trace);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    size_t calls = lines_in(trace) - before;
    serve_stop(&service);
    printf("%-40s %7.1f a minute (%zu in %d s)\n",
           boards.empty() ? "bridge calls at idle, every board" : "bridge calls at idle, --board 0",
           calls * 60.0 / seconds, calls, seconds);
    return true;
}

static void print(const char* what, std::vector<double> values) {
    std::sort(values.begin(), values.end());
    printf("%-40s median %7.3f ms   best %7.3f ms   worst %7.3f ms\n", what,
           values[values.size() / 2], values.front(), values.back());
}

// How soon a board unplugged and plugged in again is open again: from its folder's fault file
// going to the board's "open" in the listing, five times.
static bool recovery(const std::string& work) {
    // The simulated board's unplug: while the fault is on, its folder's file unplugs it.
    setenv("QUORL_SIM_FAIL", "unplugged", 1);
    serve_service service;
    if (!start_service(&service, {})) return false;
    std::vector<double> back;
    std::string unplugged = work + "/board/unplugged";
    auto open = [&] {
        return boards_json(&service.boards).find("\"open\":true") != std::string::npos;
    };
    for (int k = 0; k < 5; ++k) {
        write_file(unplugged, "");
        // The loss is seen when a call fails: a frame sent to the unplugged board.
        put(service.port, "/api/boards/0/frame", test_frame(static_cast<uint32_t>(900 + k)));
        if (!wait_until([&] { return !open(); })) break;
        clock_type::time_point plugged = clock_type::now();
        remove(unplugged.c_str());
        if (!wait_until(open)) break;
        back.push_back(ms(clock_type::now() - plugged));
    }
    serve_stop(&service);
    unsetenv("QUORL_SIM_FAIL");
    if (back.size() != 5) {
        fprintf(stderr, "serve_bench: the board did not come back\n");
        return false;
    }
    print("plugged in again to open again", back);
    return true;
}

// Rounds of 100 raw frames and 2,000 fills, the board idle again at the end of each: resident
// size after each round, and the peak.
static bool memory_under_load() {
    serve_service service;
    if (!start_service(&service, {})) return false;
    const std::string fill = "{\"rgb\":\"#ff8000\"}";
    printf("resident size at the start               %7ld kB\n", status_kb("VmRSS"));
    for (int round = 1; round <= 6; ++round) {
        int refused = 0;
        for (int k = 0; k < 100; ++k)
            refused += put(service.port, "/api/boards/0/frame",
                           test_frame(static_cast<uint32_t>(round * 100 + k))) != 202;
        for (int k = 0; k < 2000; ++k)
            refused += put(service.port, "/api/boards/0/fill", fill) != 202;
        wait_until([&] {
            std::string json = boards_json(&service.boards);
            return json.find("\"in_flight\":false") != std::string::npos &&
                   json.find("\"waiting\":false") != std::string::npos;
        });
        printf("resident size after round %d              %7ld kB%s\n", round, status_kb("VmRSS"),
               refused ? " (some requests refused)" : "");
    }
    printf("peak resident size (VmHWM)               %7ld kB\n", status_kb("VmHWM"));
    serve_stop(&service);
    return true;
}

int main() {
    std::string work = workspace_make();
    setenv("QUORL_SIM_DIR", (work + "/board").c_str(), 1);
    std::string trace = work + "/trace";
    setenv("QUORL_SIM_TRACE", trace.c_str(), 1);
    serve_service service;
    if (!start_service(&service, {})) return 1;
    std::string host = "127.0.0.1:" + std::to_string(service.port);
    int events = http_connect(service.port);
    http_write(events, "GET /api/events HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
    std::string stream;
    await(events, &stream, "quorl-serve events");

    const int rounds = 30;
    std::vector<double> first_block, progress, attribute;
    for (int k = 0; k < rounds; ++k) {
        std::string frame = test_frame(static_cast<uint32_t>(k));
        std::string request = "PUT /api/boards/0/frame HTTP/1.1\r\nHost: " + host +
                              "\r\nContent-Length: 960000\r\nConnection: close\r\n\r\n" + frame;
        size_t before = file_size(trace);
        int s = http_connect(service.port);
        clock_type::time_point start = clock_type::now();
        http_write(s, request);
        // The clear pulse is two control writes; the first data write follows them.
        while (read_file(trace).find("write0", before) == std::string::npos) {}
        clock_type::time_point landed = clock_type::now();
        http_read(s);
        http_close(s);
        clock_type::time_point told = await(events, &stream, "\"sent\":4096,");
        await(events, &stream, "\"type\":\"frame-done\"");
        first_block.push_back(ms(landed - start));
        progress.push_back(ms(told - landed));

        const char* name = k % 2 ? "REVERSE" : "NO_CHANGE";
        std::string body = std::string("{\"attribute\":\"") + name + "\"}";
        s = http_connect(service.port);
        http_write(s, "PUT /api/boards/0/attribute HTTP/1.1\r\nHost: " + host +
                          "\r\nContent-Length: " + std::to_string(body.size()) +
                          "\r\nConnection: close\r\n\r\n" + body);
        http_read(s);
        clock_type::time_point answered = clock_type::now();
        http_close(s);
        clock_type::time_point event =
            await(events, &stream, std::string("\"attribute\":\"") + name + "\"");
        attribute.push_back(ms(event - answered));
    }
    printf("quorl-serve on the simulated board, %d rounds\n", rounds);
    print("PUT of a raw frame to its first block", first_block);
    print("first block to its progress event", progress);
    print("attribute's 202 to its event", attribute);
    http_close(events);
    serve_stop(&service);
    bool done =
        idle_calls(trace, {}) && idle_calls(trace, {0}) && recovery(work) && memory_under_load();
    workspace_remove(work);
    return done ? 0 : 1;
}
