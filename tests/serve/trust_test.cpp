// The trust rules on their own: addresses, tokens, Host and Origin.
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
        {"localhost:8341", true, true, 8341}, {":8341", true, true, 8341},
        {"LOCALHOST:1", true, true, 1},       {"127.0.0.1", false, false, 0},
        {"localhost", false, false, 0},       {"bench:8341", false, false, 0},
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

TEST(serve_trust, the_start_names_addresses_that_work) {
    EXPECT_EQ(reachable_hosts(listen_address{"127.0.0.1", 1, false}),
              std::vector<std::string>{"127.0.0.1"});
    EXPECT_EQ(reachable_hosts(listen_address{"::1", 1, true}), std::vector<std::string>{"[::1]"});
    // A wildcard is never named: the machine's own addresses, loopback among them, last.
    for (const listen_address& wild :
         {listen_address{"0.0.0.0", 1, false}, listen_address{"::", 1, true}}) {
        std::vector<std::string> hosts = reachable_hosts(wild);
        ASSERT_FALSE(hosts.empty());
        for (const std::string& host : hosts) {
            EXPECT_NE(host, "0.0.0.0");
            EXPECT_NE(host, "[::]");
        }
        std::string last = hosts.back();
        EXPECT_TRUE(last.rfind("127.", 0) == 0 || last == "[::1]") << last;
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
        // Any address as such: a page elsewhere can only rebind a name.
        {"10.1.2.3:8341", true},
        {"[fe80::1]:8341", true},
        {"127.0.0.1:8342", false},
        {"evil.example:8341", false},
        {"localhost.evil", false},
        {"[localhost]", false},
        {"10.1.2.3.4", false},
        {"", false},
        {nullptr, false},
    };
    for (const auto& [host, ok] : hosts)
        EXPECT_EQ(host_allowed(host, a, allowed), ok) << (host ? host : "(none)");
    listen_address v6{"::1", 80, true};
    EXPECT_TRUE(host_allowed("[::1]:80", v6, {}));
    EXPECT_FALSE(host_allowed("[::1]:81", v6, {}));
    // Listening on every address: a request to any of them names it by its address.
    listen_address wild{"0.0.0.0", 8342, false};
    for (const char* host : {"127.0.0.1:8342", "192.168.1.7:8342", "localhost:8342"})
        EXPECT_TRUE(host_allowed(host, wild, {})) << host;
    EXPECT_FALSE(host_allowed("bench:8342", wild, {}));
    EXPECT_TRUE(host_allowed("bench:8342", wild, {"bench"}));

    EXPECT_TRUE(origin_allowed(nullptr, "127.0.0.1:8341"));
    EXPECT_TRUE(origin_allowed("http://127.0.0.1:8341", "127.0.0.1:8341"));
    EXPECT_FALSE(origin_allowed("http://evil.example", "127.0.0.1:8341"));
    EXPECT_FALSE(origin_allowed("null", "127.0.0.1:8341"));
    EXPECT_FALSE(origin_allowed("https://127.0.0.1:8341", "127.0.0.1:8341"));
}

TEST(serve_trust, a_token_file_is_read_only_when_it_is_private_and_its_line_fits) {
    char dir[] = "/tmp/serve-token-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/token";
    auto write = [&](const std::string& text, mode_t mode) {
        FILE* f = fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
        chmod(path.c_str(), mode);
    };
    struct token_case {
        std::string text;
        mode_t mode;
        const char* token; // nullptr: refused, saying `why`
        const char* why;
    };
    const token_case cases[] = {
        {"abc123\nsecond line\n", 0600, "abc123", ""},
        {"abc123\r\n", 0400, "abc123", ""},
        {"no line end", 0600, "no line end", ""},
        {std::string(4095, 't'), 0600, "", ""}, // the longest that fits, checked below
        {"short\n" + std::string(8000, 'x'), 0600, "short", ""},
        {"abc123\n", 0644, nullptr, "others may read or write"},
        {"abc123\n", 0620, nullptr, "others may read or write"},
        {"\nabc\n", 0600, nullptr, "holds no token on its first line"},
        {"", 0600, nullptr, "holds no token on its first line"},
        {std::string(4096, 't'), 0600, nullptr, "is over 4095 bytes"},
        {"tab\there\n", 0600, nullptr, "control character"},
    };
    for (const token_case& c : cases) {
        write(c.text, c.mode);
        std::string token, why;
        bool read = read_token_file(path, &token, &why);
        EXPECT_EQ(read, c.token != nullptr) << c.text.substr(0, 20) << ": " << why;
        if (!c.token) {
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
        } else {
            EXPECT_EQ(token, *c.token ? std::string(c.token) : c.text);
        }
    }
    std::string token, why;
    // Neither a folder, nor a FIFO, which must not hang the start waiting for a writer.
    EXPECT_FALSE(read_token_file(dir, &token, &why));
    EXPECT_NE(why.find("not a regular file"), std::string::npos) << why;
    std::string fifo = std::string(dir) + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(read_token_file(fifo, &token, &why));
    EXPECT_NE(why.find("not a regular file"), std::string::npos) << why;
    EXPECT_FALSE(read_token_file(path + ".missing", &token, &why));
    EXPECT_NE(why.find("cannot open"), std::string::npos) << why;
    // Another user's file, however private, is not the server's secret.
    write("abc123\n", 0600);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(read_token_file(path, &token, &why));
        EXPECT_NE(why.find("belongs to another user"), std::string::npos) << why;
    }
    unlink(fifo.c_str());
    unlink(path.c_str());
    rmdir(dir);
}
