// Requests meant to hurt: each gets its status or is dropped, and the others are served.
#include "codecs.h"
#include "images.h"
#include "serve_test.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;

class serve_hostile : public serve_test {
  protected:
    void SetUp() override {
        serve_test::SetUp();
        serve_settings settings;
        settings.timeout_seconds = 1;
        settings.max_body = 2 * 960000;
        settings.max_event_readers = 8;
        settings.max_connections = 32;
        settings.max_per_client = 8;
        settings.bodies_budget = 3 * 960000;
        settings.header_seconds = 2;
        settings.body_grace_seconds = 1;
        start(settings);
    }
    // The server still answers another client.
    void still_serving() { EXPECT_EQ(request("GET", "/api/boards").status, 200); }
    std::string head(const std::string& method, const std::string& path,
                     const std::string& more = "") {
        return method + " " + path + " HTTP/1.1\r\nHost: " + host() + "\r\n" + more + "\r\n";
    }
};

TEST_F(serve_hostile, paths_that_climb_or_hide_lead_nowhere) {
    for (const char* path :
         {"/../../etc/passwd", "/api/boards/../../../etc/passwd", "/api/boards/0/../../x",
          "/%2e%2e/%2e%2e/etc/passwd", "/api/boards/00000000/frame", "/api/boards/-1/screen.png",
          "/api/boards/0/screen.png/..", "//api/boards", "/api/boards/0/screen.png%00.html"}) {
        http_reply reply = request("GET", path);
        EXPECT_TRUE(reply.status == 404 || reply.status == 400) << path << " " << reply.status;
    }
    still_serving();
}

TEST_F(serve_hostile, a_truncated_body_changes_nothing) {
    int s = http_connect(service->port);
    ASSERT_GE(s, 0);
    http_write(s, head("PUT", "/api/boards/0/frame", "Content-Length: 960000\r\n") +
                      std::string(1000, 'x'));
    http_close(s);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    still_serving();
    EXPECT_EQ(json_number(board_json(0), "frames_sent"), 0);
    EXPECT_FALSE(json_flag(board_json(0), "waiting"));
}

TEST_F(serve_hostile, a_chunked_body_past_the_limit_is_dropped) {
    int s = http_connect(service->port);
    ASSERT_GE(s, 0);
    http_write(s, head("PUT", "/api/boards/0/frame", "Transfer-Encoding: chunked\r\n"));
    std::string chunk(65536, 'z');
    char size[16];
    snprintf(size, sizeof size, "%zx\r\n", chunk.size());
    // Four times the limit, unless the server stops taking it first.
    size_t written = 0;
    while (written < 8 * 960000 && http_write(s, size + chunk + "\r\n")) written += chunk.size();
    EXPECT_LT(written, 8u * 960000);
    EXPECT_TRUE(http_closed(s, 5));
    http_close(s);
    still_serving();
    EXPECT_EQ(json_number(board_json(0), "frames_sent"), 0);
}

TEST_F(serve_hostile, thousands_of_headers_or_a_huge_line_are_refused) {
    std::string many;
    for (int i = 0; i < 3000; ++i) many += "X-H" + std::to_string(i) + ": v\r\n";
    const std::string requests[] = {
        head("GET", "/api/boards", many),
        head("GET", "/api/boards", "X-Big: " + std::string(100000, 'b') + "\r\n"),
        head("GET", "/api/boards?" + std::string(100000, 'q')),
    };
    for (const std::string& text : requests) {
        int s = http_connect(service->port);
        ASSERT_GE(s, 0);
        http_write(s, text);
        http_reply reply = http_read(s, 5);
        EXPECT_TRUE(reply.status >= 400 || reply.status == 0) << reply.status;
        http_close(s);
    }
    // A few headers over the count, each small.
    std::string over;
    for (int i = 0; i < 120; ++i) over += "X-H" + std::to_string(i) + ": v\r\n";
    int s = http_connect(service->port);
    http_write(s, head("GET", "/api/boards", over));
    EXPECT_EQ(http_read(s, 5).status, 431);
    http_close(s);
    still_serving();
}

TEST_F(serve_hostile, a_client_that_sends_too_slowly_is_dropped) {
    int slow = http_connect(service->port);
    ASSERT_GE(slow, 0);
    http_write(slow, "GET /api/boards HTTP/1.1\r\nHost: ");
    // Others are served meanwhile, and the slow one goes after its second of silence.
    still_serving();
    EXPECT_TRUE(http_closed(slow, 5));
    http_close(slow);
    // A body that stops coming, likewise.
    int stalled = http_connect(service->port);
    http_write(stalled, head("PUT", "/api/boards/0/frame", "Content-Length: 960000\r\n") + "abc");
    EXPECT_TRUE(http_closed(stalled, 5));
    http_close(stalled);
    still_serving();
}

TEST_F(serve_hostile, many_idle_event_clients_are_bounded_and_others_still_served) {
    std::vector<int> streams;
    int accepted = 0, refused = 0;
    for (int i = 0; i < 12; ++i) {
        // From two addresses, each under its own limit of connections.
        int s = http_connect(service->port, i % 2 ? "127.0.0.2" : nullptr);
        ASSERT_GE(s, 0);
        http_write(s, head("GET", "/api/events"));
        http_reply reply = http_read_head(s, 10);
        accepted += reply.status == 200;
        refused += reply.status == 503;
        streams.push_back(s);
    }
    EXPECT_EQ(accepted, 8);
    EXPECT_EQ(refused, 4);
    still_serving();
    // Idle streams outlive the timeout: the server writes to them now and then.
    EXPECT_EQ(request("PUT", "/api/boards/0/fill", R"({"rgb":[1,2,3]})").status, 202);
    ASSERT_TRUE(wait_idle(0, 1));
    for (int s : streams) http_close(s);
    // Their places come free once they are gone.
    ASSERT_TRUE(wait_until(
        [&] {
            int s = http_connect(service->port);
            http_write(s, head("GET", "/api/events"));
            http_reply reply = http_read(s, 0.5);
            http_close(s);
            return reply.headers.find("200 OK") != std::string::npos;
        },
        30));
}

TEST_F(serve_hostile, bodies_held_half_sent_cannot_take_the_memory) {
    // Three bodies held half sent: the budget is theirs, from their Content-Length.
    std::vector<int> holding;
    for (int i = 0; i < 3; ++i) {
        int s = http_connect(service->port);
        ASSERT_GE(s, 0);
        http_write(s, head("PUT", "/api/boards/0/frame", "Content-Length: 960000\r\n") +
                          std::string(900000, 'h'));
        holding.push_back(s);
    }
    ASSERT_TRUE(wait_until([&] { return service->body_bytes == 3 * 960000u; }, 10));
    int s = http_connect(service->port);
    http_write(s, head("PUT", "/api/boards/0/frame", "Content-Length: 960000\r\n"));
    EXPECT_EQ(http_read(s, 5).status, 503);
    http_close(s);
    // A chunked one is dropped once it has no room.
    s = http_connect(service->port);
    http_write(s, head("PUT", "/api/boards/0/frame", "Transfer-Encoding: chunked\r\n") +
                      "10\r\n0123456789abcdef\r\n");
    EXPECT_TRUE(http_closed(s, 5));
    http_close(s);
    still_serving();
    for (int h : holding) http_close(h);
    // Given back once they are gone.
    EXPECT_TRUE(wait_until([&] { return service->body_bytes == 0; }, 10));
    EXPECT_EQ(request("PUT", "/api/boards/0/frame", test_frame(4)).status, 202);
}

TEST_F(serve_hostile, a_body_announced_and_not_sent_holds_one_step_of_the_budget) {
    // Announced at the limit, nothing sent: a megabyte is held, not the whole length, so that
    // others still upload meanwhile (the whole length would leave no room for one).
    int s = http_connect(service->port, "127.0.0.2");
    ASSERT_GE(s, 0);
    http_write(s, head("PUT", "/api/boards/0/frame", "Content-Length: 1920000\r\n"));
    ASSERT_TRUE(wait_until([&] { return service->body_bytes == 1u << 20; }, 10));
    EXPECT_EQ(request("PUT", "/api/boards/0/frame", test_frame(5)).status, 202);
    // Sent whole, it grows to its length.
    http_write(s, std::string(1920000, 'a'));
    EXPECT_EQ(http_read(s, 10).status, 415);
    http_close(s);
    EXPECT_TRUE(wait_until([&] { return service->body_bytes == 0; }, 10));
}

TEST_F(serve_hostile, one_picture_is_decoded_at_a_time) {
    // A picture that takes a while to decode (12 million pixels), and small ones meanwhile.
    test_picture big = flat_picture(4000, 3000, 10, 20, 30);
    std::vector<uint8_t> big_png = png_file(big, png_options{});
    big = test_picture{};
    std::vector<uint8_t> small_png = png_file(flat_picture(80, 60, 1, 2, 3), png_options{});
    ASSERT_LT(big_png.size(), 960000u);
    std::atomic<bool> done{false};
    http_reply first;
    std::thread decoding([&] {
        first = request("PUT", "/api/boards/0/frame", std::string(big_png.begin(), big_png.end()));
        done = true;
    });
    // Its headers are in once it holds its part of the bodies' budget; its small body follows
    // at once, then its decoding.
    ASSERT_TRUE(wait_until([&] { return service->body_bytes >= big_png.size(); }, 20));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<int> statuses;
    while (!done)
        statuses.push_back(
            request("PUT", "/api/boards/0/frame", std::string(small_png.begin(), small_png.end()))
                .status);
    decoding.join();
    EXPECT_EQ(first.status, 202) << first.body;
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.front(), 503);
    for (int status : statuses) EXPECT_TRUE(status == 503 || status == 202) << status;
    // Once it is done, the next one is decoded.
    EXPECT_EQ(request("PUT", "/api/boards/0/frame", std::string(small_png.begin(), small_png.end()))
                  .status,
              202);
}

// Refusals the server makes before it routes, each answered in its JSON form with the headers
// every answer carries, however the request was meant to reach past the checks.
TEST_F(serve_hostile, requests_that_could_be_read_two_ways_or_are_too_large_are_refused_as_json) {
    const std::string long_name(3000, 'N');
    struct attack {
        const char* what;
        std::string text;
        int status;
    };
    const attack attacks[] = {
        // A length of 0 beside a chunked body: counted as nothing, read whole.
        {"Content-Length beside chunked",
         head("PUT", "/api/boards/0/frame", "Content-Length: 0\r\nTransfer-Encoding: chunked\r\n") +
             "10\r\n0123456789abcdef\r\n0\r\n\r\n",
         400},
        {"two Hosts", head("GET", "/api/boards", "Host: evil.example\r\n"), 400},
        {"two lengths",
         head("PUT", "/api/boards/0/fill", "Content-Length: 2\r\nContent-Length: 15\r\n") +
             R"({"rgb":"#fff"})",
         400},
        {"a coding other than chunked",
         head("PUT", "/api/boards/0/fill", "Transfer-Encoding: gzip, chunked\r\n") +
             "2\r\n{}\r\n0\r\n\r\n",
         501},
        {"a header past the limit, under libmicrohttpd's",
         head("GET", "/api/boards", "X-Big: " + std::string(40000, 'b') + "\r\n"), 431},
        {"a query past the limit", head("GET", "/api/boards?" + std::string(9000, 'q')), 414},
    };
    for (const attack& a : attacks) {
        int s = http_connect(service->port);
        ASSERT_GE(s, 0);
        http_write(s, a.text);
        http_reply reply = http_read(s, 5);
        http_close(s);
        EXPECT_EQ(reply.status, a.status) << a.what;
        EXPECT_NE(reply.headers.find("Content-Type: application/json"), std::string::npos)
            << a.what << "\n"
            << reply.headers;
        EXPECT_NE(reply.headers.find("X-Content-Type-Options: nosniff"), std::string::npos)
            << a.what;
        EXPECT_NE(reply.headers.find("frame-ancestors 'none'"), std::string::npos) << a.what;
        EXPECT_EQ(reply.body.rfind("{\"error\":", 0), 0u) << a.what << ": " << reply.body;
    }
    // What the client names comes back cut, not as large as it sent it; and a JSON body is
    // small, since read as text it would take several times its size.
    http_reply reply =
        request("PUT", "/api/boards/0/attribute", "{\"attribute\":\"" + long_name + "\"}");
    EXPECT_EQ(reply.status, 400);
    EXPECT_LT(reply.body.size(), 300u) << reply.body.substr(0, 300);
    EXPECT_NE(reply.body.find("NNN..."), std::string::npos);
    reply = request("PUT", "/api/boards/0/frame?" + std::string(4000, 'k') + "=1", test_frame(1));
    EXPECT_EQ(reply.status, 400);
    EXPECT_LT(reply.body.size(), 300u);
    reply = request("PUT", "/api/boards/0/attribute",
                    "{\"attribute\":\"" + std::string(1 << 20, 'N') + "\"}");
    EXPECT_EQ(reply.status, 413);
    EXPECT_LT(reply.body.size(), 300u);
    still_serving();
    EXPECT_EQ(json_number(board_json(0), "frames_sent"), 0);
    EXPECT_EQ(service->body_bytes, 0u);
}

// Clients that are never silent for long, so that an idle timeout alone never ends them.
TEST_F(serve_hostile, a_trickle_is_dropped_at_its_deadline_however_steady) {
    struct trickle {
        const char* what;
        std::string start; // sent at once, then a byte every 200 ms
    };
    const trickle trickles[] = {
        {"headers", "GET /api/boards HTTP/1.1\r\nHost: "},
        {"a body", head("PUT", "/api/boards/0/frame", "Content-Length: 960000\r\n")},
        {"a chunked body",
         head("PUT", "/api/boards/0/frame", "Transfer-Encoding: chunked\r\n") + "100000\r\n"},
    };
    for (const trickle& t : trickles) {
        int s = http_connect(service->port);
        ASSERT_GE(s, 0);
        http_write(s, t.start);
        auto began = std::chrono::steady_clock::now();
        bool dropped = false;
        // Headers have 2 s, bodies must average 16 KiB/s after their first second.
        while (!dropped && std::chrono::steady_clock::now() - began < 8s) {
            dropped = !http_write(s, "x") || http_closed(s, 0.2);
        }
        http_close(s);
        EXPECT_TRUE(dropped) << t.what;
        EXPECT_LT(std::chrono::steady_clock::now() - began, 6s) << t.what;
    }
    EXPECT_GE(service->dropped, 3u);
    EXPECT_TRUE(wait_until([&] { return service->body_bytes == 0; }, 5));
    still_serving();
}

TEST_F(serve_hostile, one_client_cannot_take_every_connection) {
    // More trickling connections from one address than the server has in all.
    std::vector<int> held;
    for (int i = 0; i < 40; ++i) {
        int s = http_connect(service->port, "127.0.0.3");
        if (s >= 0) held.push_back(s);
    }
    for (int s : held) http_write(s, "GET /api/boards HTTP/1.1\r\nHost: ");
    std::this_thread::sleep_for(300ms);
    size_t open = 0;
    for (int s : held) open += http_write(s, "1") && !http_closed(s, 0.05);
    EXPECT_LE(open, 8u);
    // Another client is served while they last.
    EXPECT_EQ(request("GET", "/api/boards").status, 200);
    EXPECT_EQ(request("PUT", "/api/boards/0/fill", R"({"rgb":"#102030"})").status, 202);
    for (int s : held) http_close(s);
}
