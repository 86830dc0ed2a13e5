// The HTTP side, over libmicrohttpd: the trust rules and limits first, then the routes.
#include "server.h"

#include "body.h"
#include "json.h"
#include "message.h"
#include "names.h"
#include "page.h"

#include <microhttpd.h>

#include <ctype.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <new>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

using steady = std::chrono::steady_clock;

// A connection as the watchdog sees it: what it is doing since when. Kept from libmicrohttpd's
// start notice to its close notice, which comes before the socket is closed, so a socket the
// watchdog shuts down under the lock is still this connection's.
struct serve_connection {
    MHD_socket socket;
    enum { heading, receiving, answering, streaming } phase = heading;
    steady::time_point since = steady::now();
    uint64_t received = 0; // body bytes, while receiving
    bool dropped = false;
};

namespace {
// What a request keeps between the calls that bring its body.
struct request_state {
    std::vector<uint8_t> body;
    uint64_t limit = 0;    // the most the body may be: its Content-Length, or the limit
    uint64_t reserved = 0; // bytes of the bodies' budget it holds: its buffer's capacity
    serve_connection* watched = nullptr;
};

struct answer {
    unsigned status = 200;
    std::string type = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};
} // namespace

static answer json_answer(unsigned status, const json_out& body) {
    return answer{status, "application/json", json_text(body), {}};
}

static answer error_answer(unsigned status, const std::string& why) {
    return json_answer(status, {{"error", why}});
}

static void log_line(serve_service* service, const std::string& line) {
    if (service->log) service->log(iso_time(std::chrono::system_clock::now()) + "\t" + line);
}

// A request as a log line shows it: whatever its path decodes to stays on one line.
static std::string request_text(const char* method, const char* url) {
    return message_readable(echo_cut(std::string(method) + " " + (url ? url : ""), 200));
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

// What a change accepted answers: the board, then `more`'s fields.
static answer queued(board_result result, unsigned slot, const json_out& more) {
    if (result == board_unknown) return error_answer(404, "no board " + std::to_string(slot));
    json_out body = {{"board", slot}, {"queued", true}};
    body.update(more);
    return json_answer(202, body);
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
        switch (boards_screen(boards, slot, &png)) {
        case screen_drawn:
            break;
        case screen_no_board:
            return error_answer(404, "no board " + std::to_string(slot));
        case screen_no_frame:
            return error_answer(404,
                                "board " + std::to_string(slot) + " has not been sent a frame yet");
        case screen_no_memory:
            return error_answer(500, "not enough memory to draw board " + std::to_string(slot) +
                                         "'s screen");
        }
        return answer{200, "image/png", std::string(png.begin(), png.end()), {}};
    }
    bool replaced = false;
    if (what == "attribute") {
        nlohmann::json object;
        std::string why;
        if (!json_read_object(std::string(body.begin(), body.end()), &object, &why))
            return error_answer(400, why);
        const std::string* name = json_string_member(object, "attribute");
        if (!name || object.size() != 1)
            return error_answer(400, "the body is {\"attribute\": \"NAME\"}");
        board_result result = boards_set_attribute(boards, slot, *name);
        if (result == board_bad_attribute)
            return error_answer(400, "unknown attribute \"" + echo_cut(*name) + "\" (" +
                                         names_text(quorl_attribute_name) + ")");
        return queued(result, slot, {{"attribute", *name}});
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
                  {{"bytes", frame->size()}, {"source", made.format}, {"replaced", replaced}});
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

static void release(serve_service* service, request_state* state, uint64_t bytes) {
    service->body_bytes -= bytes;
    state->reserved -= bytes;
}

// Room in the body for `more` bytes, counted by the memory it takes, before it is taken. It
// grows as the body comes, doubling up to the length announced (`limit`), so that a client
// announcing much and sending little holds twice what it sent, not its whole Content-Length; a
// frame takes one step. (The old buffer, freed once copied into the new, is not counted.)
static const size_t first_step = 1 << 20;
static bool make_room(serve_service* service, request_state* state, size_t more, size_t limit) {
    std::vector<uint8_t>& body = state->body;
    size_t needed = body.size() + more, old = body.capacity();
    if (needed <= old) return true;
    size_t grown = std::max(needed, std::min(limit, std::max(old * 2, first_step)));
    if (!reserve(service, state, grown - old)) return false;
    try {
        body.reserve(grown);
    } catch (const std::bad_alloc&) {
        release(service, state, grown - old);
        return false;
    }
    // The library may round up; what it took is what counts.
    return body.capacity() == grown || reserve(service, state, body.capacity() - grown);
}

static void watch_phase(serve_service* service, serve_connection* c, int phase) {
    if (!c) return;
    std::lock_guard<std::mutex> hold(service->watch_lock);
    c->phase = static_cast<decltype(c->phase)>(phase);
    c->since = steady::now();
    c->received = 0;
}

static bool same_name(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (tolower(static_cast<unsigned char>(*a)) != tolower(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

struct header_census {
    unsigned count = 0;
    size_t bytes = 0;
    unsigned host = 0, length = 0, encoding = 0, authorization = 0;
};

static MHD_Result count_header(void* cls, MHD_ValueKind, const char* key, const char* value) {
    header_census* census = static_cast<header_census*>(cls);
    ++census->count;
    census->bytes += (key ? strlen(key) : 0) + (value ? strlen(value) : 0) + 4;
    if (!key) return MHD_YES;
    census->host += same_name(key, "Host");
    census->length += same_name(key, "Content-Length");
    census->encoding += same_name(key, "Transfer-Encoding");
    census->authorization += same_name(key, "Authorization");
    return MHD_YES;
}

// The checks every request meets once its headers are in; an answer when it is refused.
static bool refused(serve_service* service, MHD_Connection* connection, const char* method,
                    const std::string& path, answer* out) {
    const serve_settings& s = service->settings;
    header_census census, query;
    MHD_get_connection_values(connection, MHD_HEADER_KIND, count_header, &census);
    // The path comes without its query, which libmicrohttpd keeps apart.
    MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, count_header, &query);
    if (path.size() + query.bytes > s.max_path) {
        *out = error_answer(414, "the request's path and query are over " +
                                     std::to_string(s.max_path) + " bytes");
        return true;
    }
    if (census.count > s.max_headers) {
        *out = error_answer(431, "more than " + std::to_string(s.max_headers) + " headers");
        return true;
    }
    if (census.bytes + path.size() > s.header_memory) {
        *out = error_answer(431, "the request line and headers are over " +
                                     std::to_string(s.header_memory) + " bytes");
        return true;
    }
    // Two of these could be read two ways, by us and by whatever stands between.
    if (census.host > 1 || census.length > 1 || census.encoding > 1 || census.authorization > 1) {
        *out = error_answer(400, "a header that may come once came twice (Host, Content-Length, "
                                 "Transfer-Encoding or Authorization)");
        return true;
    }
    const char* encoding = header(connection, "Transfer-Encoding");
    if (encoding && census.length) {
        *out = error_answer(400, "both Content-Length and Transfer-Encoding");
        return true;
    }
    if (encoding && !same_name(encoding, "chunked")) {
        *out = error_answer(501, "only the chunked transfer coding is understood");
        return true;
    }
    const char* host = header(connection, "Host");
    listen_address here = s.listen;
    here.port = service->bound_port; // known only once listening, when the port was 0
    if (!host_allowed(host, here, s.allowed_hosts)) {
        *out = error_answer(400, "the Host header names another server (see --allow-host)");
        return true;
    }
    // The page holds no data: a browser opening the address cannot send the token, which the
    // page then takes from the address's fragment for every call it makes.
    bool page = path == "/" && strcmp(method, "GET") == 0;
    if (!page && !s.token.empty() &&
        !bearer_matches(header(connection, "Authorization"), s.token)) {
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

static serve_connection* watched_connection(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<serve_connection*>(info->socket_context) : nullptr;
}

// Where a request goes, read once from its path.
struct request_route {
    std::string path;
    bool on_board = false; // "/api/boards/N/<what>"
    unsigned slot = 0;
    std::string what;
};

static request_route route_of(const char* url) {
    request_route r;
    r.path = url ? url : "";
    r.on_board = board_path(r.path, &r.slot, &r.what);
    return r;
}

// The request's headers are in: refused, answered at once (every GET), or ready for its body.
static MHD_Result request_begins(serve_service* service, MHD_Connection* connection,
                                 const char* method, const char* url, request_state* state) {
    const serve_settings& s = service->settings;
    const request_route r = route_of(url);
    watch_phase(service, state->watched, serve_connection::answering);
    answer no;
    if (refused(service, connection, method, r.path, &no))
        return send_answer(service, connection, method, url, no);
    bool known = r.path == "/" || r.path == "/api/boards" || r.path == "/api/names" ||
                 r.path == "/api/events" || r.on_board;
    if (!known)
        return send_answer(service, connection, method, url, error_answer(404, "no such page"));
    bool wants_put = r.on_board && r.what != "screen.png";
    if (strcmp(method, wants_put ? "PUT" : "GET") != 0) {
        answer a = error_answer(405, std::string("use ") + (wants_put ? "PUT" : "GET"));
        a.headers.emplace_back("Allow", wants_put ? "PUT" : "GET");
        return send_answer(service, connection, method, url, a);
    }
    if (!wants_put) {
        if (r.path == "/") return send_answer(service, connection, method, url, page_answer());
        if (r.path == "/api/events") {
            watch_phase(service, state->watched, serve_connection::streaming);
            return events_route(service, connection, method, url);
        }
        if (r.path == "/api/boards")
            return send_answer(service, connection, method, url,
                               json_answer(200, {{"boards", boards_state(&service->boards)}}));
        if (r.path == "/api/names")
            return send_answer(service, connection, method, url, json_answer(200, names_answer()));
        return send_answer(service, connection, method, url,
                           board_route(service, connection, r.slot, r.what, {}));
    }
    // An oversized body is refused before a byte of it is read, and so is one the bodies'
    // budget has no room for: many uploads together cannot take the memory. The JSON ones
    // are small; read whole as text, a large one would take several times its size.
    state->limit = r.what == "frame" ? s.max_body : s.max_json_body;
    const char* length = header(connection, "Content-Length");
    if (length) {
        char* end = nullptr;
        unsigned long long n = strtoull(length, &end, 10);
        if (!end || *end || n > state->limit)
            return send_answer(service, connection, method, url,
                               error_answer(413, "the body is over the limit of " +
                                                     std::to_string(state->limit) + " bytes"));
        state->limit = n;
        if (!make_room(service, state, std::min<size_t>(n, first_step), n))
            return send_answer(service, connection, method, url,
                               error_answer(503, "too many bodies being received; try again"));
    }
    watch_phase(service, state->watched, serve_connection::receiving);
    return MHD_YES;
}

// A piece of the body; the connection is dropped when it takes the body past a limit.
static MHD_Result body_arrives(serve_service* service, const char* method, const char* url,
                               request_state* state, const char* upload, size_t n) {
    const char* dropped = nullptr;
    // A chunked body, whose size is known only as it comes: the server cannot answer before
    // the body's end, so one past a limit is dropped.
    if (state->body.size() + n > state->limit)
        dropped = "its body is over the limit";
    else if (!make_room(service, state, n, state->limit))
        dropped = "the bodies' budget is spent";
    if (dropped) {
        log_line(service, request_text(method, url) + " dropped: " + dropped);
        return MHD_NO;
    }
    state->body.insert(state->body.end(), upload, upload + n);
    if (state->watched) {
        std::lock_guard<std::mutex> hold(service->watch_lock);
        state->watched->received += n;
    }
    return MHD_YES;
}

// The body is whole: the board's route answers.
static MHD_Result request_ends(serve_service* service, MHD_Connection* connection,
                               const char* method, const char* url, request_state* state) {
    const request_route r = route_of(url);
    watch_phase(service, state->watched, serve_connection::answering);
    return send_answer(service, connection, method, url,
                       board_route(service, connection, r.slot, r.what, state->body));
}

// libmicrohttpd calls it when the headers are in, for every piece of the body, and once more
// when the body is whole.
static MHD_Result handle(void* cls, MHD_Connection* connection, const char* url, const char* method,
                         const char*, const char* upload, size_t* upload_size, void** context) {
    serve_service* service = static_cast<serve_service*>(cls);
    request_state* state = static_cast<request_state*>(*context);
    if (!state) {
        state = new request_state;
        *context = state;
        state->watched = watched_connection(connection);
        return request_begins(service, connection, method, url, state);
    }
    if (*upload_size) {
        size_t n = *upload_size;
        *upload_size = 0;
        return body_arrives(service, method, url, state, upload, n);
    }
    return request_ends(service, connection, method, url, state);
}

static void completed(void* cls, MHD_Connection*, void** context, MHD_RequestTerminationCode) {
    serve_service* service = static_cast<serve_service*>(cls);
    request_state* state = static_cast<request_state*>(*context);
    if (!state) return;
    service->body_bytes -= state->reserved;
    // The next request on a kept connection has its own deadline for its headers.
    watch_phase(service, state->watched, serve_connection::heading);
    delete state;
    *context = nullptr;
}

static void connection_notice(void* cls, MHD_Connection* connection, void** socket_context,
                              MHD_ConnectionNotificationCode code) {
    serve_service* service = static_cast<serve_service*>(cls);
    std::lock_guard<std::mutex> hold(service->watch_lock);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        const MHD_ConnectionInfo* info =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        if (!info) return;
        serve_connection* c = new serve_connection{info->connect_fd};
        service->connections.push_back(c);
        *socket_context = c;
        return;
    }
    serve_connection* c = static_cast<serve_connection*>(*socket_context);
    if (!c) return;
    auto& list = service->connections;
    list.erase(std::remove(list.begin(), list.end(), c), list.end());
    delete c;
    *socket_context = nullptr;
}

// Why a connection is past its deadline now, or nullptr. libmicrohttpd's timeout catches only
// silence: a client sending a byte now and then would hold its connection for ever.
static const char* overdue(const serve_settings& s, const serve_connection& c,
                           steady::time_point now) {
    double seconds = std::chrono::duration<double>(now - c.since).count();
    switch (c.phase) {
    case serve_connection::heading:
        return seconds > s.header_seconds ? "its request line and headers came too slowly"
                                          : nullptr;
    case serve_connection::receiving:
        if (seconds > s.request_seconds) return "its body took too long";
        if (seconds > s.body_grace_seconds &&
            static_cast<double>(c.received) < static_cast<double>(s.min_body_rate) * seconds)
            return "its body came too slowly";
        return nullptr;
    case serve_connection::answering:
        return seconds > s.request_seconds ? "its answer was read too slowly" : nullptr;
    case serve_connection::streaming:
        break;
    }
    return nullptr;
}

static void watch(serve_service* service) {
    std::unique_lock<std::mutex> hold(service->watch_lock);
    while (!service->watch_stop) {
        service->watch_wake.wait_for(hold, std::chrono::milliseconds(250));
        steady::time_point now = steady::now();
        std::vector<const char*> reasons;
        for (serve_connection* c : service->connections) {
            const char* why = c->dropped ? nullptr : overdue(service->settings, *c, now);
            if (!why) continue;
            // Counted before the client can see its connection end. libmicrohttpd's thread then
            // sees the end too and closes it.
            c->dropped = true;
            ++service->dropped;
            shutdown(c->socket, 2 /* SHUT_RDWR, SD_BOTH */);
            reasons.push_back(why);
        }
        // A log that blocks must not hold up the connections' threads, which take this lock.
        hold.unlock();
        for (const char* why : reasons)
            log_line(service, std::string("connection dropped: ") + why);
        hold.lock();
    }
}

static void close_socket(MHD_socket socket) {
#ifdef _WIN32
    closesocket(socket);
#else
    close(socket);
#endif
}

// libmicrohttpd's own lines, at most 20 a second: a client that connects past the limit in a
// loop gets one line each, before any check could refuse it.
static void mhd_log(void* cls, const char* format, va_list args) {
    serve_service* service = static_cast<serve_service*>(cls);
    unsigned dropped = 0;
    {
        std::lock_guard<std::mutex> hold(service->log_lock);
        steady::time_point now = steady::now();
        if (now - service->log_second >= std::chrono::seconds(1)) {
            service->log_second = now;
            service->log_lines = 0;
            dropped = service->log_dropped;
            service->log_dropped = 0;
        }
        if (++service->log_lines > 20) {
            ++service->log_dropped;
            return;
        }
    }
    if (dropped) log_line(service, "http: (" + std::to_string(dropped) + " more lines left out)");
    char text[512];
    vsnprintf(text, sizeof text, format, args);
    std::string line = text;
    while (!line.empty() && line.back() == '\n') line.pop_back();
    log_line(service, "http: " + line);
}

bool serve_start(serve_service* service, const serve_settings& settings, log_fn log,
                 std::string* why) {
    service->settings = settings;
    service->log = std::move(log);
    if (!is_loopback(settings.listen) && settings.token.empty()) {
        *why = (settings.listen_socket >= 0 ? "the service manager's socket listens on "
                                            : "--listen ") +
               settings.listen.host + (settings.listen_socket >= 0 ? ", which" : "") +
               " is not a loopback address: give a token with --token FILE";
        return false;
    }
#ifdef M_MMAP_THRESHOLD
    // Frames and bodies are large and short-lived: mapped apart, they go back to the system
    // when freed, where glibc's moving threshold would keep them in its heaps and grow.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
    sockaddr_storage address{};
    int flags = MHD_USE_AUTO_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG;
    if (settings.listen.ipv6) {
        sockaddr_in6* a = reinterpret_cast<sockaddr_in6*>(&address);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(settings.listen.port);
        inet_pton(AF_INET6, settings.listen.host.c_str(), &a->sin6_addr);
        flags |= MHD_USE_IPv6;
    } else {
        sockaddr_in* a = reinterpret_cast<sockaddr_in*>(&address);
        a->sin_family = AF_INET;
        a->sin_port = htons(settings.listen.port);
        inet_pton(AF_INET, settings.listen.host.c_str(), &a->sin_addr);
    }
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
    // libmicrohttpd's own limit well past ours, so that a request over ours reaches the checks
    // above and gets the JSON answer every other refusal gets.
    size_t pool = 4 * (settings.header_memory + settings.max_path);
    MHD_OptionItem place[] = {
        settings.listen_socket >= 0
            ? MHD_OptionItem{MHD_OPTION_LISTEN_SOCKET, settings.listen_socket, nullptr}
            : MHD_OptionItem{MHD_OPTION_SOCK_ADDR, 0, &address},
        {MHD_OPTION_END, 0, nullptr}};
    service->daemon = MHD_start_daemon(
        static_cast<unsigned>(flags), settings.listen.port, nullptr, nullptr, handle, service,
        MHD_OPTION_EXTERNAL_LOGGER, mhd_log, service, MHD_OPTION_ARRAY, place,
        MHD_OPTION_CONNECTION_LIMIT, settings.max_connections, MHD_OPTION_PER_IP_CONNECTION_LIMIT,
        settings.max_per_client, MHD_OPTION_CONNECTION_TIMEOUT, settings.timeout_seconds,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, pool, MHD_OPTION_THREAD_POOL_SIZE, 4u,
        MHD_OPTION_NOTIFY_COMPLETED, completed, service, MHD_OPTION_NOTIFY_CONNECTION,
        connection_notice, service, MHD_OPTION_END);
    if (!service->daemon) {
        *why = "cannot listen on " + settings.listen.host + ":" +
               std::to_string(settings.listen.port) + " (in use, or not an address of this host)";
        boards_stop(&service->boards);
        return false;
    }
    const MHD_DaemonInfo* info = MHD_get_daemon_info(service->daemon, MHD_DAEMON_INFO_BIND_PORT);
    service->port = info ? info->port : settings.listen.port;
    service->bound_port = service->port;
    service->watch_stop = false;
    service->watchdog = std::thread(watch, service);
    return true;
}

void serve_stop(serve_service* service) {
    events_close(&service->events);
    if (service->watchdog.joinable()) {
        {
            std::lock_guard<std::mutex> hold(service->watch_lock);
            service->watch_stop = true;
        }
        service->watch_wake.notify_all();
        service->watchdog.join();
    }
    if (service->daemon) {
        // No stream is suspended any more (the daemon must not stop with one that is). A socket
        // the service manager passed stays its: a plain stop shuts it down, and the socket
        // unit fails with it, so the daemon lets go of it first.
        MHD_socket passed = service->settings.listen_socket >= 0
                                ? MHD_quiesce_daemon(service->daemon)
                                : MHD_INVALID_SOCKET;
        MHD_stop_daemon(service->daemon);
        if (passed != MHD_INVALID_SOCKET) close_socket(passed);
        service->daemon = nullptr;
    }
    boards_stop(&service->boards);
}
