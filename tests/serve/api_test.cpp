// Every call of the API against the simulated board, and every error status it answers.
#include "serve_test.h"

#include "codecs.h"
#include "format.h"
#include "json.h"
#include "names.h"
#include "pattern.h"

#include <quorl.h>
#include <quorl_picture.h>

#include <sys/socket.h>

#include <chrono>
#include <thread>

static std::string filled(uint8_t r, uint8_t g, uint8_t b) {
    std::string frame(QUORL_FRAME_BYTES, '\0');
    pack_colour(reinterpret_cast<uint8_t*>(&frame[0]), QUORL_FRAME_BYTES / 2, r, g, b);
    return frame;
}

static std::string png_of(const std::string& frame, int code) {
    void* png = nullptr;
    size_t size = 0;
    EXPECT_EQ(quorl_frame_png(frame.data(), frame.size(), code, &png, &size), QUORL_OK);
    std::string bytes(static_cast<const char*>(png), size);
    quorl_picture_free(png);
    return bytes;
}

// A named colour's value, as the picture library's table has it.
static std::string named(const char* wanted) {
    uint8_t rgb[3];
    for (int code = 0; const char* name = quorl_colour_name(code, rgb); ++code)
        if (std::string(name) == wanted) return filled(rgb[0], rgb[1], rgb[2]);
    ADD_FAILURE() << "no colour " << wanted;
    return "";
}

TEST_F(serve_test, a_raw_frame_a_fill_and_an_attribute_reach_the_board) {
    start();
    http_reply boards = request("GET", "/api/boards");
    EXPECT_EQ(boards.status, 200);
    EXPECT_NE(boards.headers.find("Content-Type: application/json"), std::string::npos);
    // Byte for byte, its fields in their order, as clients have read it.
    EXPECT_EQ(boards.body, "{\"boards\":[{\"index\":0,\"name\":\"Simulated board (no hardware), "
                           "picture in " +
                               work +
                               "/board/screen.png\",\"open\":true,\"device\":0,\"attribute\":"
                               "\"NO_CHANGE\",\"frames_sent\":0,\"bytes_sent\":0,\"last_error\":"
                               "null,\"in_flight\":false,\"flight_sent\":0,\"flight_total\":0,"
                               "\"waiting\":false}]}");

    std::string frame = test_frame(1);
    http_reply put = request("PUT", "/api/boards/0/frame", frame);
    EXPECT_EQ(put.status, 202) << put.body;
    EXPECT_NE(put.body.find("\"source\":\"raw\""), std::string::npos) << put.body;
    ASSERT_TRUE(wait_idle(0, 1));
    EXPECT_TRUE(board_file("frame.bin") == frame);

    // Every form quorl-show takes a colour in, and the array's.
    const std::pair<std::string, std::string> fills[] = {
        {R"({"rgb": [255, 128, 0]})", filled(255, 128, 0)},
        {R"({"rgb": [255.0, 1e2, 0]})", filled(255, 100, 0)},
        {R"({"rgb":"#10a0Ff"})", filled(0x10, 0xa0, 0xff)},
        {R"({"rgb":"#f80"})", filled(0xff, 0x88, 0x00)},
        {R"({"rgb":"orange"})", named("orange")},
        {R"({"rgb":"1,2,3"})", filled(1, 2, 3)},
    };
    unsigned sent = 1;
    for (const auto& [body, expected] : fills) {
        http_reply fill = request("PUT", "/api/boards/0/fill", body);
        EXPECT_EQ(fill.status, 202) << body << ": " << fill.body;
        ASSERT_TRUE(wait_idle(0, ++sent)) << body;
        EXPECT_TRUE(board_file("frame.bin") == expected) << body;
    }
    EXPECT_EQ(request("PUT", "/api/boards/0/fill", R"({"rgb":"#FF8000"})").body,
              R"({"board":0,"queued":true,"bytes":960000,"source":"#ff8000","replaced":false})");
    ASSERT_TRUE(wait_idle(0, ++sent));

    EXPECT_EQ(request("PUT", "/api/boards/0/pattern", R"({"pattern":"grid"})").status, 202);
    ASSERT_TRUE(wait_idle(0, ++sent));
    std::string grid(QUORL_FRAME_BYTES, '\0');
    std::string why;
    ASSERT_TRUE(pattern_make("grid", panel_size{}, reinterpret_cast<uint8_t*>(&grid[0]), &why));
    EXPECT_TRUE(board_file("frame.bin") == grid);

    http_reply attribute = request("PUT", "/api/boards/0/attribute", R"({"attribute":"REVERSE"})");
    EXPECT_EQ(attribute.status, 202) << attribute.body;
    EXPECT_EQ(attribute.body, R"({"board":0,"queued":true,"attribute":"REVERSE"})");
    ASSERT_TRUE(wait_until([&] { return board_register() == (5u << 4); }))
        << board_file("board.txt");
    EXPECT_NE(board_json(0).find("\"attribute\":\"REVERSE\""), std::string::npos);

    // The screen as the board shows it: the same drawing as the simulated board's own.
    http_reply screen = request("GET", "/api/boards/0/screen.png");
    EXPECT_EQ(screen.status, 200);
    EXPECT_NE(screen.headers.find("Content-Type: image/png"), std::string::npos);
    EXPECT_TRUE(screen.body == png_of(grid, 5));
    EXPECT_TRUE(wait_until([&] { return board_file("screen.png") == screen.body; }));
}

TEST_F(serve_test, a_picture_goes_through_the_picture_pipeline_with_its_query) {
    start();
    // A PNG of a frame's own picture comes back as that frame: its colours are 5-6-5's.
    std::string frame = test_frame(7);
    std::string png = png_of(frame, 0);
    http_reply put = request("PUT", "/api/boards/0/frame?fit=contain&dither=none&rotate=0", png);
    EXPECT_EQ(put.status, 202) << put.body;
    EXPECT_NE(put.body.find("\"source\":\"PNG\""), std::string::npos) << put.body;
    ASSERT_TRUE(wait_idle(0, 1));
    EXPECT_TRUE(board_file("frame.bin") == frame);

    // Turned half round: the last pixel first.
    EXPECT_EQ(request("PUT", "/api/boards/0/frame?rotate=180&dither=none", png).status, 202);
    ASSERT_TRUE(wait_idle(0, 2));
    std::string turned = board_file("frame.bin");
    ASSERT_EQ(turned.size(), frame.size());
    EXPECT_EQ(turned.substr(0, 2), frame.substr(frame.size() - 2));
    EXPECT_EQ(turned.substr(turned.size() - 2), frame.substr(0, 2));
}

TEST_F(serve_test, the_names_it_takes_are_the_libraries_and_the_page_holds_none) {
    start();
    http_reply names = request("GET", "/api/names");
    EXPECT_EQ(names.status, 200);
    EXPECT_NE(names.headers.find("Content-Type: application/json"), std::string::npos);
    EXPECT_EQ(names.body, json_text(names_answer())); // names_answer is checked on its own
    EXPECT_EQ(request("PUT", "/api/names", "{}").status, 405);
    // The page gets them from the server: it spells none of them itself.
    std::string page = request("GET", "/").body;
    json_out answer = names_answer();
    for (const char* list : {"fits", "dithers", "patterns", "attributes"})
        for (const auto& name : answer[list])
            EXPECT_EQ(page.find("\"" + name.get<std::string>() + "\""), std::string::npos)
                << list << ": " << name;
}

TEST_F(serve_test, each_refusal_has_its_status_and_a_json_error) {
    start();
    std::string png = png_of(test_frame(3), 0);
    // A picture wider than any that is read is refused for its size, padded to a frame's or not.
    std::vector<uint8_t> wide_file = png_file(varied_picture(20000, 1, 3, 7), {});
    std::string wide(wide_file.begin(), wide_file.end()), padded = wide;
    padded.resize(QUORL_FRAME_BYTES, '\0');
    const char* too_wide = "the picture is 20000x1 pixels; at most 16384 a side";
    // What the messages list, from the libraries' calls.
    const std::string fits = names_text(quorl_fit_name), dithers = names_text(quorl_dither_name),
                      patterns = "(" + names_text(quorl_pattern_name) + ")",
                      attributes = "(" + names_text(quorl_attribute_name) + ")";
    const std::string raw(QUORL_FRAME_BYTES, '\1');
    struct refusal {
        const char* method;
        std::string path, body;
        int status;
        const char* says = nullptr; // in the error
    };
    const refusal cases[] = {
        {"GET", "/nothing", "", 404},
        {"GET", "/api/boards/5/screen.png", "", 404}, // no such board
        {"GET", "/api/boards/0/screen.png", "", 404}, // never sent a frame
        {"PUT", "/api/boards/9/fill", R"({"rgb":[1,2,3]})", 404},
        {"PUT", "/api/boards/0/frames", "", 404},
        {"GET", "/api/boards/0/frame", "", 405},
        {"PUT", "/api/boards", "", 405},
        {"PUT", "/api/boards/0/fill", R"({"rgb":[1,2]})", 400},
        {"PUT", "/api/boards/0/fill", R"({"rgb":[1,2,256]})", 400},
        {"PUT", "/api/boards/0/fill", R"({"rgb":"#12345g"})", 400},
        {"PUT", "/api/boards/0/fill", R"({"rgb":[1,2,3],"rgb":[1,2,3]})", 400},
        {"PUT", "/api/boards/0/fill", R"({"rgb":[1,2,3]} x)", 400},
        {"PUT", "/api/boards/0/fill", "", 400},
        // A colour is one of the forms, whole: nothing after it, no NUL to end it early.
        {"PUT", "/api/boards/0/fill", R"({"rgb":"mauvish"})", 400, "GET /api/names"},
        {"PUT", "/api/boards/0/fill", R"({"rgb":"orange\u0000"})", 400},
        {"PUT", "/api/boards/0/fill", R"({"rgb":"#12345"})", 400},
        {"PUT", "/api/boards/0/fill", R"({"rgb":[1.5,2,3]})", 400},
        {"PUT", "/api/boards/0/fill", R"({"rgb":[-1,2,3]})", 400},
        {"PUT", "/api/boards/0/fill", R"({"rgb":[1,2,3,4]})", 400},
        {"PUT", "/api/boards/0/fill", R"({"rgb":[1,2,"3"]})", 400},
        {"PUT", "/api/boards/0/fill", R"({"rgb":[[1],2,3]})", 400},
        {"PUT", "/api/boards/0/fill", R"({"rgb":[1,2,1e999]})", 400},
        {"PUT", "/api/boards/0/fill", R"({"rgb":{"r":1}})", 400},
        {"PUT", "/api/boards/0/fill", R"({"rgb":true})", 400},
        {"PUT", "/api/boards/0/fill", R"({"rgb":null})", 400},
        {"PUT", "/api/boards/0/fill", R"({"rgb":[1,2,3],"x":1})", 400},
        {"PUT", "/api/boards/0/fill", R"({"RGB":[1,2,3]})", 400},
        {"PUT", "/api/boards/0/fill", R"({"rgb":[1,2,3],"\u0072gb":[4,5,6]})", 400, "twice"},
        {"PUT", "/api/boards/0/fill", R"({"rgb":[01,2,3]})", 400},
        {"PUT", "/api/boards/0/fill", "\xef\xbb\xbf{\"rgb\":[1,2,3]}", 400},
        {"PUT", "/api/boards/0/fill", std::string("{\"rgb\":[1,2,3]}\0junk", 20), 400},
        {"PUT", "/api/boards/0/fill", "{\"rgb\":\"\xff\"}", 400},
        {"PUT", "/api/boards/0/fill", "{\"rgb\":" + std::string(1000, '['), 400, "deeper"},
        {"PUT", "/api/boards/0/attribute", R"({"attribute":"SEPIA"})", 400, attributes.c_str()},
        {"PUT", "/api/boards/0/attribute", R"({"attribute":"REVERSE\u0000"})", 400},
        {"PUT", "/api/boards/0/attribute", R"({"attribute":"reverse"})", 400},
        {"PUT", "/api/boards/0/attribute", R"({"attribute":["REVERSE"]})", 400},
        {"PUT", "/api/boards/0/pattern", R"({"pattern":"plaid"})", 400, patterns.c_str()},
        {"PUT", "/api/boards/0/pattern", R"({"pattern":"255,0,0"})", 400},
        {"PUT", "/api/boards/0/pattern", R"({"pattern":"grid\u0000"})", 400},
        {"PUT", "/api/boards/0/pattern", R"({"pattern":"grid","pattern":"bars"})", 400, "twice"},
        {"PUT", "/api/boards/0/attribute", R"({"attribute":5})", 400},
        {"PUT", "/api/boards/0/frame?fit=squash", raw, 400, fits.c_str()},
        {"PUT", "/api/boards/0/frame?fit=Cover", raw, 400},
        {"PUT", "/api/boards/0/frame?dither=floyd", raw, 400, dithers.c_str()},
        {"PUT", "/api/boards/0/frame?rotate=45", raw, 400, "0, 90, 180 or 270"},
        {"PUT", "/api/boards/0/frame?rotate=090", raw, 400},
        {"PUT", "/api/boards/0/frame?zoom=2", raw, 400},
        // Bytes that are not UTF-8, quoted back: the answer is still JSON.
        {"PUT", "/api/boards/0/frame?fit=%ff%c3", raw, 400, "fit=\xef\xbf\xbd"},
        {"PUT", "/api/boards/0/frame", png.substr(0, 200), 400}, // a damaged picture
        {"PUT", "/api/boards/0/frame", "", 400},                 // "the body is empty", not 415
        {"PUT", "/api/boards/0/frame", std::string(1000, '\1'), 415},
        {"PUT", "/api/boards/0/frame", std::string(QUORL_FRAME_BYTES + 2, '\1'), 415},
        {"PUT", "/api/boards/0/frame", padded, 400, too_wide},
        {"PUT", "/api/boards/0/frame", wide, 400, too_wide},
    };
    for (const refusal& c : cases) {
        http_reply reply = request(c.method, c.path, c.body);
        std::string what = std::string(c.method) + " " + c.path + " " + c.body.substr(0, 40);
        EXPECT_EQ(reply.status, c.status) << what << ": " << reply.body;
        EXPECT_EQ(reply.body.rfind("{\"error\":\"", 0), 0u) << what << ": " << reply.body;
        nlohmann::json answer = nlohmann::json::parse(reply.body, nullptr, false);
        EXPECT_TRUE(answer.is_object() && answer.size() == 1 && answer["error"].is_string())
            << what << ": " << reply.body;
        if (c.says) {
            EXPECT_NE(reply.body.find(c.says), std::string::npos) << what << ": " << reply.body;
        }
    }
    // None of them reached the board.
    EXPECT_EQ(json_number(board_json(0), "frames_sent"), 0);
    EXPECT_EQ(board_register(), 0u);
}

TEST_F(serve_test, a_body_over_the_limit_is_refused_before_it_is_read) {
    start();
    int s = http_connect(service->port);
    ASSERT_GE(s, 0);
    // 2 GiB announced, not a byte sent: the answer comes at once.
    auto begun = std::chrono::steady_clock::now();
    ASSERT_TRUE(http_write(s, "PUT /api/boards/0/frame HTTP/1.1\r\nHost: " + host() +
                                  "\r\nContent-Length: 2147483648\r\n\r\n"));
    http_reply reply = http_read(s, 5);
    EXPECT_EQ(reply.status, 413) << reply.headers;
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(5));
    http_close(s);
    EXPECT_EQ(request("GET", "/api/boards").status, 200);
}

TEST_F(serve_test, the_latest_frame_wins_a_burst_on_a_slow_board) {
    // Over two seconds a frame.
    setenv("QUORL_SIM_DELAY_US", "10000", 1);
    start();
    // Made before the burst, so that the burst is quick.
    std::vector<std::string> frames;
    for (uint32_t k = 0; k < 50; ++k) frames.push_back(test_frame(100 + k));
    for (const std::string& frame : frames) {
        http_reply put = request("PUT", "/api/boards/0/frame", frame);
        ASSERT_EQ(put.status, 202) << put.body;
    }
    ASSERT_TRUE(wait_until(
        [&] {
            std::string b = board_json(0);
            return !json_flag(b, "in_flight") && !json_flag(b, "waiting");
        },
        60));
    long long sent = json_number(board_json(0), "frames_sent");
    EXPECT_GE(sent, 1);
    EXPECT_LE(sent, 3);
    EXPECT_TRUE(board_file("frame.bin") == frames.back());
    // Shown: the board's picture and the server's are the last frame's.
    std::string shown = png_of(frames.back(), 0);
    EXPECT_TRUE(wait_until([&] { return board_file("screen.png") == shown; }));
    EXPECT_TRUE(request("GET", "/api/boards/0/screen.png").body == shown);
}

TEST_F(serve_test, partial_sends_only_the_changed_beginning) {
    serve_settings settings;
    settings.partial = true;
    start(settings);
    std::string frame = test_frame(5);
    EXPECT_EQ(request("PUT", "/api/boards/0/frame", frame).status, 202);
    ASSERT_TRUE(wait_idle(0, 1));
    frame[5000] = static_cast<char>(frame[5000] ^ 0xFF);
    EXPECT_EQ(request("PUT", "/api/boards/0/frame", frame).status, 202);
    ASSERT_TRUE(wait_idle(0, 2));
    EXPECT_EQ(json_number(board_json(0), "bytes_sent"), 960000 + 5001);
    EXPECT_TRUE(board_file("frame.bin") == frame);
}

TEST_F(serve_test, two_boards_are_driven_apart) {
    setenv("QUORL_SIM_BOARDS", "2", 1);
    start();
    EXPECT_EQ(request("PUT", "/api/boards/0/fill", R"({"rgb":[255,0,0]})").status, 202);
    EXPECT_EQ(request("PUT", "/api/boards/1/fill", R"({"rgb":[0,0,255]})").status, 202);
    EXPECT_EQ(request("PUT", "/api/boards/1/attribute", R"({"attribute":"ONLY_G"})").status, 202);
    ASSERT_TRUE(wait_idle(0, 1));
    ASSERT_TRUE(wait_idle(1, 1));
    EXPECT_TRUE(board_file("frame.bin", 0) == filled(255, 0, 0));
    EXPECT_TRUE(board_file("frame.bin", 1) == filled(0, 0, 255));
    ASSERT_TRUE(wait_until([&] { return board_register(1) == (2u << 4); }));
    EXPECT_EQ(board_register(0), 0u);
}

TEST_F(serve_test, only_the_boards_named_are_owned) {
    setenv("QUORL_SIM_BOARDS", "3", 1);
    serve_settings settings;
    settings.boards = {2};
    start(settings);
    std::string all = request("GET", "/api/boards").body;
    EXPECT_NE(all.find("/board/2/screen.png"), std::string::npos) << all;
    EXPECT_EQ(all.find("\"index\":1"), std::string::npos) << all;
    EXPECT_EQ(request("PUT", "/api/boards/0/fill", R"({"rgb":[9,9,9]})").status, 202);
    ASSERT_TRUE(wait_idle(0, 1));
    EXPECT_TRUE(board_file("frame.bin", 2) == filled(9, 9, 9));
}

// The events one stream gets until `done` says it has enough.
static std::string events_until(serve_test* t, int s,
                                const std::function<bool(const std::string&)>& done) {
    (void)t;
    std::string data;
    char buffer[8192];
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done(data) && std::chrono::steady_clock::now() < deadline) {
        ssize_t n = recv(s, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0)
            data.append(buffer, static_cast<size_t>(n));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return data;
}

TEST_F(serve_test, the_event_stream_tells_each_change) {
    start();
    int s = http_connect(service->port);
    ASSERT_GE(s, 0);
    ASSERT_TRUE(http_write(s, "GET /api/events HTTP/1.1\r\nHost: " + host() + "\r\n\r\n"));
    std::string head = events_until(this, s, [](const std::string& d) {
        return d.find("quorl-serve events") != std::string::npos;
    });
    EXPECT_NE(head.find("Content-Type: text/event-stream"), std::string::npos) << head;
    EXPECT_EQ(request("PUT", "/api/boards/0/fill", R"({"rgb":[1,2,3]})").status, 202);
    EXPECT_EQ(request("PUT", "/api/boards/0/attribute", R"({"attribute":"ONLY_B"})").status, 202);
    // The attribute may go before the frame, when both wait for the board at once.
    std::string events = events_until(this, s, [](const std::string& d) {
        return d.find("\"type\":\"attribute\"") != std::string::npos &&
               d.find("\"type\":\"frame-done\"") != std::string::npos;
    });
    for (const char* expected :
         {"data: {\"type\":\"frame-start\",\"board\":0,\"bytes\":960000}",
          "data: {\"type\":\"progress\",\"board\":0,\"sent\":960000,\"total\":960000}",
          "data: {\"type\":\"frame-done\",\"board\":0,\"sent\":960000}",
          "data: {\"type\":\"attribute\",\"board\":0,\"attribute\":\"ONLY_B\"}"})
        EXPECT_NE(events.find(expected), std::string::npos) << expected << "\n" << events;
    http_close(s);
}

TEST_F(serve_test, every_request_and_board_event_is_a_log_line) {
    start();
    EXPECT_EQ(request("PUT", "/api/boards/0/attribute", R"({"attribute":"ONLY_R"})").status, 202);
    EXPECT_EQ(request("PUT", "/api/boards/0/fill", R"({"rgb":[1,2,3]})").status, 202);
    ASSERT_TRUE(wait_idle(0, 1));
    request("GET", "/api/boards");
    request("GET", "/nothing");
    // A path that decodes to a line break stays one line.
    request("GET", "/a%0aforged%0d");
    std::lock_guard<std::mutex> hold(log_lock);
    ASSERT_GE(log.size(), 3u);
    // The board's events, each a line of its own.
    std::string all;
    for (const std::string& line : log) all += line + "\n";
    for (const char* event :
         {"\tboard 0: attribute ONLY_R\n", "\tboard 0: frame of 960000 bytes started\n",
          "\tboard 0: frame done, 960000 bytes sent\n"})
        EXPECT_NE(all.find(event), std::string::npos) << event << all;
    EXPECT_NE(log[0].find("\tboard 0: open as device 0: Simulated board"), std::string::npos)
        << log[0];
    EXPECT_NE(log[log.size() - 3].find("\tGET /api/boards 200"), std::string::npos);
    EXPECT_NE(log[log.size() - 2].find("\tGET /nothing 404"), std::string::npos);
    EXPECT_NE(log.back().find("\tGET /a\\nforged\\r 404"), std::string::npos) << log.back();
}
