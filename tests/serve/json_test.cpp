// The JSON the server reads, as an attacker would write it, and what it writes; the names it
// offers, against the libraries' own calls.
#include "json.h"
#include "names.h"

#include <quorl.h>
#include <quorl_picture.h>

#include <gtest/gtest.h>

TEST(serve_json, a_value_echoed_back_is_cut) {
    EXPECT_EQ(echo_cut("short"), "short");
    EXPECT_EQ(echo_cut(std::string(100, 'a')), std::string(40, 'a') + "...");
    // Never in the middle of a character: "é" is two bytes, the 40th byte its second.
    std::string accents = std::string(39, 'a') + "\xc3\xa9" + "zzz";
    EXPECT_EQ(echo_cut(accents), std::string(39, 'a') + "...");
}

TEST(serve_json, what_a_body_may_hold) {
    nlohmann::json o;
    std::string why;
    ASSERT_TRUE(json_read_object(R"( { "a" : "x\"y" , "b": -2.5, "c": [1, 2,3] } )", &o, &why));
    EXPECT_EQ(o["a"], "x\"y");
    EXPECT_EQ(o["b"], -2.5);
    EXPECT_EQ(o["c"], nlohmann::json({1, 2, 3}));
    // Escapes as RFC 8259 has them, a surrogate pair included.
    ASSERT_TRUE(json_read_object(R"({"a":"\u0041\n\u00e9\ud83d\ude00"})", &o, &why)) << why;
    EXPECT_EQ(o["a"], "A\n\xc3\xa9\xf0\x9f\x98\x80");
    std::string deepest = std::string(json_most_depth - 1, '[') + std::string(15, ']');
    for (const std::string& good : {
             std::string("{}"), std::string("\t{\"a\":1}\r\n"), std::string(R"({"a":-0})"),
             std::string(R"({"a":1E+2,"b":0.5e-3})"),
             std::string(R"({"a":1e-400})"),                     // underflows to 0: a number
             std::string(R"({"a":{"a":1}})"),                    // one name in two objects
             std::string(R"({"a":[{"b":1},{"b":2}],"b":0})"),    // in sibling objects
             std::string(R"({"a":true,"b":null,"c":{"d":[]}})"), // the routes refuse these
             "{\"a\":" + deepest + "}",                          // json_most_depth deep
         })
        EXPECT_TRUE(json_read_object(good, &o, &why)) << good << ": " << why;
}

TEST(serve_json, what_a_body_may_not_hold) {
    struct bad_case {
        std::string text;
        const char* why = "not a JSON object"; // in the reason given
    };
    const std::string too_deep =
        "{\"a\":" + std::string(json_most_depth, '[') + std::string(json_most_depth, ']') + "}";
    const bad_case cases[] = {
        {""},
        {"[]"},
        {"\"a\""},
        {"{"},
        {R"({"a":1,})"},
        {R"({"a":1}{})"},
        {R"({"a":1} x)"},
        {R"({a:1})"},
        {R"({'a':1})"},
        {R"({"a":1 /* a comment */})"},
        {R"({"a":nan})"},
        {R"({"a":Infinity})"},
        // Numbers as RFC 8259 writes them, and nothing looser; none past a double.
        {R"({"a":+1})"},
        {R"({"a":1.})"},
        {R"({"a":.5e1})"},
        {R"({"a":00001})"},
        {R"({"a":-01})"},
        {R"({"a":0x10})"},
        {R"({"a":1e})"},
        {R"({"a":1e999})"},
        {R"({"a":-1e400})"},
        {R"({"a":1e99999999999999999999})"},
        // Strings: UTF-8 only, no control character unescaped, no lone surrogate.
        {"{\"a\":\"\xff\"}"},
        {"{\"a\":\"\xc0\x80\"}"},     // an overlong NUL
        {"{\"a\":\"\xed\xa0\x80\"}"}, // a surrogate written as UTF-8
        {"{\"a\":\"\xe2\x82\"}"},     // a sequence cut short
        {"{\"\xff\":1}"},
        {R"({"a":"\ud800"})"},
        {R"({"a":"\udc00\ud800"})"},
        {R"({"a":"\u00e"})"},
        {R"({"a":"\x41"})"},
        {"{\"a\":\"tab\there\"}"},
        // What the parser alone would let through: a byte order mark, bytes after a NUL.
        {"\xef\xbb\xbf{\"a\":1}"},
        {std::string("{\"a\":1}\0{\"b\":2}", 15)},
        {std::string("{\"a\":\"\0\"}", 9)},
        // A name twice, however it is written, wherever it is.
        {R"({"a":1,"b":2,"a":3})", "names \"a\" twice"},
        {R"({"a":1,"\u0061":2})", "names \"a\" twice"},
        {R"({"x":[{"b":1,"b":2}]})", "names \"b\" twice"},
        {"{\"" + std::string(100, 'n') + "\":1,\"" + std::string(100, 'n') + "\":2}",
         "names \"nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn...\" twice"},
        {too_deep, "nests deeper than 16"},
        {"{\"a\":" + std::string(4000, '['), "nests deeper than 16"},
        {[] {
             std::string objects;
             for (int i = 0; i < 800; ++i) objects += "{\"a\":";
             return objects;
         }(),
         "nests deeper than 16"},
    };
    for (const bad_case& c : cases) {
        nlohmann::json o = {{"left", "over"}};
        std::string why;
        EXPECT_FALSE(json_read_object(c.text, &o, &why)) << c.text;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.text << ": " << why;
        EXPECT_TRUE(o.is_null()) << c.text; // nothing of it kept
    }
}

TEST(serve_json, a_string_member_holds_no_nul) {
    nlohmann::json o = {{"a", "REVERSE"}, {"b", std::string("REVERSE\0x", 9)}, {"c", 5}};
    ASSERT_NE(json_string_member(o, "a"), nullptr);
    EXPECT_EQ(*json_string_member(o, "a"), "REVERSE");
    EXPECT_EQ(json_string_member(o, "b"), nullptr);
    EXPECT_EQ(json_string_member(o, "c"), nullptr);
    EXPECT_EQ(json_string_member(o, "d"), nullptr);
}

TEST(serve_json, what_is_written_is_json_in_the_order_built) {
    json_out answer = {{"z", 1}, {"a", "x\"\\\n\x01"}, {"m", nullptr}, {"b", true}};
    EXPECT_EQ(json_text(answer), R"({"z":1,"a":"x\"\\\n\u0001","m":null,"b":true})");
    // UTF-8 as it is; bytes that are not UTF-8 as U+FFFD, never as invalid JSON.
    EXPECT_EQ(json_text({{"e", "\xc3\xa9"}}), "{\"e\":\"\xc3\xa9\"}");
    EXPECT_EQ(json_text({{"e", "a\xff"
                               "b\xc3"}}),
              "{\"e\":\"a\xef\xbf\xbd"
              "b\xef\xbf\xbd\"}");
}

// The names as each library call gives them, listed here apart from names.cpp.
static std::vector<std::string> listed(const char* (*name)(int)) {
    std::vector<std::string> names;
    for (int code = 0; name(code); ++code) names.emplace_back(name(code));
    return names;
}

TEST(serve_names, every_list_is_a_library_call) {
    json_out names = names_answer();
    EXPECT_EQ(names["fits"], listed(quorl_fit_name));
    EXPECT_EQ(names["dithers"], listed(quorl_dither_name));
    EXPECT_EQ(names["patterns"], listed(quorl_pattern_name));
    EXPECT_EQ(names["attributes"], listed(quorl_attribute_name));
    std::vector<std::string> colours;
    for (int code = 0; const char* name = quorl_colour_name(code, nullptr); ++code)
        colours.emplace_back(name);
    EXPECT_EQ(names["colours"], colours);
    EXPECT_EQ(names["rotations"], json_out({0, 90, 180, 270}));
    quorl_picture_options defaults;
    quorl_picture_options_init(&defaults, sizeof defaults);
    EXPECT_EQ(names["defaults"], json_out({{"fit", quorl_fit_name(defaults.fit)},
                                           {"rotate", 0},
                                           {"dither", quorl_dither_name(defaults.dither)}}));
    EXPECT_EQ(names_text(quorl_dither_name), "none or fs");
    EXPECT_EQ(rotations_text(), "0, 90, 180 or 270");
}
