/* What the C tests of the public headers share: checks that count failures and go on, and
 * threads on either platform. A test defines _POSIX_C_SOURCE (for threads) before including it,
 * and sets `doing` to the case of a table being run. */
#ifndef QUORL_TEST_C_CHECKS_H
#define QUORL_TEST_C_CHECKS_H

#include <quorl.h>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <pthread.h>
#endif

#include <stdio.h>

static int failures;
/* The case of a table being run, said with a check that fails. */
static const char* doing = "";

#define CHECK(condition)                                                                           \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            fprintf(stderr, "%s:%d: %s: CHECK failed: %s\n", __FILE__, __LINE__, doing,            \
                    #condition);                                                                   \
            ++failures;                                                                            \
        }                                                                                          \
    } while (0)
#define CHECK_STATUS(call, expected)                                                               \
    do {                                                                                           \
        int got_ = (call);                                                                         \
        if (got_ != (expected)) {                                                                  \
            fprintf(stderr, "%s:%d: %s: %s gave %d (%s), not %s\n", __FILE__, __LINE__, doing,     \
                    #call, got_, quorl_status_text(got_), #expected);                              \
            ++failures;                                                                            \
        }                                                                                          \
    } while (0)

#ifdef _WIN32
#define THREAD_MAIN(name) static unsigned __stdcall name(void* user)
typedef HANDLE thread_id;
static inline thread_id start_thread(unsigned(__stdcall* run)(void*), void* user) {
    return (HANDLE)_beginthreadex(NULL, 0, run, user, 0, NULL);
}
static inline void join_thread(thread_id thread) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}
#else
#define THREAD_MAIN(name) static void* name(void* user)
typedef pthread_t thread_id;
static inline thread_id start_thread(void* (*run)(void*), void* user) {
    pthread_t thread;
    CHECK(pthread_create(&thread, NULL, run, user) == 0);
    return thread;
}
static inline void join_thread(thread_id thread) { pthread_join(thread, NULL); }
#endif

#endif
