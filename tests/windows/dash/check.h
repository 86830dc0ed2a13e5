// The checks and the case table of the Windows programs that test quorl-dash (no GoogleTest in
// the cross build): PROGRAM --list names the cases, PROGRAM CASE runs one.
#ifndef QUORL_TEST_WINDOWS_DASH_CHECK_H
#define QUORL_TEST_WINDOWS_DASH_CHECK_H

#include <cstdio>
#include <cstring>
#include <string>

inline bool failed = false;

#define CHECK(condition)                                                                           \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition);                \
            failed = true;                                                                         \
        }                                                                                          \
    } while (0)

// Text as a failure shows it: NULs and line ends seen.
inline std::string shown(const std::string& text) {
    std::string out;
    for (char c : text)
        out += c == '\0'   ? std::string("\\0")
               : c == '\n' ? std::string("\\n")
               : c == '\r' ? std::string("\\r")
                           : std::string(1, c);
    return out;
}

#define CHECK_EQ(got, expected)                                                                    \
    do {                                                                                           \
        std::string got_ = (got), expected_ = (expected);                                          \
        if (got_ != expected_) {                                                                   \
            fprintf(stderr, "%s:%d: %s is '%s', not '%s'\n", __FILE__, __LINE__, #got,             \
                    shown(got_).c_str(), shown(expected_).c_str());                                \
            failed = true;                                                                         \
        }                                                                                          \
    } while (0)

struct test_case {
    const char* name;
    void (*run)();
};

// Runs the case argv[1] names, or lists them all for --list; the status ctest reads.
template <size_t count> int cases_main(int argc, char** argv, const test_case (&cases)[count]) {
    if (argc == 2 && strcmp(argv[1], "--list") == 0) {
        for (const test_case& c : cases) printf("%s\n", c.name);
        return 0;
    }
    for (const test_case& c : cases)
        if (argc == 2 && strcmp(argv[1], c.name) == 0) {
            c.run();
            printf("%s: %s\n", c.name, failed ? "FAILED" : "passed");
            return failed ? 1 : 0;
        }
    fprintf(stderr, "usage: %s --list | CASE\n", argv[0]);
    return 2;
}

#endif
