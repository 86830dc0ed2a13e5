// quorl-dash values through the program: a file's and commands' values with their states, the
// system's beside them (what those are is the machine's), and its exit statuses.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

namespace {

// The program's exit code, or -1 when it ended by a signal instead of exiting, with what it wrote
// to its two streams.
struct run_result {
    int status;
    std::string out, err;
};

// Read in binary because the render test compares whole PNGs through it. A file that cannot be
// opened comes back as an empty string, so callers check the program's status before they trust
// the text.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The arguments go to the shell as they stand: a caller can pass several in one string, and must
// quote what the shell would split or expand, as the --values test does with its JSON. The process
// id in the names keeps test processes running side by side apart.
run_result run(const std::string& arguments) {
    std::string base = ::testing::TempDir() + "dash_values_" + std::to_string(getpid());
    std::string command = std::string("\"") + QUORL_DASH_EXE + "\" " + arguments + " >\"" + base +
                          ".out\" 2>\"" + base + ".err\"";
    int status = system(command.c_str());
    // Both files are read here, before they are removed below.
    run_result result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(base + ".out"),
                      slurp(base + ".err")};
    remove((base + ".out").c_str());
    remove((base + ".err").c_str());
    return result;
}

// Shared by the JSON, the plain and the render tests: a value changed in this layout has to change
// in `expected` and in the pinned values too.
const std::string layout = std::string(QUORL_DASH_FIXTURES) + "/feed/values.yaml";

// The layout's own values, as (name, value, state, reason).
const char* const expected[][4] = {
    {"bad", "null", "failed", "exited with status 2: no such city"},
    {"hello", "\"hi there\"", "fresh", ""},
    {"rig.missing", "null", "failed", "nothing at /nothing"},
    {"rig.ok", "1.0", "fresh", ""},
    {"rig.second", "4.0", "fresh", ""},
    {"rig.state", "\"running\"", "fresh", ""},
    {"weather.sky", "\"rain\"", "fresh", ""},
    {"weather.temp", "12.5", "fresh", ""},
};

TEST(dash_values_cli, every_value_with_its_state_as_json) {
    // Two of the layout's values fail, yet the status wanted is 0: a failed value is part of the
    // answer, not a failure of the program.
    run_result result = run("values " + layout + " --json");
    ASSERT_EQ(result.status, 0) << result.err;
    nlohmann::json document = nlohmann::json::parse(result.out);
    std::vector<std::string> names, own;
    for (const nlohmann::json& item : document.at("values")) {
        std::string name = item.at("name");
        names.push_back(name);
        // The part before the first dot, or the whole name when there is none: "rig.ok" gives
        // "rig", "hello" stays "hello".
        std::string group = name.substr(0, name.find('.'));
        // Names the system gives are in `names` for the order check but skipped here, since which
        // ones exist depends on the machine.
        if (group == "cpu" || group == "load" || group == "memory" || group == "swap" ||
            group == "disk" || group == "net" || group == "temp" || group == "fan" ||
            group == "uptime" || group == "battery")
            continue;
        own.push_back(name);
        auto row = std::find_if(std::begin(expected), std::end(expected),
                                [&](const auto& r) { return name == r[0]; });
        ASSERT_NE(row, std::end(expected)) << name;
        // Compared as JSON text, so the type counts as well: 1.0 is not 1, and a string keeps its
        // quotes.
        EXPECT_EQ(item.at("value").dump(), (*row)[1]) << name;
        EXPECT_EQ(item.at("state"), (*row)[2]) << name;
        EXPECT_EQ(item.at("reason"), (*row)[3]) << name;
    }
    // The loop shows that nothing unexpected came; the count shows that no expected row is
    // missing.
    EXPECT_EQ(own.size(), std::size(expected));
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    // Read twice a second apart: the system's rates are figures, not "needs a second reading".
    auto cpu =
        std::find_if(document["values"].begin(), document["values"].end(),
                     [](const nlohmann::json& item) { return item["name"] == "cpu.percent"; });
    ASSERT_NE(cpu, document["values"].end());
    EXPECT_EQ((*cpu)["state"], "fresh") << (*cpu)["reason"];
}

TEST(dash_values_cli, a_line_a_value_and_the_statuses) {
    run_result result = run("values " + layout);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // Columns padded to the longest name, which is the machine's: compared with blanks squeezed.
    std::string squeezed = "\n" + std::regex_replace(result.out, std::regex(" +"), " ");
    // The newlines around each line make it match a whole row, and the one put before the output
    // lets the first row match too. A failed value shows "-" where its figure would be.
    for (const char* line :
         {"\nbad - failed exited with status 2: no such city\n", "\nhello hi there fresh\n",
          "\nrig.missing - failed nothing at /nothing\n", "\nrig.ok 1 fresh\n",
          "\nweather.temp 12.5 fresh\n"})
        EXPECT_NE(squeezed.find(line), std::string::npos) << line << squeezed;

    std::string broken = ::testing::TempDir() + "dash_values_broken.yaml";
    std::ofstream(broken) << "sources:\n  cpu: {file: x}\n";
    // Status 1 is for a layout that cannot be used, whether broken or absent; status 2, below, is
    // for a missing argument.
    result = run("values " + broken);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(":2:3: sources: 'cpu' is the system's"), std::string::npos)
        << result.err;
    remove(broken.c_str());
    EXPECT_EQ(run("values").status, 2);
    EXPECT_EQ(run("values /nonexistent.yaml").status, 1);
}

TEST(dash_values_cli, figures_of_any_size_are_shown_as_they_are) {
    std::string folder = ::testing::TempDir();
    std::string base = "dash_values_sizes_" + std::to_string(getpid());
    // The stream is a temporary, so the file is closed and complete at the end of the statement,
    // before the program starts.
    std::ofstream(folder + base + ".json")
        << "{\"far\": 1e300, \"low\": -2.5e20, \"near\": 123456.5, \"tiny\": 1e-300}";
    // The JSON file is named without its folder because a source's relative path is taken from the
    // layout's own folder.
    std::ofstream(folder + base + ".yaml")
        << "sources:\n  n: {file: " << base << ".json, fields: {far: {json: /far}, "
        << "low: {json: /low}, near: {json: /near}, tiny: {json: /tiny}}}\n";
    run_result result = run("values " + folder + base + ".yaml");
    EXPECT_EQ(result.status, 0) << result.err;
    std::string squeezed = "\n" + std::regex_replace(result.out, std::regex(" +"), " ");
    // Very large and very small figures turn to exponents, while 123456.5 keeps all its digits.
    for (const char* line : {"\nn.far 1e+300 fresh\n", "\nn.low -2.5e+20 fresh\n",
                             "\nn.near 123456.5 fresh\n", "\nn.tiny 1e-300 fresh\n"})
        EXPECT_NE(squeezed.find(line), std::string::npos) << line << squeezed;
    remove((folder + base + ".json").c_str());
    remove((folder + base + ".yaml").c_str());
}

} // namespace

// render with no --values reads the layout's sources, as a board running it would show them:
// the same picture as with those values pinned; with some pinned, no source is read.
TEST(dash_values_cli, render_reads_the_sources_unless_values_are_pinned) {
    std::string base = ::testing::TempDir() + "dash_live_" + std::to_string(getpid());
    // One fixed moment for the three renders, so that time cannot make the pictures differ.
    std::string at = " --at 2027-01-05T12:34:56Z";
    run_result live = run("render " + layout + " " + base + "-live.png" + at);
    ASSERT_EQ(live.status, 0) << live.err;
    EXPECT_EQ(live.err, "");
    // These are the values the sources give, as listed in `expected`, hence the byte for byte
    // comparison below.
    run_result pinned =
        run("render " + layout + " " + base + "-pinned.png" + at +
            " --values '{\"rig.state\": \"running\", \"weather.sky\": \"rain\"}'");
    ASSERT_EQ(pinned.status, 0) << pinned.err;
    EXPECT_EQ(slurp(base + "-live.png"), slurp(base + "-pinned.png"));
    // With rig.state pinned, weather.sky is not fetched from its source: it is reported as not
    // given, and the picture is still made with status 0.
    run_result other = run("render " + layout + " " + base + "-other.png" + at +
                           " --values '{\"rig.state\": \"stopped\"}'");
    ASSERT_EQ(other.status, 0) << other.err;
    EXPECT_EQ(other.err, "quorl-dash: widget text-1: value weather.sky not given\n");
    EXPECT_NE(slurp(base + "-other.png"), slurp(base + "-live.png"));
    for (const char* name : {"-live.png", "-pinned.png", "-other.png"})
        remove((base + name).c_str());
}
