// The HTTP side, over libmicrohttpd: the trust rules and limits first, then the routes.
#include "server.h"

#include "body.h"
#include "json.h"
#include "message.h"
#include "page.h"

#include <microhttpd.h>

#include <string.h>

#include <chrono>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

namespace {
// What a request keeps between the calls that bring its body.
struct request_state {
    std::vector<uint8_t> body;
    uint64_t reserved = 0;  // bytes of the bodies' budget it holds
    bool announced = false; // its Content-Length was reserved whole
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

struct answer {
    unsigned status = 200;
    std::string type = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};
} // namespace

static answer error_answer(unsigned status, const std::string& why) {
    return answer{status, "application/json", "{\"error\":" + json_quote(why) + "}", {}};
}

static void log_line(serve_service* service, const std::string& line) {
    if (service->log) service->log(iso_time(std::chrono::system_clock::now()) + "\t" + line);
}

// A request as a log line shows it: whatever its path decodes to stays on one line.
static std::string request_text(const char* method, const char* url) {
    return message_readable(std::string(method) + " " + (url ? url : ""));
}

// Headers every answer carries: no framing by another page, no type guessing, no caching.
static void common_headers(MHD_Response* response) {
    MHD_add_response_header(response, "Content-Security-Policy", "frame-ancestors 'none'");
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(response, "Cache-Control", "no-store");
}

static MHD_Result send_answer(serve_service* service, MHD_Connection* connection,
                              const char* method, const char* url, const answer& a) {
    MHD_Response* response = MHD_create_response_from_buffer(
        a.body.size(), const_cast<char*>(a.body.data()), MHD_RESPMEM_MUST_COPY);
    if (!response) return MHD_NO;
    if (a.headers.empty() || a.headers.front().first != "Content-Security-Policy")
        common_headers(response);
    else
        MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(response, "Content-Type", a.type.c_str());
    for (const auto& [name, value] : a.headers)
        MHD_add_response_header(response, name.c_str(), value.c_str());
    MHD_Result result = MHD_queue_response(connection, a.status, response);
    MHD_destroy_response(response);
    log_line(service, request_text(method, url) + " " + std::to_string(a.status));
    return result;
}

static const char* header(MHD_Connection* connection, const char* name) {
    return MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
}

static MHD_Result collect_query(void* cls, MHD_ValueKind, const char* key, const char* value) {
    static_cast<query_list*>(cls)->emplace_back(key ? key : "", value ? value : "");
    return MHD_YES;
}

// "/api/boards/N/<what>": N and <what>; false for any other path.
static bool board_path(const std::string& url, unsigned* slot, std::string* what) {
    static const std::string lead = "/api/boards/";
    if (url.compare(0, lead.size(), lead) != 0) return false;
    size_t slash = url.find('/', lead.size());
    if (slash == std::string::npos) return false;
    std::string number = url.substr(lead.size(), slash - lead.size());
    if (number.empty() || number.size() > 2) return false;
    unsigned n = 0;
    for (char c : number) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    *slot = n;
    *what = url.substr(slash + 1);
    return *what == "frame" || *what == "fill" || *what == "pattern" || *what == "attribute" ||
           *what == "screen.png";
}

static answer queued(board_result result, unsigned slot, const std::string& more) {
    if (result == board_unknown) return error_answer(404, "no board " + std::to_string(slot));
    return answer{202,
                  "application/json",
                  "{\"board\":" + std::to_string(slot) + ",\"queued\":true" + more + "}",
                  {}};
}

static answer page_answer() {
    answer a{200, "text/html; charset=utf-8", std::string(serve_page, serve_page_size), {}};
    // Everything the page needs is in it; it talks to this server alone.
    a.headers.emplace_back("Content-Security-Policy",
                           "default-src 'none'; script-src 'unsafe-inline'; style-src "
                           "'unsafe-inline'; img-src blob: data:; connect-src 'self'; "
                           "base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
    a.headers.emplace_back("Cache-Control", "no-store");
    return a;
}

// A board's route, once the body (if any) is in.
static answer board_route(serve_service* service, MHD_Connection* connection, unsigned slot,
                          const std::string& what, const std::vector<uint8_t>& body) {
    board_set* boards = &service->boards;
    if (what == "screen.png") {
        std::vector<uint8_t> png;
        bool unknown = false;
        if (!boards_screen(boards, slot, &png, &unknown))
            return error_answer(404, unknown ? "no board " + std::to_string(slot)
                                             : "board " + std::to_string(slot) +
                                                   " has not been sent a frame yet");
        return answer{200, "image/png", std::string(png.begin(), png.end()), {}};
    }
    bool replaced = false;
    if (what == "attribute") {
        json_object object;
        std::string why;
        if (!json_read_object(std::string(body.begin(), body.end()), &object, &why))
            return error_answer(400, why);
        auto found = object.find("attribute");
        if (found == object.end() || found->second.kind != json_value::string || object.size() != 1)
            return error_answer(400, "the body is {\"attribute\": \"NAME\"}");
        board_result result = boards_set_attribute(boards, slot, found->second.text);
        if (result == board_bad_attribute)
            return error_answer(400, "unknown attribute \"" + found->second.text +
                                         "\" (NO_CHANGE, ONLY_R, ONLY_G, ONLY_B, RGB2GRAY, "
                                         "REVERSE, NOT_DISPLAY)");
        return queued(result, slot, ",\"attribute\":" + json_quote(found->second.text));
    }
    auto frame = std::make_shared<std::vector<uint8_t>>();
    frame_answer made;
    if (what == "fill") {
        made = fill_to_frame(std::string(body.begin(), body.end()), frame.get());
    } else if (what == "pattern") {
        made = pattern_to_frame(std::string(body.begin(), body.end()), frame.get());
    } else {
        query_list query;
        MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, collect_query, &query);
        made = body_to_frame(body, query, frame.get());
    }
    if (made.status != 202) return error_answer(made.status, made.error);
    board_result result = boards_send(boards, slot, frame, &replaced);
    return queued(result, slot,
                  ",\"bytes\":" + std::to_string(frame->size()) + ",\"source\":" +
                      json_quote(made.format) + ",\"replaced\":" + (replaced ? "true" : "false"));
}

static ssize_t read_events(void* cls, uint64_t, char* out, size_t max) {
    event_reader* reader = static_cast<event_reader*>(cls);
    serve_service* service = static_cast<serve_service*>(reader->owner);
    long n = events_take(&service->events, reader, out, max);
    return n < 0 ? MHD_CONTENT_READER_END_OF_STREAM : static_cast<ssize_t>(n);
}

static void end_events(void* cls) {
    event_reader* reader = static_cast<event_reader*>(cls);
    events_leave(&static_cast<serve_service*>(reader->owner)->events, reader);
}

static MHD_Result events_route(serve_service* service, MHD_Connection* connection,
                               const char* method, const char* url) {
    event_reader* reader =
        events_join(&service->events, connection, service->settings.max_event_readers);
    if (!reader)
        return send_answer(service, connection, method, url,
                           error_answer(503, "too many event streams"));
    reader->owner = service;
    MHD_Response* response =
        MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4096, read_events, reader, end_events);
    if (!response) {
        events_leave(&service->events, reader);
        return MHD_NO;
    }
    common_headers(response);
    MHD_add_response_header(response, "Content-Type", "text/event-stream");
    MHD_Result result = MHD_queue_response(connection, 200, response);
    MHD_destroy_response(response);
    log_line(service, request_text(method, url) + " 200");
    return result;
}

// Takes `bytes` of the bodies' budget for the request; false when there is no room.
static bool reserve(serve_service* service, request_state* state, uint64_t bytes) {
    if (service->body_bytes.fetch_add(bytes) + bytes > service->settings.bodies_budget) {
        service->body_bytes -= bytes;
        return false;
    }
    state->reserved += bytes;
    return true;
}

static MHD_Result count_header(void* cls, MHD_ValueKind, const char*, const char*) {
    ++*static_cast<unsigned*>(cls);
    return MHD_YES;
}

// The checks every request meets once its headers are in; an answer when it is refused.
static bool refused(serve_service* service, MHD_Connection* connection, const char* method,
                    answer* out) {
    const serve_settings& s = service->settings;
    unsigned count = 0;
    MHD_get_connection_values(connection, MHD_HEADER_KIND, count_header, &count);
    if (count > s.max_headers) {
        *out = error_answer(431, "more than " + std::to_string(s.max_headers) + " headers");
        return true;
    }
    const char* host = header(connection, "Host");
    if (!host_allowed(host, s.listen, s.allowed_hosts)) {
        *out = error_answer(400, "the Host header names another server (see --allow-host)");
        return true;
    }
    if (!s.token.empty() && !bearer_matches(header(connection, "Authorization"), s.token)) {
        *out = error_answer(401, "a token is needed (Authorization: Bearer)");
        out->headers.emplace_back("WWW-Authenticate", "Bearer");
        return true;
    }
    bool change = strcmp(method, "GET") != 0 && strcmp(method, "HEAD") != 0;
    if (change && !origin_allowed(header(connection, "Origin"), host)) {
        *out = error_answer(403, "a page from another origin may not change the boards");
        return true;
    }
    return false;
}

static MHD_Result handle(void* cls, MHD_Connection* connection, const char* url, const char* method,
                         const char*, const char* upload, size_t* upload_size, void** context) {
    serve_service* service = static_cast<serve_service*>(cls);
    const serve_settings& s = service->settings;
    std::string path = url ? url : "";
    unsigned slot = 0;
    std::string what;
    bool on_board = board_path(path, &slot, &what);
    bool is_put = strcmp(method, "PUT") == 0, is_get = strcmp(method, "GET") == 0;
    request_state* state = static_cast<request_state*>(*context);
    if (!state) {
        state = new request_state;
        *context = state;
        answer no;
        if (refused(service, connection, method, &no))
            return send_answer(service, connection, method, url, no);
        bool known = path == "/" || path == "/api/boards" || path == "/api/events" || on_board;
        if (!known)
            return send_answer(service, connection, method, url, error_answer(404, "no such page"));
        bool wants_put = on_board && what != "screen.png";
        if (wants_put ? !is_put : !is_get) {
            answer a = error_answer(405, std::string("use ") + (wants_put ? "PUT" : "GET"));
            a.headers.emplace_back("Allow", wants_put ? "PUT" : "GET");
            return send_answer(service, connection, method, url, a);
        }
        if (!wants_put) {
            if (path == "/") return send_answer(service, connection, method, url, page_answer());
            if (path == "/api/events") return events_route(service, connection, method, url);
            if (path == "/api/boards")
                return send_answer(service, connection, method, url,
                                   answer{200,
                                          "application/json",
                                          "{\"boards\":" + boards_json(&service->boards) + "}",
                                          {}});
            return send_answer(service, connection, method, url,
                               board_route(service, connection, slot, what, {}));
        }
        // An oversized body is refused before a byte of it is read, and so is one the bodies'
        // budget has no room for: many uploads together cannot take the memory.
        const char* length = header(connection, "Content-Length");
        if (length) {
            char* end = nullptr;
            unsigned long long n = strtoull(length, &end, 10);
            if (!end || *end || n > s.max_body)
                return send_answer(service, connection, method, url,
                                   error_answer(413, "the body is over the limit of " +
                                                         std::to_string(s.max_body) + " bytes"));
            if (!reserve(service, state, n))
                return send_answer(service, connection, method, url,
                                   error_answer(503, "too many bodies being received; try again"));
            state->announced = true;
        }
        return MHD_YES;
    }
    if (*upload_size) {
        size_t n = *upload_size;
        *upload_size = 0;
        const char* dropped = nullptr;
        if (std::chrono::steady_clock::now() - state->start >
            std::chrono::seconds(s.request_seconds))
            dropped = "its body came too slowly";
        // A chunked body, whose size is known only as it comes: the server cannot answer
        // before the body's end, so one past a limit is dropped.
        else if (state->body.size() + n > s.max_body)
            dropped = "its body is over the limit";
        else if (!state->announced && !reserve(service, state, n))
            dropped = "the bodies' budget is spent";
        if (dropped) {
            log_line(service, request_text(method, url) + " dropped: " + dropped);
            return MHD_NO;
        }
        state->body.insert(state->body.end(), upload, upload + n);
        return MHD_YES;
    }
    return send_answer(service, connection, method, url,
                       board_route(service, connection, slot, what, state->body));
}

static void completed(void* cls, MHD_Connection*, void** context, MHD_RequestTerminationCode) {
    serve_service* service = static_cast<serve_service*>(cls);
    request_state* state = static_cast<request_state*>(*context);
    if (!state) return;
    service->body_bytes -= state->reserved;
    delete state;
    *context = nullptr;
}

static void mhd_log(void* cls, const char* format, va_list args) {
    char text[512];
    vsnprintf(text, sizeof text, format, args);
    std::string line = text;
    while (!line.empty() && line.back() == '\n') line.pop_back();
    log_line(static_cast<serve_service*>(cls), "http: " + line);
}

bool serve_start(serve_service* service, const serve_settings& settings, log_fn log,
                 std::string* why) {
    service->settings = settings;
    service->log = std::move(log);
    if (!is_loopback(settings.listen) && settings.token.empty()) {
        *why = "--listen " + settings.listen.host +
               " is not a loopback address: give a token with --token FILE";
        return false;
    }
    sockaddr_storage address{};
    socklen_t address_size = 0;
    int flags = MHD_USE_AUTO_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG;
    if (settings.listen.ipv6) {
        sockaddr_in6* a = reinterpret_cast<sockaddr_in6*>(&address);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(settings.listen.port);
        inet_pton(AF_INET6, settings.listen.host.c_str(), &a->sin6_addr);
        address_size = sizeof *a;
        flags |= MHD_USE_IPv6;
    } else {
        sockaddr_in* a = reinterpret_cast<sockaddr_in*>(&address);
        a->sin_family = AF_INET;
        a->sin_port = htons(settings.listen.port);
        inet_pton(AF_INET, settings.listen.host.c_str(), &a->sin_addr);
        address_size = sizeof *a;
    }
    (void)address_size;
    service->events.hooks.suspend = [](void* c) {
        MHD_suspend_connection(static_cast<MHD_Connection*>(c));
    };
    service->events.hooks.resume = [](void* c) {
        MHD_resume_connection(static_cast<MHD_Connection*>(c));
    };
    if (!boards_start(
            &service->boards, settings.boards, settings.partial, &service->events,
            [service](const std::string& line) { log_line(service, line); }, why))
        return false;
    service->daemon = MHD_start_daemon(
        static_cast<unsigned>(flags), settings.listen.port, nullptr, nullptr, handle, service,
        MHD_OPTION_EXTERNAL_LOGGER, mhd_log, service, MHD_OPTION_SOCK_ADDR, &address,
        MHD_OPTION_CONNECTION_LIMIT, settings.max_connections, MHD_OPTION_CONNECTION_TIMEOUT,
        settings.timeout_seconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT, settings.header_memory,
        MHD_OPTION_THREAD_POOL_SIZE, 4u, MHD_OPTION_NOTIFY_COMPLETED, completed, service,
        MHD_OPTION_END);
    if (!service->daemon) {
        *why = "cannot listen on " + settings.listen.host + ":" +
               std::to_string(settings.listen.port) + " (in use, or not an address of this host)";
        boards_stop(&service->boards);
        return false;
    }
    const MHD_DaemonInfo* info = MHD_get_daemon_info(service->daemon, MHD_DAEMON_INFO_BIND_PORT);
    service->port = info ? info->port : settings.listen.port;
    service->settings.listen.port = service->port;
    return true;
}

void serve_stop(serve_service* service) {
    events_close(&service->events);
    if (service->daemon) {
        // No stream is suspended any more (the daemon must not stop with one that is).
        MHD_stop_daemon(service->daemon);
        service->daemon = nullptr;
    }
    boards_stop(&service->boards);
}
