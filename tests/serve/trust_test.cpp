// The trust rules on their own: addresses, tokens, Host and Origin; and the JSON reader.
#include "json.h"
#include "trust.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

TEST(serve_trust, listen_addresses_and_which_are_loopback) {
    struct address_case {
        const char* text;
        bool reads, loopback;
        uint16_t port;
    };
    const address_case cases[] = {
        {"127.0.0.1:8341", true, true, 8341}, {"127.3.4.5:0", true, true, 0},
        {"[::1]:80", true, true, 80},         {"0.0.0.0:8341", true, false, 8341},
        {"192.168.1.7:1", true, false, 1},    {"[::]:8341", true, false, 8341},
        {"localhost:8341", false, false, 0},  {"127.0.0.1", false, false, 0},
        {"127.0.0.1:65536", false, false, 0}, {"127.0.0.1:-1", false, false, 0},
        {"::1:80", false, false, 0},          {"127.0.0.1:", false, false, 0},
    };
    for (const address_case& c : cases) {
        listen_address a;
        std::string why;
        EXPECT_EQ(parse_listen(c.text, &a, &why), c.reads) << c.text;
        if (!c.reads) {
            EXPECT_NE(why.find(c.text), std::string::npos) << why;
            continue;
        }
        EXPECT_EQ(is_loopback(a), c.loopback) << c.text;
        EXPECT_EQ(a.port, c.port) << c.text;
    }
}

TEST(serve_trust, the_bearer_token_must_match_whole) {
    const std::string token = "s3cret-token";
    const std::pair<const char*, bool> cases[] = {
        {"Bearer s3cret-token", true},
        {"Bearer s3cret-toke", false},
        {"Bearer s3cret-token2", false},
        {"bearer s3cret-token", false},
        {"s3cret-token", false},
        {"Bearer ", false},
        {"", false},
        {nullptr, false},
    };
    for (const auto& [header, matches] : cases)
        EXPECT_EQ(bearer_matches(header, token), matches) << (header ? header : "(none)");
    EXPECT_FALSE(bearer_matches("Bearer ", ""));
}

TEST(serve_trust, the_host_must_name_this_server_and_an_origin_must_be_its_own) {
    listen_address a{"127.0.0.1", 8341, false};
    std::vector<std::string> allowed = {"bench.example"};
    const std::pair<const char*, bool> hosts[] = {
        {"127.0.0.1:8341", true},
        {"127.0.0.1", true},
        {"localhost:8341", true},
        {"LocalHost", true},
        {"bench.example:8341", true},
        {"BENCH.example", true},
        {"127.0.0.1:8342", false},
        {"evil.example:8341", false},
        {"localhost.evil", false},
        {"", false},
        {nullptr, false},
    };
    for (const auto& [host, ok] : hosts)
        EXPECT_EQ(host_allowed(host, a, allowed), ok) << (host ? host : "(none)");
    listen_address v6{"::1", 80, true};
    EXPECT_TRUE(host_allowed("[::1]:80", v6, {}));
    EXPECT_FALSE(host_allowed("[::2]:80", v6, {}));

    EXPECT_TRUE(origin_allowed(nullptr, "127.0.0.1:8341"));
    EXPECT_TRUE(origin_allowed("http://127.0.0.1:8341", "127.0.0.1:8341"));
    EXPECT_FALSE(origin_allowed("http://evil.example", "127.0.0.1:8341"));
    EXPECT_FALSE(origin_allowed("null", "127.0.0.1:8341"));
    EXPECT_FALSE(origin_allowed("https://127.0.0.1:8341", "127.0.0.1:8341"));
}

TEST(serve_trust, a_token_file_others_may_read_is_refused) {
    char dir[] = "/tmp/serve-token-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/token";
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("abc123\nsecond line\n", f);
    fclose(f);
    std::string token, why;
    chmod(path.c_str(), 0644);
    EXPECT_FALSE(read_token_file(path, &token, &why));
    EXPECT_NE(why.find("others may read"), std::string::npos) << why;
    chmod(path.c_str(), 0600);
    EXPECT_TRUE(read_token_file(path, &token, &why)) << why;
    EXPECT_EQ(token, "abc123");
    f = fopen(path.c_str(), "w");
    fputs("\n", f);
    fclose(f);
    EXPECT_FALSE(read_token_file(path, &token, &why));
    EXPECT_FALSE(read_token_file(dir, &token, &why));
    EXPECT_FALSE(read_token_file(path + ".missing", &token, &why));
    unlink(path.c_str());
    rmdir(dir);
}

TEST(serve_json, flat_objects_only) {
    json_object o;
    std::string why;
    ASSERT_TRUE(json_read_object(R"( { "a" : "x\"y" , "b": -2.5, "c": [1, 2,3] } )", &o, &why));
    EXPECT_EQ(o["a"].text, "x\"y");
    EXPECT_EQ(o["b"].value, -2.5);
    EXPECT_EQ(o["c"].list, (std::vector<double>{1, 2, 3}));
    EXPECT_TRUE(json_read_object("{}", &o, &why));
    for (const char* bad :
         {"", "[]", "{", R"({"a":{"b":1}})", R"({"a":[[1]]})", R"({"a":1,})", R"({"a":1}{})",
          R"({a:1})", R"({"a":"\u0041"})", R"({"a":1,"a":2})", R"({"a":nan})", R"({"a":true})"})
        EXPECT_FALSE(json_read_object(bad, &o, &why)) << bad;
    EXPECT_EQ(json_quote("a\"b\\c\n\x01"), R"("a\"b\\c\u000a\u0001")");
}
