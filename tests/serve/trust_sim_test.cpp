// The trust rules as clients meet them: the token, a foreign Origin, a foreign Host, the
// page's headers, and a server that will not listen off loopback without a token and is
// reached there by its addresses.
#include "serve_test.h"

TEST_F(serve_test, with_a_token_every_request_needs_it) {
    serve_settings settings;
    settings.token = "tok-123";
    start(settings);
    const std::pair<header_list, int> cases[] = {
        {{}, 401},
        {{{"Authorization", "Bearer tok-12"}}, 401},
        {{{"Authorization", "Bearer tok-1234"}}, 401},
        {{{"Authorization", "Basic dG9rLTEyMw=="}}, 401},
        {{{"Authorization", "Bearer tok-123"}}, 200},
    };
    for (const auto& [headers, status] : cases) {
        for (const char* path : {"/", "/api/boards", "/api/names", "/api/boards/0/screen.png"}) {
            http_reply reply = request("GET", path, "", headers);
            int expected = status == 200 && std::string(path).find("screen") != std::string::npos
                               ? 404 // no frame yet, but let in
                               : status;
            // The page holds no data, and a browser opening its address cannot send a token.
            if (std::string(path) == "/") expected = 200;
            EXPECT_EQ(reply.status, expected)
                << path << " " << (headers.empty() ? "" : headers[0].second);
            if (expected == 401) {
                EXPECT_NE(reply.headers.find("WWW-Authenticate: Bearer"), std::string::npos);
                EXPECT_NE(reply.body.find("\"error\""), std::string::npos) << reply.body;
            }
        }
    }
    EXPECT_EQ(request("GET", "/api/events").status, 401);
    EXPECT_EQ(request("PUT", "/api/boards/0/fill", R"({"rgb":[1,1,1]})").status, 401);
    EXPECT_EQ(request("PUT", "/api/boards/0/fill", R"({"rgb":[1,1,1]})",
                      {{"Authorization", "Bearer tok-123"}})
                  .status,
              202);
    always = {{"Authorization", "Bearer tok-123"}};
    ASSERT_TRUE(wait_idle(0, 1));
    // The token is never written to the log.
    std::lock_guard<std::mutex> hold(log_lock);
    for (const std::string& line : log) EXPECT_EQ(line.find("tok-123"), std::string::npos) << line;
}

TEST_F(serve_test, off_loopback_it_will_not_start_without_a_token) {
    serve_settings settings;
    settings.listen = listen_address{"0.0.0.0", 0, false};
    serve_service service;
    std::string why;
    EXPECT_FALSE(serve_start(&service, settings, nullptr, &why));
    EXPECT_NE(why.find("--token"), std::string::npos) << why;
}

TEST_F(serve_test, beyond_loopback_it_is_reached_by_any_of_its_addresses) {
    serve_settings settings;
    settings.listen = listen_address{"0.0.0.0", 0, false};
    settings.token = "tok-9";
    settings.allowed_hosts = {"bench"};
    start(settings);
    always = {{"Authorization", "Bearer tok-9"}};
    const std::string port = std::to_string(service->port);
    const std::pair<std::string, int> hosts[] = {
        {"127.0.0.1:" + port, 200}, {"localhost:" + port, 200}, {"192.168.7.1:" + port, 200},
        {"bench:" + port, 200},     {"other:" + port, 400},     {"127.0.0.1:1", 400},
    };
    for (const auto& [host, status] : hosts)
        EXPECT_EQ(request("GET", "/api/boards", "", {{"Host", host}}).status, status) << host;
}

TEST_F(serve_test, a_page_elsewhere_cannot_change_a_board_or_rebind_a_name) {
    serve_settings settings;
    settings.allowed_hosts = {"bench.local"};
    start(settings);
    const std::string port = std::to_string(service->port);
    struct origin_case {
        header_list headers;
        int status;
    };
    const origin_case cases[] = {
        {{{"Origin", "http://evil.example"}}, 403},
        {{{"Origin", "null"}}, 403},
        {{{"Origin", "http://127.0.0.1:" + port}}, 202},
        {{}, 202},
        // DNS rebinding: the right address under another name.
        {{{"Host", "evil.example:" + port}}, 400},
        {{{"Host", "127.0.0.1:1"}}, 400},
        {{{"Host", "localhost:" + port}, {"Origin", "http://localhost:" + port}}, 202},
        {{{"Host", "bench.local:" + port}}, 202},
    };
    for (const origin_case& c : cases) {
        http_reply reply =
            request("PUT", "/api/boards/0/attribute", R"({"attribute":"ONLY_R"})", c.headers);
        EXPECT_EQ(reply.status, c.status) << (c.headers.empty() ? "" : c.headers[0].second);
    }
    // A foreign Origin may read, as any page may load a picture; a foreign Host may not.
    EXPECT_EQ(request("GET", "/api/boards", "", {{"Origin", "http://evil.example"}}).status, 200);
    EXPECT_EQ(request("GET", "/api/boards", "", {{"Host", "evil.example"}}).status, 400);
    // No Host at all (HTTP/1.0) names nothing.
    int s = http_connect(service->port);
    http_write(s, "GET /api/boards HTTP/1.0\r\n\r\n");
    EXPECT_EQ(http_read(s).status, 400);
    http_close(s);
}

TEST_F(serve_test, the_page_is_served_whole_and_may_not_be_framed) {
    start();
    http_reply page = request("GET", "/");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.headers.find("Content-Type: text/html"), std::string::npos);
    EXPECT_NE(page.headers.find("frame-ancestors 'none'"), std::string::npos) << page.headers;
    EXPECT_NE(page.headers.find("connect-src 'self'"), std::string::npos) << page.headers;
    EXPECT_NE(page.body.find("<html"), std::string::npos);
    // Nothing fetched from elsewhere.
    EXPECT_EQ(page.body.find("http://"), std::string::npos);
    EXPECT_EQ(page.body.find("https://"), std::string::npos);
    EXPECT_NE(request("GET", "/api/boards").headers.find("frame-ancestors 'none'"),
              std::string::npos);
}
