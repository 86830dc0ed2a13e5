/* libquorl through its public header, in C, against the simulated board. Each case is a run of
 * its own (the loader's search path is fixed at start): api_tests CASE (--list names them), with
 * the bridge library to use where the loader looks, and a fresh $QUORL_SIM_DIR, where the
 * simulated board keeps its state, and $QUORL_SIM_TRACE, where it traces every call; a case
 * reads them back to see what reached the board. no_library wants no bridge library at all
 * (on Linux QUORL_BRIDGE_LIBRARY names a file that is not there, so that an installed bridge is
 * not loaded either), missing_entry the one that lacks an entry, every other case the
 * simulated board. */
#ifndef _WIN32
#define _POSIX_C_SOURCE 200112L /* setenv, threads */
#endif

#include <quorl.h>

#include "c_checks.h"

#ifndef _WIN32
#include <sched.h>
#endif

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN64
#define BRIDGE_NAME "CH341DLLA64.DLL"
#elif defined(_WIN32)
#define BRIDGE_NAME "CH341DLL.DLL"
#else
#define BRIDGE_NAME "libch341dll.so"
#endif

/* A whole file, NUL-terminated; "" when there is none. The caller frees it. */
static char* slurp(const char* path, size_t* size) {
    char* data = calloc(1, 1);
    size_t used = 0;
    FILE* file = fopen(path, "rb");
    if (file) {
        char chunk[65536];
        size_t got;
        while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) {
            data = realloc(data, used + got + 1);
            memcpy(data + used, chunk, got);
            used += got;
        }
        data[used] = '\0';
        fclose(file);
    }
    if (size) *size = used;
    return data;
}

static char* trace(void) { return slurp(getenv("QUORL_SIM_TRACE"), NULL); }

/* Lines of the trace that start with `prefix`. */
static unsigned trace_count(const char* prefix) {
    char* text = trace();
    unsigned count = 0;
    size_t length = strlen(prefix);
    for (char* line = text; *line;) {
        if (strncmp(line, prefix, length) == 0) ++count;
        char* end = strchr(line, '\n');
        if (!end) break;
        line = end + 1;
    }
    free(text);
    return count;
}

static int trace_has(const char* line) {
    char* text = trace();
    int found = strstr(text, line) != NULL;
    free(text);
    return found;
}

/* The simulated board's frame memory, as kept after a close (board 0). */
static unsigned char* board_frame(void) {
    char path[4096];
    snprintf(path, sizeof path, "%s/frame.bin", getenv("QUORL_SIM_DIR"));
    size_t size = 0;
    unsigned char* frame = (unsigned char*)slurp(path, &size);
    CHECK(size == QUORL_FRAME_BYTES);
    return frame;
}

static void set_env(const char* name, const char* value) {
#ifdef _WIN32
    _putenv_s(name, value);
#else
    setenv(name, value, 1);
#endif
}

static void set_faults(const char* faults) { set_env("QUORL_SIM_FAIL", faults); }

/* Threads, and a flag one raises and another waits for. */
#ifdef _WIN32
static void yield_thread(void) { SwitchToThread(); }
struct flag {
    HANDLE event;
};
static void flag_init(struct flag* flag) { flag->event = CreateEvent(NULL, TRUE, FALSE, NULL); }
static void flag_raise(struct flag* flag) { SetEvent(flag->event); }
static void flag_wait(struct flag* flag) { WaitForSingleObject(flag->event, INFINITE); }
static int flag_raised(struct flag* flag) { return WaitForSingleObject(flag->event, 0) == 0; }
static void flag_free(struct flag* flag) { CloseHandle(flag->event); }
#else
static void yield_thread(void) { sched_yield(); }
struct flag {
    pthread_mutex_t lock;
    pthread_cond_t changed;
    int raised;
};
static void flag_init(struct flag* flag) {
    pthread_mutex_init(&flag->lock, NULL);
    pthread_cond_init(&flag->changed, NULL);
    flag->raised = 0;
}
static void flag_raise(struct flag* flag) {
    pthread_mutex_lock(&flag->lock);
    flag->raised = 1;
    pthread_cond_broadcast(&flag->changed);
    pthread_mutex_unlock(&flag->lock);
}
static void flag_wait(struct flag* flag) {
    pthread_mutex_lock(&flag->lock);
    while (!flag->raised) pthread_cond_wait(&flag->changed, &flag->lock);
    pthread_mutex_unlock(&flag->lock);
}
static int flag_raised(struct flag* flag) {
    pthread_mutex_lock(&flag->lock);
    int raised = flag->raised;
    pthread_mutex_unlock(&flag->lock);
    return raised;
}
static void flag_free(struct flag* flag) {
    pthread_cond_destroy(&flag->changed);
    pthread_mutex_destroy(&flag->lock);
}
#endif

struct progress_log {
    unsigned calls;
    size_t last;
    int monotonic;
    unsigned stop_at; /* the call that asks to stop; 0 for none */
    quorl_board* board;
    int reentry; /* what a call back into the library gave */
};

static int record(size_t sent, size_t total, void* user) {
    struct progress_log* log = user;
    ++log->calls;
    if (sent <= log->last || sent > total) log->monotonic = 0;
    log->last = sent;
    if (log->board) log->reentry = quorl_set_attribute(log->board, QUORL_ONLY_R);
    return log->stop_at != 0 && log->calls == log->stop_at;
}

/* What one thread's quorl_bridge_error said before and after a quorl_open of its own. */
struct bridge_texts {
    int open; /* whether to call quorl_open at all */
    char before[128], after[128];
    int status;
};

THREAD_MAIN(open_on_thread) {
    struct bridge_texts* texts = user;
    snprintf(texts->before, sizeof texts->before, "%s", quorl_bridge_error());
    if (texts->open) {
        quorl_board* board = NULL;
        texts->status = quorl_open(0, &board);
        if (board) quorl_close(board);
    }
    snprintf(texts->after, sizeof texts->after, "%s", quorl_bridge_error());
    return 0;
}

static void no_library(void) {
    /* The file named, where one is; else the library's name, as the search was given it. */
    const char* named = getenv("QUORL_BRIDGE_LIBRARY");
    char missing[1024];
    snprintf(missing, sizeof missing, "%s could not be loaded",
             named && *named ? named : BRIDGE_NAME);
    /* Another thread's failure is its own: this thread has not tried yet. */
    struct bridge_texts other = {1, "-", "-", QUORL_OK};
    join_thread(start_thread(open_on_thread, &other));
    CHECK_STATUS(other.status, QUORL_ERROR_NO_LIBRARY);
    CHECK(strcmp(other.before, "") == 0);
    CHECK(strcmp(other.after, missing) == 0);
    CHECK(strcmp(quorl_bridge_error(), "") == 0);

    quorl_board* board = (quorl_board*)&board;
    CHECK_STATUS(quorl_open(0, &board), QUORL_ERROR_NO_LIBRARY);
    CHECK(board == NULL);
    CHECK(strcmp(quorl_bridge_error(), missing) == 0);
    /* An open turned away before binding leaves the text as it was. */
    CHECK_STATUS(quorl_open(QUORL_MAX_BOARDS, &board), QUORL_ERROR_INVALID);
    CHECK(strcmp(quorl_bridge_error(), missing) == 0);

    /* And this thread's text does not reach a thread started after it. */
    struct bridge_texts fresh = {0, "-", "-", QUORL_OK};
    join_thread(start_thread(open_on_thread, &fresh));
    CHECK(strcmp(fresh.before, "") == 0);

    /* Listing binds as an open does. */
    size_t count = 7;
    quorl_board_info found[1];
    CHECK_STATUS(quorl_list_boards(found, 1, &count), QUORL_ERROR_NO_LIBRARY);
    CHECK(count == 0);
    CHECK(strcmp(quorl_bridge_error(), missing) == 0);
    /* So does waiting. */
    CHECK_STATUS(quorl_wait_for_change(0), QUORL_ERROR_NO_LIBRARY);
}

static void missing_entry(void) {
    quorl_board* board = NULL;
    CHECK_STATUS(quorl_open(0, &board), QUORL_ERROR_NO_LIBRARY);
    CHECK(board == NULL);
    CHECK(strcmp(quorl_bridge_error(), "entry CH341MemReadAddr0 missing from " BRIDGE_NAME) == 0);
    /* Released, and nothing in it was called. */
    char* text = trace();
    CHECK(strcmp(text, "load\nunload\n") == 0);
    free(text);
}

static void no_device(void) {
    quorl_board* board = NULL;
    set_faults("open");
    CHECK_STATUS(quorl_open(0, &board), QUORL_ERROR_NO_DEVICE);
    CHECK(board == NULL);
    CHECK(strcmp(quorl_bridge_error(), "") == 0);
    /* The library is released again when no board opened. */
    char* text = trace();
    CHECK(strcmp(text, "load\nopen 0\nunload\n") == 0);
    free(text);
}

static void invalid_arguments(void) {
    quorl_board* board = NULL;
    unsigned char frame[16] = {0};
    size_t sent = 99;
    CHECK_STATUS(quorl_open(0, NULL), QUORL_ERROR_INVALID);
    CHECK_STATUS(quorl_open(16, &board), QUORL_ERROR_INVALID);
    CHECK(board == NULL);
    CHECK_STATUS(quorl_fill(NULL, 1, 2, 3, &sent, NULL, NULL), QUORL_ERROR_INVALID);
    CHECK(sent == 0);
    CHECK_STATUS(quorl_write_frame(NULL, frame, sizeof frame, NULL, NULL, NULL),
                 QUORL_ERROR_INVALID);
    CHECK_STATUS(quorl_set_attribute(NULL, QUORL_ONLY_B), QUORL_ERROR_INVALID);
    quorl_close(NULL);
    CHECK(strcmp(quorl_device_name(NULL), "") == 0);

    CHECK_STATUS(quorl_open(0, &board), QUORL_OK);
    CHECK_STATUS(quorl_write_frame(board, NULL, 100, NULL, NULL, NULL), QUORL_ERROR_INVALID);
    CHECK_STATUS(quorl_write_frame(board, frame, 0, NULL, NULL, NULL), QUORL_ERROR_INVALID);
    CHECK_STATUS(quorl_write_frame(board, frame, QUORL_FRAME_BYTES + 1, NULL, NULL, NULL),
                 QUORL_ERROR_INVALID);
    CHECK_STATUS(quorl_set_attribute(board, 7), QUORL_ERROR_INVALID);
    CHECK_STATUS(quorl_set_attribute(board, -1), QUORL_ERROR_INVALID);
    quorl_close(board);
    /* None of them reached the board. */
    CHECK(trace_count("write") == 0);
}

static void names_and_texts(void) {
    /* Each attribute by its name, its code, and its name from before the QUORL_ATTR_ prefix. */
    static const struct {
        int attribute, old_name;
        const char* name;
    } attributes[] = {
        {QUORL_ATTR_NO_CHANGE, QUORL_NO_CHANGE, "NO_CHANGE"},
        {QUORL_ATTR_ONLY_R, QUORL_ONLY_R, "ONLY_R"},
        {QUORL_ATTR_ONLY_G, QUORL_ONLY_G, "ONLY_G"},
        {QUORL_ATTR_ONLY_B, QUORL_ONLY_B, "ONLY_B"},
        {QUORL_ATTR_RGB2GRAY, QUORL_RGB2GRAY, "RGB2GRAY"},
        {QUORL_ATTR_REVERSE, QUORL_REVERSE, "REVERSE"},
        {QUORL_ATTR_NOT_DISPLAY, QUORL_NOT_DISPLAY, "NOT_DISPLAY"},
    };
    for (int code = 0; code < 7; ++code) {
        CHECK(attributes[code].attribute == code && attributes[code].old_name == code);
        CHECK(strcmp(quorl_attribute_name(code), attributes[code].name) == 0);
        CHECK(quorl_attribute_code(attributes[code].name) == code);
    }
    CHECK(quorl_attribute_name(7) == NULL);
    CHECK(quorl_attribute_name(-1) == NULL);
    CHECK(quorl_attribute_code("only_b") == -1);
    CHECK(quorl_attribute_code("ONLY_B.") == -1);
    CHECK(quorl_attribute_code(NULL) == -1);
    for (int status = 1; status >= -10; --status) {
        const char* text = quorl_status_text(status);
        CHECK(text != NULL && *text && !strchr(text, '\n'));
    }
}

#if !defined(QUORL_MAKE_VERSION) || QUORL_VERSION_NUMBER < QUORL_MAKE_VERSION(0, 2, 0)
#error "the version macros are missing, or do not work in #if"
#endif

static void version(void) {
    /* The library's version is the project's, and the header's numbers are the library's. */
    CHECK(strcmp(quorl_version(), QUORL_EXPECTED_VERSION) == 0);
    char numbers[32];
    snprintf(numbers, sizeof numbers, "%d.%d.%d", QUORL_VERSION_MAJOR, QUORL_VERSION_MINOR,
             QUORL_VERSION_PATCH);
    CHECK(strcmp(quorl_version(), numbers) == 0);
    /* Each release compares above the one before it, whichever part grew. */
    static const int releases[][3] = {{0, 1, 9},  {0, 2, 0},   {0, 2, 1}, {0, 2, 99}, {0, 3, 0},
                                      {0, 10, 0}, {0, 99, 99}, {1, 0, 0}, {1, 0, 1}};
    for (size_t i = 1; i < sizeof releases / sizeof releases[0]; ++i) {
        const int* before = releases[i - 1];
        const int* after = releases[i];
        CHECK(QUORL_MAKE_VERSION(before[0], before[1], before[2]) <
              QUORL_MAKE_VERSION(after[0], after[1], after[2]));
    }
}

/* The panel as a client without the header reads it: the header's numbers, each out alone. */
static void panel(void) {
    unsigned width = 0, height = 0;
    size_t bytes = 0;
    quorl_panel(&width, &height, &bytes);
    CHECK(width == QUORL_WIDTH && height == QUORL_HEIGHT && bytes == QUORL_FRAME_BYTES);
    CHECK(bytes == (size_t)width * height * 2);
    width = height = 0;
    quorl_panel(&width, NULL, NULL);
    quorl_panel(NULL, &height, NULL);
    CHECK(width == QUORL_WIDTH && height == QUORL_HEIGHT);
    quorl_panel(NULL, NULL, NULL);
}

/* The prefix a changed frame needs ends at its last difference, wherever that falls in a block. */
static void changed_prefix(void) {
    static unsigned char before[QUORL_FRAME_BYTES], after[QUORL_FRAME_BYTES];
    memset(before, 7, sizeof before);
    memcpy(after, before, sizeof after);
    CHECK(quorl_changed_prefix(before, after, sizeof after) == 0);
    CHECK(quorl_changed_prefix(NULL, after, sizeof after) == 0);
    const size_t places[] = {0, 1, 4095, 4096, 9999, 500000, QUORL_FRAME_BYTES - 1};
    for (size_t i = 0; i < sizeof places / sizeof places[0]; ++i) {
        memcpy(after, before, sizeof after);
        after[places[i]] = 8;
        after[0] ^= 1; /* an earlier change does not shorten it */
        CHECK(quorl_changed_prefix(before, after, sizeof after) == places[i] + 1);
    }
}

static void packing(void) {
    /* The same pixels as quorl --fill packs them, and a frame packed pixel by pixel. */
    CHECK(quorl_pack_rgb(128, 25, 22) == 0x80C2);
    CHECK(quorl_pack_rgb(255, 0, 0) == 0xF800);
    CHECK(quorl_pack_rgb(7, 3, 7) == 0);
    unsigned char rgb[3 * 256], packed[2 * 256 + 2];
    for (int i = 0; i < 256; ++i) {
        rgb[3 * i] = (unsigned char)i;
        rgb[3 * i + 1] = (unsigned char)(255 - i);
        rgb[3 * i + 2] = (unsigned char)(i * 7);
    }
    memset(packed, 0xAA, sizeof packed);
    quorl_pack_frame(rgb, 256, packed);
    for (int i = 0; i < 256; ++i) {
        uint16_t value = quorl_pack_rgb(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
        CHECK(packed[2 * i] == (value & 0xFF) && packed[2 * i + 1] == value >> 8);
    }
    CHECK(packed[512] == 0xAA && packed[513] == 0xAA);
}

static void fill_with_progress(void) {
    quorl_board* board = NULL;
    CHECK_STATUS(quorl_open(0, &board), QUORL_OK);
    CHECK(strstr(quorl_device_name(board), "Simulated board") != NULL);
    struct progress_log log = {0, 0, 1, 0, NULL, 0};
    size_t sent = 0;
    CHECK_STATUS(quorl_fill(board, 128, 25, 22, &sent, record, &log), QUORL_OK);
    CHECK(sent == QUORL_FRAME_BYTES);
    CHECK(log.calls == 235 && log.monotonic && log.last == QUORL_FRAME_BYTES);
    quorl_close(board);
    /* The pulse, then 234 blocks of 4,096 and one of 1,536, the pulse first. */
    CHECK(
        trace_has("name 0\ntimeout 0 1000 1000\nwrite1 0 1 [02] -> 1 ok\nwrite1 0 1 [00] -> 1 ok\n"
                  "write0 0 4096 @0 -> 4096 ok\n"));
    CHECK(trace_count("write0 0 4096 ") == 234);
    CHECK(trace_has("write0 0 1536 @958464 -> 1536 ok\nclose 0\nunload\n"));
    unsigned char* frame = board_frame();
    int same = 1;
    for (size_t i = 0; i < QUORL_FRAME_BYTES; i += 2)
        same &= frame[i] == 0xC2 && frame[i + 1] == 0x80;
    CHECK(same);
    free(frame);
}

static void failed_pulse(void) {
    quorl_board* board = NULL;
    set_faults("write1@1");
    CHECK_STATUS(quorl_open(0, &board), QUORL_OK);
    size_t sent = 7;
    CHECK_STATUS(quorl_fill(board, 1, 2, 3, &sent, NULL, NULL), QUORL_ERROR_CLEAR);
    CHECK(sent == 0);
    quorl_close(board);
    /* Both halves still went out, so the clear bit is not left raised; no data followed. */
    CHECK(trace_has("write1 0 1 [02] -> 0 fail\nwrite1 0 1 [00] -> 1 ok\nclose 0\n"));
    CHECK(trace_count("write0") == 0);
}

/* What *sent says after a data write fails or moves less: the blocks before it, and the
 * bridge's count of the failing block only when it is smaller than the block. */
static void failed_writes(void) {
    static const struct {
        const char* faults;
        int status;
        size_t sent;
        unsigned writes;
    } cases[] = {
        {"write0@3", QUORL_ERROR_IO, 2 * 4096, 3},
        {"write0@3=100", QUORL_ERROR_IO, 2 * 4096 + 100, 3},
        {"write0@1=0", QUORL_ERROR_IO, 0, 1},
        {"write0@235=1535", QUORL_ERROR_IO, 234 * 4096 + 1535, 235},
        {"write0@2=8192", QUORL_OK, QUORL_FRAME_BYTES, 235},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        quorl_board* board = NULL;
        set_faults(cases[i].faults);
        remove(getenv("QUORL_SIM_TRACE"));
        CHECK_STATUS(quorl_open(0, &board), QUORL_OK);
        size_t sent = 1;
        CHECK_STATUS(quorl_fill(board, 9, 9, 9, &sent, NULL, NULL), cases[i].status);
        if (sent != cases[i].sent) fprintf(stderr, "%s: sent %zu\n", cases[i].faults, sent);
        CHECK(sent == cases[i].sent);
        /* No write after the one that failed. */
        CHECK(trace_count("write0") == cases[i].writes);
        quorl_close(board);
    }
}

static void cancel(void) {
    quorl_board* board = NULL;
    CHECK_STATUS(quorl_open(0, &board), QUORL_OK);
    struct progress_log log = {0, 0, 1, 5, NULL, 0};
    size_t sent = 0;
    CHECK_STATUS(quorl_fill(board, 1, 1, 1, &sent, record, &log), QUORL_ERROR_CANCELLED);
    CHECK(sent == 5 * 4096 && log.calls == 5);
    CHECK(trace_count("write0") == 5);
    /* A stop asked after the last block is too late to matter. */
    struct progress_log late = {0, 0, 1, 235, NULL, 0};
    CHECK_STATUS(quorl_fill(board, 1, 1, 1, &sent, record, &late), QUORL_OK);
    CHECK(sent == QUORL_FRAME_BYTES && late.calls == 235);
    quorl_close(board);
}

static void busy(void) {
    quorl_board *board = NULL, *again = (quorl_board*)&board;
    CHECK_STATUS(quorl_open(0, &board), QUORL_OK);
    CHECK_STATUS(quorl_open(0, &again), QUORL_ERROR_BUSY);
    CHECK(again == NULL);
    /* A callback that calls in is turned away, and the frame goes on. */
    struct progress_log log = {0, 0, 1, 0, board, QUORL_OK};
    CHECK_STATUS(quorl_fill(board, 1, 1, 1, NULL, record, &log), QUORL_OK);
    CHECK(log.reentry == QUORL_ERROR_BUSY && log.calls == 235);
    quorl_close(board);
    /* Closed, the index can be opened again. */
    CHECK_STATUS(quorl_open(0, &again), QUORL_OK);
    quorl_close(again);
    CHECK(trace_count("load") == 2 && trace_count("unload") == 2);
}

static void attribute_shadow(void) {
    quorl_board* board = NULL;
    set_faults("write1@1");
    CHECK_STATUS(quorl_open(0, &board), QUORL_OK);
    /* A failed write still leaves the code in the shadow, and the pulse keeps it. */
    CHECK_STATUS(quorl_set_attribute(board, QUORL_ONLY_B), QUORL_ERROR_IO);
    CHECK_STATUS(quorl_set_attribute(board, QUORL_REVERSE), QUORL_OK);
    CHECK_STATUS(quorl_fill(board, 0, 0, 0, NULL, NULL, NULL), QUORL_OK);
    quorl_close(board);
    CHECK(trace_has("write1 0 1 [30] -> 0 fail\nwrite1 0 1 [50] -> 1 ok\n"
                    "write1 0 1 [52] -> 1 ok\nwrite1 0 1 [50] -> 1 ok\n"));
}

static void prefix_write(void) {
    enum { prefix = 10000 };
    unsigned char *first = malloc(QUORL_FRAME_BYTES), *second = malloc(QUORL_FRAME_BYTES);
    for (size_t i = 0; i < QUORL_FRAME_BYTES; ++i) {
        first[i] = (unsigned char)(i * 31 + 7);
        second[i] = (unsigned char)(i * 17 + 3);
    }
    quorl_board* board = NULL;
    CHECK_STATUS(quorl_open(0, &board), QUORL_OK);
    size_t sent = 0;
    CHECK_STATUS(quorl_write_frame(board, first, QUORL_FRAME_BYTES, &sent, NULL, NULL), QUORL_OK);
    CHECK(sent == QUORL_FRAME_BYTES);
    struct progress_log log = {0, 0, 1, 0, NULL, 0};
    CHECK_STATUS(quorl_write_frame(board, second, prefix, &sent, record, &log), QUORL_OK);
    CHECK(sent == prefix && log.calls == 3 && log.last == prefix);
    quorl_close(board);
    CHECK(trace_has("write0 0 4096 @0 -> 4096 ok\nwrite0 0 4096 @4096 -> 4096 ok\n"
                    "write0 0 1808 @8192 -> 1808 ok\nclose 0\n"));
    unsigned char* frame = board_frame();
    CHECK(memcmp(frame, second, prefix) == 0);
    CHECK(memcmp(frame + prefix, first + prefix, QUORL_FRAME_BYTES - prefix) == 0);
    free(frame);
    free(first);
    free(second);
}

static void two_boards(void) {
    quorl_board *zero = NULL, *one = NULL;
    set_env("QUORL_SIM_BOARDS", "2");
    CHECK_STATUS(quorl_open(0, &zero), QUORL_OK);
    CHECK_STATUS(quorl_open(1, &one), QUORL_OK);
    CHECK_STATUS(quorl_open(2, &(quorl_board*){NULL}), QUORL_ERROR_NO_DEVICE);
    CHECK(strcmp(quorl_device_name(zero), quorl_device_name(one)) != 0);
    CHECK_STATUS(quorl_set_attribute(one, QUORL_ONLY_G), QUORL_OK);
    CHECK_STATUS(quorl_fill(zero, 255, 0, 0, NULL, NULL, NULL), QUORL_OK);
    /* One closed, the other goes on, and the library stays until the last close. */
    quorl_close(zero);
    CHECK(trace_count("unload") == 0);
    CHECK_STATUS(quorl_fill(one, 0, 0, 255, NULL, NULL, NULL), QUORL_OK);
    quorl_close(one);
    CHECK(trace_count("unload") == 1);
    /* Each board's own shadow: board 1's pulse keeps ONLY_G, board 0's starts from 0. */
    CHECK(trace_has("write1 0 1 [02] -> 1 ok\nwrite1 0 1 [00] -> 1 ok\n"));
    CHECK(trace_has("write1 1 1 [22] -> 1 ok\nwrite1 1 1 [20] -> 1 ok\n"));
}

/* The boards that open, one of them open here already, with nothing said of the absent ones. */
static void list_boards(void) {
    char errors[4096];
    snprintf(errors, sizeof errors, "%s.stderr", getenv("QUORL_SIM_TRACE"));
    CHECK(freopen(errors, "w", stderr) != NULL);
    set_env("QUORL_SIM_BOARDS", "3");
    quorl_board* one = NULL;
    CHECK_STATUS(quorl_open(1, &one), QUORL_OK);
    quorl_board_info found[QUORL_MAX_BOARDS];
    memset(found, 0x55, sizeof found);
    size_t count = 0;
    CHECK_STATUS(quorl_list_boards(found, 2, &count), QUORL_OK);
    CHECK(count == 3);
    CHECK(found[0].index == 0 && found[1].index == 1);
    CHECK(strcmp(found[1].name, quorl_device_name(one)) == 0);
    CHECK(found[0].name[0] != '\0' && strcmp(found[0].name, found[1].name) != 0);
    CHECK(found[2].index == 0x55555555u); /* past the capacity: untouched */
    CHECK_STATUS(quorl_list_boards(NULL, 0, &count), QUORL_OK);
    CHECK(count == 3);
    CHECK_STATUS(quorl_list_boards(NULL, 1, &count), QUORL_ERROR_INVALID);
    CHECK_STATUS(quorl_list_boards(found, 1, NULL), QUORL_ERROR_INVALID);
    /* Board 1 kept its open: still usable, never closed by the listing. */
    CHECK_STATUS(quorl_set_attribute(one, QUORL_REVERSE), QUORL_OK);
    CHECK(trace_count("close 1") == 0);
    quorl_close(one);
    CHECK(trace_count("close 1") == 1);
    /* Every index asked, quietly, the setting given back; each opened one closed again. */
    CHECK(trace_count("quiet 1") == 2 && trace_count("quiet 0") == 2);
    CHECK(trace_count("open 15") == 2 && trace_count("close 2") == 2);
    fflush(stderr);
    size_t said = 1;
    free(slurp(errors, &said));
    CHECK(said == 0);
    /* Without the quiet, the same absent index is explained. */
    CHECK_STATUS(quorl_open(5, &one), QUORL_ERROR_NO_DEVICE);
    fflush(stderr);
    char* text = slurp(errors, &said);
    CHECK(strstr(text, "no simulated board 5") != NULL);
    free(text);
}

/* Waits for a change on a thread of its own, raising `done` when the wait returns. */
struct waiter {
    int result;
    struct flag done;
};

THREAD_MAIN(wait_on_thread) {
    struct waiter* job = user;
    job->result = quorl_wait_for_change(20000);
    flag_raise(&job->done);
    return 0;
}

static void unplug_board_0(void) {
    char path[4096];
    snprintf(path, sizeof path, "%s/unplugged", getenv("QUORL_SIM_DIR"));
    FILE* file = fopen(path, "w");
    CHECK(file != NULL);
    if (file) fclose(file);
}

/* A board plugged in or unplugged ends the wait, and only once; a board is driven while another
 * thread waits; and the library stays loaded from the first wait on, boards open or none. */
static void wait_for_change(void) {
    set_faults("unplugged");
    CHECK(quorl_wait_for_change(0) == 0);
    set_env("QUORL_SIM_BOARDS", "2");
    CHECK(quorl_wait_for_change(20000) == 1);
    CHECK(quorl_wait_for_change(0) == 0);

    struct waiter job;
    job.result = -99;
    flag_init(&job.done);
    thread_id thread = start_thread(wait_on_thread, &job);
    quorl_board* board = NULL;
    size_t sent = 0;
    CHECK_STATUS(quorl_open(0, &board), QUORL_OK);
    CHECK_STATUS(quorl_fill(board, 9, 9, 9, &sent, NULL, NULL), QUORL_OK);
    CHECK(sent == QUORL_FRAME_BYTES);
    quorl_close(board);
    /* The fill did not wait for the waiter: it is still waiting, until the board goes. */
    CHECK(!flag_raised(&job.done));
    unplug_board_0();
    join_thread(thread);
    flag_free(&job.done);
    CHECK(job.result == 1);

    CHECK(trace_count("wait 20000 -> changed") == 2);
    CHECK(trace_count("load") == 1 && trace_count("unload") == 0);
}

#ifndef _WIN32
/* A bridge without the entry, as the vendor's DLL: not supported, and not kept loaded. (The
 * Windows leg has no bridge without the entry to give it.) */
static void wait_without_entry(void) {
    CHECK_STATUS(quorl_wait_for_change(100), QUORL_ERROR_UNSUPPORTED);
    CHECK(strcmp(quorl_bridge_error(), "") == 0);
    CHECK(trace_count("load") == 1 && trace_count("unload") == 1);
    quorl_board* board = NULL;
    CHECK_STATUS(quorl_open(0, &board), QUORL_OK);
    quorl_close(board);
}
#endif

struct filler {
    quorl_board* board;
    uint8_t level;
    int status[4];
};

/* Fills its board four times, each time with another colour. */
THREAD_MAIN(fill_four) {
    struct filler* job = user;
    for (int k = 0; k < 4; ++k)
        job->status[k] = quorl_fill(job->board, job->level, (uint8_t)k, 0, NULL, NULL, NULL);
    return 0;
}

/* Two boards driven from two threads at once: every block of each lands on its own board. */
static void two_threads(void) {
    struct filler jobs[2] = {{NULL, 40, {1, 1, 1, 1}}, {NULL, 200, {1, 1, 1, 1}}};
    set_env("QUORL_SIM_BOARDS", "2");
    CHECK_STATUS(quorl_open(0, &jobs[0].board), QUORL_OK);
    CHECK_STATUS(quorl_open(1, &jobs[1].board), QUORL_OK);
    thread_id threads[2];
    for (int t = 0; t < 2; ++t) threads[t] = start_thread(fill_four, &jobs[t]);
    for (int t = 0; t < 2; ++t) join_thread(threads[t]);
    for (int t = 0; t < 2; ++t)
        for (int k = 0; k < 4; ++k) CHECK_STATUS(jobs[t].status[k], QUORL_OK);
    quorl_close(jobs[0].board);
    quorl_close(jobs[1].board);
    CHECK(trace_count("write0 0 ") == 4 * 235 && trace_count("write0 1 ") == 4 * 235);
    /* Board 0 ends on its own last colour, written whole. */
    unsigned char* frame = board_frame();
    uint16_t last = quorl_pack_rgb(40, 3, 0);
    int whole = 1;
    for (size_t i = 0; i < QUORL_FRAME_BYTES; i += 2)
        whole &= frame[i] == (last & 0xFF) && frame[i + 1] == last >> 8;
    CHECK(whole);
    free(frame);
}

/* quorl_version as plain_declarations.c, built with QUORL_STATIC, declares it. */
typedef const char* (*version_fn)(void);
version_fn plain_quorl_version(void);

static void declarations(void) {
    /* Either way of declaring reaches the one library. */
    CHECK(strcmp(plain_quorl_version()(), quorl_version()) == 0);
#ifdef _WIN32
    /* Imported, the header's function is quorl.dll's own; plain, it is the import library's. */
    typedef void (*any_fn)(void);
    any_fn exported = (any_fn)GetProcAddress(GetModuleHandleA("quorl.dll"), "quorl_version");
    CHECK(exported != NULL && (any_fn)quorl_version == exported);
    CHECK((any_fn)plain_quorl_version() != exported);
#endif
}

/* A frame whose progress callback holds it after the first block while another thread closes
 * the board. */
struct closing {
    quorl_board* board;
    struct flag inside; /* raised by the callback when it is called */
    unsigned calls;
    int turned_away; /* what the board said to the callback once the close had begun */
};

static int hold_until_closing(size_t sent, size_t total, void* user) {
    struct closing* job = user;
    (void)sent, (void)total;
    if (++job->calls > 1) return 0;
    flag_raise(&job->inside);
    /* The board turns the callback away as busy until the close begins, then as cancelled. */
    while ((job->turned_away = quorl_set_attribute(job->board, QUORL_ATTR_ONLY_R)) ==
           QUORL_ERROR_BUSY)
        yield_thread();
    return 0;
}

THREAD_MAIN(close_when_inside) {
    struct closing* job = user;
    flag_wait(&job->inside);
    quorl_close(job->board);
    return 0;
}

/* quorl_close from another thread stops the frame after its block in flight, waits for the
 * call to give the board back, then closes it. */
static void close_in_flight(void) {
    struct closing job = {0};
    flag_init(&job.inside);
    CHECK_STATUS(quorl_open(0, &job.board), QUORL_OK);
    thread_id closer = start_thread(close_when_inside, &job);
    size_t sent = 0;
    CHECK_STATUS(quorl_fill(job.board, 1, 2, 3, &sent, hold_until_closing, &job),
                 QUORL_ERROR_CANCELLED);
    join_thread(closer);
    flag_free(&job.inside);
    CHECK_STATUS(job.turned_away, QUORL_ERROR_CANCELLED);
    CHECK(job.calls == 1 && sent == 4096);
    /* The pulse and one block, and the close only after them; the callback's call sent nothing. */
    char* text = trace();
    CHECK(strcmp(text, "load\nopen 0\nname 0\ntimeout 0 1000 1000\nwrite1 0 1 [02] -> 1 ok\nwrite1 "
                       "0 1 [00] -> 1 ok\n"
                       "write0 0 4096 @0 -> 4096 ok\nclose 0\nunload\n") == 0);
    free(text);
    /* Closed for good: the index opens again. */
    quorl_board* again = NULL;
    CHECK_STATUS(quorl_open(0, &again), QUORL_OK);
    quorl_close(again);
}

static const struct {
    const char* name;
    void (*run)(void);
} cases[] = {
    {"no_library", no_library},
    {"missing_entry", missing_entry},
    {"no_device", no_device},
    {"invalid_arguments", invalid_arguments},
    {"names_and_texts", names_and_texts},
    {"version", version},
    {"declarations", declarations},
    {"packing", packing},
    {"changed_prefix", changed_prefix},
    {"panel", panel},
    {"fill_with_progress", fill_with_progress},
    {"failed_pulse", failed_pulse},
    {"failed_writes", failed_writes},
    {"cancel", cancel},
    {"busy", busy},
    {"attribute_shadow", attribute_shadow},
    {"prefix_write", prefix_write},
    {"two_boards", two_boards},
    {"list_boards", list_boards},
    {"wait_for_change", wait_for_change},
#ifndef _WIN32
    {"wait_without_entry", wait_without_entry},
#endif
    {"two_threads", two_threads},
    {"close_in_flight", close_in_flight},
};

int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "--list") == 0) {
        for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) printf("%s\n", cases[i].name);
        return 0;
    }
    for (size_t i = 0; argc == 2 && i < sizeof cases / sizeof cases[0]; ++i) {
        if (strcmp(argv[1], cases[i].name) != 0) continue;
        cases[i].run();
        printf("%s: %s\n", cases[i].name, failures ? "FAILED" : "passed");
        return failures ? 1 : 0;
    }
    fprintf(stderr, "usage: %s CASE\n", argv[0]);
    return 2;
}
