/* The picture library through its public header, in C: picture_api_tests CASE FOLDER OPTIONS
 * (--list names the cases). FOLDER holds the table of pictures that picture_samples wrote, listed
 * in FOLDER/pictures.txt, with the frames quorl-show plays of its animations and the PNGs the
 * board model draws, and FOLDER/expected/NAME.SET.bin, the frame quorl-frame encode wrote for
 * each with each option set of OPTIONS, and expected/pattern.NAME.bin, quorl-frame pattern's
 * (expected-frames). Each frame the library makes must be that one, byte for byte. */
#ifndef _WIN32
#define _POSIX_C_SOURCE 200112L /* threads */
#endif

#include <quorl_picture.h>

#include "c_checks.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char* folder;
static const char* options_path;

/* A whole file; NULL when it cannot be read. The caller frees it. */
static unsigned char* slurp(const char* path, size_t* size) {
    unsigned char* data = NULL;
    size_t used = 0;
    FILE* file = fopen(path, "rb");
    if (!file) return NULL;
    for (;;) {
        unsigned char* more = realloc(data, used + 65536);
        if (!more) break;
        data = more;
        size_t got = fread(data + used, 1, 65536, file);
        used += got;
        if (got < 65536) break;
    }
    fclose(file);
    *size = used;
    return data;
}

static char* in_folder(const char* name) {
    size_t length = strlen(folder) + strlen(name) + 2;
    char* path = malloc(length);
    snprintf(path, length, "%s/%s", folder, name);
    return path;
}

static unsigned char* sample(const char* name, size_t* size) {
    char* path = in_folder(name);
    unsigned char* data = slurp(path, size);
    if (!data) fprintf(stderr, "%s cannot be read\n", path);
    free(path);
    return data;
}

/* The frame quorl-frame made of picture `name` with option set `set`. */
static unsigned char* expected_frame(const char* name, const char* set) {
    size_t size = 0, length = strlen(name) + strlen(set) + sizeof "expected/..bin";
    char* file = malloc(length);
    snprintf(file, length, "expected/%s.%s.bin", name, set);
    unsigned char* frame = sample(file, &size);
    if (frame && size != QUORL_FRAME_BYTES) {
        fprintf(stderr, "%s is %lu bytes, not a frame\n", file, (unsigned long)size);
        free(frame);
        frame = NULL;
    }
    free(file);
    return frame;
}

/* Whether `got` is `want`; where they differ, said. */
static int same_frame(const unsigned char* got, const unsigned char* want, const char* what,
                      const char* name, const char* set) {
    for (size_t i = 0; i < QUORL_FRAME_BYTES; ++i) {
        if (got[i] == want[i]) continue;
        fprintf(stderr, "%s of %s (%s): byte %lu is %02x, quorl-frame's %02x\n", what, name, set,
                (unsigned long)i, got[i], want[i]);
        ++failures;
        return 0;
    }
    return 1;
}

/* The option sets of OPTIONS. */
struct option_set {
    char name[64];
    quorl_encode_options options;
    quorl_picture_options growable; /* the same */
};
static struct option_set sets[32];
static size_t set_count;

static int named(const char* const* names, size_t count, const char* name) {
    for (size_t i = 0; i < count; ++i)
        if (strcmp(names[i], name) == 0) return (int)i;
    return -1;
}

static void read_sets(void) {
    static const char* const fits[] = {"contain", "cover", "stretch"};
    static const char* const dithers[] = {"none", "fs"};
    FILE* file = fopen(options_path, "r");
    char line[256];
    CHECK(file != NULL);
    while (file && fgets(line, sizeof line, file)) {
        char name[64], fit[16], dither[16], orient[16];
        unsigned rotate = 0;
        if (line[0] == '#' || line[0] == '\n') continue;
        if (sscanf(line, "%63s %15s %u %15s %15s", name, fit, &rotate, dither, orient) != 5 ||
            set_count == sizeof sets / sizeof sets[0]) {
            fprintf(stderr, "%s: cannot read \"%s\"\n", options_path, line);
            ++failures;
            continue;
        }
        struct option_set* set = &sets[set_count++];
        strcpy(set->name, name);
        quorl_encode_defaults(&set->options);
        set->options.fit = named(fits, 3, fit);
        set->options.rotate = rotate;
        set->options.dither = named(dithers, 2, dither);
        set->options.orient = strcmp(orient, "on") == 0;
        quorl_picture_options_init(&set->growable, sizeof set->growable);
        set->growable.fit = quorl_fit_code(fit);
        set->growable.rotate = rotate;
        set->growable.dither = quorl_dither_code(dither);
        set->growable.orient = set->options.orient;
    }
    if (file) fclose(file);
    CHECK(set_count > 0);
}

/* Each line of pictures.txt that starts with `kind`, handed to `each` as its words. */
static void each_listed(const char* kind, void (*each)(char words[][256], int count)) {
    char* path = in_folder("pictures.txt");
    FILE* file = fopen(path, "r");
    char line[1024];
    unsigned seen = 0;
    if (!file) fprintf(stderr, "%s cannot be read\n", path);
    CHECK(file != NULL);
    free(path);
    while (file && fgets(line, sizeof line, file)) {
        char words[7][256];
        int count = sscanf(line, "%255s %255s %255s %255s %255s %255s %255s", words[0], words[1],
                           words[2], words[3], words[4], words[5], words[6]);
        if (count < 1 || strcmp(words[0], kind) != 0) continue;
        ++seen;
        each(words, count);
    }
    if (file) fclose(file);
    CHECK(seen > 0);
}

static unsigned char frame[QUORL_FRAME_BYTES];

/* A frame the library makes into `frame`, which starts as a pattern no encoding gives. */
static void clear_frame(void) { memset(frame, 0xA5, sizeof frame); }

static int untouched(void) {
    for (size_t i = 0; i < sizeof frame; ++i)
        if (frame[i] != 0xA5) return 0;
    return 1;
}

/* Whether the frames are made by the calls of the growable options, or by those of 0.3. */
static int growable;

static void picture_frames(char words[][256], int count) {
    const char* name = words[1];
    size_t size = 0;
    unsigned char* data = sample(name, &size);
    char* path = in_folder(name);
    char error[256];
    CHECK(count == 7 && data != NULL);
    if (count != 7 || !data) return;
    const char* format = quorl_picture_format(data, size);
    if (!format || strcmp(format, words[2]) != 0) {
        fprintf(stderr, "%s: quorl_picture_format says %s, not %s\n", name,
                format ? format : "NULL", words[2]);
        ++failures;
    }
    for (size_t i = 0; i < set_count; ++i) {
        unsigned char* want = expected_frame(name, sets[i].name);
        CHECK(want != NULL);
        if (!want) continue;
        const quorl_picture_options* options = &sets[i].growable;
        clear_frame();
        strcpy(error, "not cleared");
        CHECK_STATUS(growable ? quorl_picture_encode(data, size, options, frame, sizeof frame,
                                                     error, sizeof error)
                              : quorl_encode_picture(data, size, &sets[i].options, frame, error,
                                                     sizeof error),
                     QUORL_OK);
        CHECK(error[0] == '\0');
        same_frame(frame, want, growable ? "quorl_picture_encode" : "quorl_encode_picture", name,
                   sets[i].name);
        clear_frame();
        CHECK_STATUS(
            growable
                ? quorl_picture_encode_file(path, options, frame, sizeof frame, error, sizeof error)
                : quorl_encode_file(path, &sets[i].options, frame, error, sizeof error),
            QUORL_OK);
        same_frame(frame, want, growable ? "quorl_picture_encode_file" : "quorl_encode_file", name,
                   sets[i].name);
        if (!growable && strcmp(sets[i].name, "default") == 0) {
            clear_frame();
            CHECK_STATUS(quorl_encode_picture(data, size, NULL, frame, NULL, 0), QUORL_OK);
            same_frame(frame, want, "quorl_encode_picture with NULL options", name, "default");
        }
        free(want);
    }
    free(path);
    free(data);
}

/* Every picture of the table, from its bytes and from its file, with every option set. */
static void frames(void) {
    read_sets();
    each_listed("picture", picture_frames);
}

/* The same through the calls of the growable options. */
static void growable_frames(void) {
    growable = 1;
    frames();
}

static void pixel_frames(char words[][256], int count) {
    const char* name = words[1];
    int layout = atoi(words[2]);
    unsigned width = (unsigned)atoi(words[3]), height = (unsigned)atoi(words[4]);
    size_t size = 0, row = (size_t)width * (unsigned)layout, padded = row + 13;
    CHECK(count == 6);
    unsigned char* tight = count == 6 ? sample(words[5], &size) : NULL;
    CHECK(tight != NULL && size == row * height);
    if (!tight || size != row * height) return;
    /* The same rows further apart, what lies between them noise that must not be read. */
    unsigned char* loose = malloc(padded * height);
    for (size_t i = 0; i < padded * height; ++i) loose[i] = (unsigned char)(i * 7919 >> 3);
    for (unsigned y = 0; y < height; ++y) memcpy(loose + y * padded, tight + y * row, row);
    for (size_t i = 0; i < set_count; ++i) {
        unsigned char* want = expected_frame(name, sets[i].name);
        char what[64];
        CHECK(want != NULL);
        if (!want) continue;
        snprintf(what, sizeof what, "quorl_encode_pixels of %s", words[5]);
        clear_frame();
        CHECK_STATUS(quorl_encode_pixels(tight, width, height, row, layout, &sets[i].options, frame,
                                         NULL, 0),
                     QUORL_OK);
        same_frame(frame, want, what, name, sets[i].name);
        snprintf(what, sizeof what, "quorl_picture_encode_pixels of %s", words[5]);
        clear_frame();
        CHECK_STATUS(quorl_picture_encode_pixels(tight, width, height, row, layout,
                                                 &sets[i].growable, frame, sizeof frame, NULL, 0),
                     QUORL_OK);
        same_frame(frame, want, what, name, sets[i].name);
        snprintf(what, sizeof what, "quorl_encode_pixels of %s, padded", words[5]);
        clear_frame();
        CHECK_STATUS(quorl_encode_pixels(loose, width, height, padded, layout, &sets[i].options,
                                         frame, NULL, 0),
                     QUORL_OK);
        same_frame(frame, want, what, name, sets[i].name);
        free(want);
    }
    free(loose);
    free(tight);
}

/* The PNGs' decoded pixels, RGB and RGBA, rows tight and padded, give the PNG files' frames. */
static void pixels(void) {
    read_sets();
    each_listed("pixels", pixel_frames);
}

/* A call that fails: its status, an error of one line, the frame untouched. */
#define CHECK_REFUSED(call, status)                                                                \
    do {                                                                                           \
        clear_frame();                                                                             \
        strcpy(error, "not written");                                                              \
        CHECK_STATUS(call, status);                                                                \
        CHECK(error[0] != '\0' && strcmp(error, "not written") != 0 && !strchr(error, '\n'));      \
        CHECK(untouched());                                                                        \
    } while (0)

/* Options out of range, and arguments that cannot be used, refused by every call. */
static void invalid_arguments(void) {
    size_t size = 0;
    unsigned char* png = sample("rgb.png", &size);
    char* path = in_folder("rgb.png");
    static unsigned char rgb[4 * 3 * 2];
    char error[256];
    struct {
        const char* what;
        int fit, dither;
        unsigned rotate;
        uint64_t max_memory;
    } bad[] = {
        {"fit -1", -1, QUORL_DITHER_FS, 0, 0},
        {"fit 3", 3, QUORL_DITHER_FS, 0, 0},
        {"dither -1", QUORL_FIT_CONTAIN, -1, 0, 0},
        {"dither 2", QUORL_FIT_CONTAIN, 2, 0, 0},
        {"rotate 45", QUORL_FIT_CONTAIN, QUORL_DITHER_FS, 45, 0},
        {"rotate 360", QUORL_FIT_CONTAIN, QUORL_DITHER_FS, 360, 0},
        {"max_memory 1 MiB - 1", QUORL_FIT_CONTAIN, QUORL_DITHER_FS, 0, (1u << 20) - 1},
        {"max_memory 1 TiB + 1", QUORL_FIT_CONTAIN, QUORL_DITHER_FS, 0, ((uint64_t)1 << 40) + 1},
    };
    CHECK(png != NULL);
    for (size_t i = 0; png && i < sizeof bad / sizeof bad[0]; ++i) {
        quorl_encode_options options;
        quorl_encode_defaults(&options);
        options.fit = bad[i].fit;
        options.dither = bad[i].dither;
        options.rotate = bad[i].rotate;
        options.max_memory = bad[i].max_memory;
        doing = bad[i].what;
        CHECK_REFUSED(quorl_encode_picture(png, size, &options, frame, error, sizeof error),
                      QUORL_ERROR_INVALID);
        CHECK_REFUSED(quorl_encode_file(path, &options, frame, error, sizeof error),
                      QUORL_ERROR_INVALID);
        CHECK_REFUSED(quorl_encode_pixels(rgb, 4, 2, 12, QUORL_PIXELS_RGB, &options, frame, error,
                                          sizeof error),
                      QUORL_ERROR_INVALID);
    }
    doing = "orientation 9";
    for (int orient = 0; png && orient < 2; ++orient) {
        quorl_encode_options options;
        quorl_encode_defaults(&options);
        options.orient = orient;
        options.orientation = 9;
        CHECK_REFUSED(quorl_encode_pixels(rgb, 4, 2, 12, QUORL_PIXELS_RGB, &options, frame, error,
                                          sizeof error),
                      QUORL_ERROR_INVALID);
    }
    doing = "the ends of the ranges";
    for (int end = 0; png && end < 2; ++end) {
        quorl_encode_options options;
        quorl_encode_defaults(&options);
        options.max_memory = end ? (uint64_t)1 << 40 : (uint64_t)1 << 20;
        options.rotate = 270;
        options.fit = QUORL_FIT_STRETCH;
        options.dither = QUORL_DITHER_NONE;
        options.orientation = end ? 8 : 0;
        CHECK_STATUS(quorl_encode_pixels(rgb, 4, 2, 12, QUORL_PIXELS_RGB, &options, frame, NULL, 0),
                     QUORL_OK);
    }

    doing = "NULL and empty arguments";
    CHECK_REFUSED(quorl_encode_picture(NULL, size, NULL, frame, error, sizeof error),
                  QUORL_ERROR_INVALID);
    CHECK_REFUSED(quorl_encode_picture(png, 0, NULL, frame, error, sizeof error),
                  QUORL_ERROR_INVALID);
    CHECK_STATUS(quorl_encode_picture(png, size, NULL, NULL, error, sizeof error),
                 QUORL_ERROR_INVALID);
    CHECK_REFUSED(quorl_encode_file(NULL, NULL, frame, error, sizeof error), QUORL_ERROR_INVALID);
    CHECK_REFUSED(quorl_encode_file("", NULL, frame, error, sizeof error), QUORL_ERROR_INVALID);
    CHECK_STATUS(quorl_encode_file(path, NULL, NULL, error, sizeof error), QUORL_ERROR_INVALID);

    /* Pixels: a layout and a size each refused, the limits' ends taken. */
    struct {
        const char* what;
        unsigned width, height;
        size_t stride;
        int layout;
        int status;
    } shapes[] = {
        {"width 0", 0, 2, 12, QUORL_PIXELS_RGB, QUORL_ERROR_INVALID},
        {"height 0", 4, 0, 12, QUORL_PIXELS_RGB, QUORL_ERROR_INVALID},
        {"width 16385", 16385, 1, 16385 * 3, QUORL_PIXELS_RGB, QUORL_ERROR_INVALID},
        {"height 16385", 1, 16385, 3, QUORL_PIXELS_RGB, QUORL_ERROR_INVALID},
        {"over 64 Mi pixels", 16384, 4097, 16384 * 3, QUORL_PIXELS_RGB, QUORL_ERROR_INVALID},
        {"stride a byte short", 4, 2, 11, QUORL_PIXELS_RGB, QUORL_ERROR_INVALID},
        {"stride short for RGBA", 4, 2, 12, QUORL_PIXELS_RGBA, QUORL_ERROR_INVALID},
        {"layout 0", 4, 2, 12, 0, QUORL_ERROR_INVALID},
        {"layout 1", 4, 2, 12, 1, QUORL_ERROR_INVALID},
        {"layout 5", 4, 2, 24, 5, QUORL_ERROR_INVALID},
        {"a stride past the end of memory", 4, 2, (size_t)-1, QUORL_PIXELS_RGB,
         QUORL_ERROR_INVALID},
        {"RGBA, tight", 3, 2, 12, QUORL_PIXELS_RGBA, QUORL_OK},
        {"one pixel", 1, 1, 3, QUORL_PIXELS_RGB, QUORL_OK},
        {"a stride of 0 for one row", 4, 1, 0, QUORL_PIXELS_RGB, QUORL_ERROR_INVALID},
    };
    for (size_t i = 0; i < sizeof shapes / sizeof shapes[0]; ++i) {
        doing = shapes[i].what;
        if (shapes[i].status == QUORL_OK) {
            CHECK_STATUS(quorl_encode_pixels(rgb, shapes[i].width, shapes[i].height,
                                             shapes[i].stride, shapes[i].layout, NULL, frame, error,
                                             sizeof error),
                         QUORL_OK);
            CHECK(error[0] == '\0');
        } else {
            /* The pixels are never read: the size is refused first. */
            CHECK_REFUSED(quorl_encode_pixels(rgb, shapes[i].width, shapes[i].height,
                                              shapes[i].stride, shapes[i].layout, NULL, frame,
                                              error, sizeof error),
                          shapes[i].status);
        }
    }
    CHECK_REFUSED(
        quorl_encode_pixels(NULL, 4, 2, 12, QUORL_PIXELS_RGB, NULL, frame, error, sizeof error),
        QUORL_ERROR_INVALID);
    CHECK_STATUS(
        quorl_encode_pixels(rgb, 4, 2, 12, QUORL_PIXELS_RGB, NULL, NULL, error, sizeof error),
        QUORL_ERROR_INVALID);

    doing = "an error buffer given with no room is refused, and left alone";
    strcpy(error, "kept");
    clear_frame();
    CHECK_STATUS(quorl_encode_picture(png, size, NULL, frame, error, 0), QUORL_ERROR_INVALID);
    CHECK(strcmp(error, "kept") == 0 && untouched());
    free(path);
    free(png);
}

/* Bytes that are no picture, or only part of one, or one over the limits. */
static void bad_pictures(void) {
    size_t size = 0, jpeg_size = 0, bmp_size = 0;
    unsigned char* png = sample("rgb.png", &size);
    unsigned char* jpeg = sample("progressive.jpg", &jpeg_size);
    unsigned char* bmp = sample("picture.bmp", &bmp_size);
    static const char garbage[] = "these bytes are no picture of any format at all\n";
    char error[256];
    quorl_encode_options small;
    CHECK(png != NULL && jpeg != NULL && bmp != NULL);
    if (!png || !jpeg || !bmp) return;

    CHECK_REFUSED(quorl_encode_picture(garbage, sizeof garbage, NULL, frame, error, sizeof error),
                  QUORL_ERROR_PICTURE);
    CHECK(strstr(error, "not a JPEG, PNG, GIF, WebP, BMP, TGA or PNM picture") != NULL);
    /* Cut short, in every format: the signature holds, the pixels do not all come, and no
     * frame is made of the part that did. */
    static const char* const cut_short[] = {
        "baseline.jpg", "progressive.jpg", "rgb.png",     "rgba.png",    "picture.gif",
        "lossy.webp",   "lossless.webp",   "picture.bmp", "picture.tga", "picture.pnm"};
    for (size_t i = 0; i < sizeof cut_short / sizeof cut_short[0]; ++i) {
        size_t whole = 0;
        unsigned char* file = sample(cut_short[i], &whole);
        CHECK(file != NULL);
        if (!file) continue;
        doing = cut_short[i];
        CHECK_REFUSED(quorl_encode_picture(file, whole / 2, NULL, frame, error, sizeof error),
                      QUORL_ERROR_PICTURE);
        free(file);
    }
    doing = "a header cut short";
    CHECK_REFUSED(quorl_encode_picture(png, 20, NULL, frame, error, sizeof error),
                  QUORL_ERROR_PICTURE);
    CHECK_REFUSED(quorl_encode_picture(bmp, 30, NULL, frame, error, sizeof error),
                  QUORL_ERROR_PICTURE);
    doing = "";

    /* Over the budget: a progressive JPEG's coefficients take more than 1 MiB, from its bytes
     * as from its file; the default budget takes it. */
    char* path = in_folder("progressive.jpg");
    quorl_encode_defaults(&small);
    small.max_memory = 1u << 20;
    CHECK_REFUSED(quorl_encode_picture(jpeg, jpeg_size, &small, frame, error, sizeof error),
                  QUORL_ERROR_PICTURE);
    CHECK(strstr(error, "memory budget of 1 MiB") != NULL);
    CHECK(strstr(error, "(see max_memory)") != NULL && strstr(error, "--") == NULL);
    CHECK_REFUSED(quorl_encode_file(path, &small, frame, error, sizeof error), QUORL_ERROR_PICTURE);
    CHECK(strncmp(error, path, strlen(path)) == 0 && strstr(error, "memory budget") != NULL);
    CHECK_STATUS(quorl_encode_picture(jpeg, jpeg_size, NULL, frame, error, sizeof error), QUORL_OK);
    free(path);

    /* A 1-byte buffer gets only the NUL; a short one a prefix of the line. */
    char full[256], tiny[2] = {'x', 'y'}, cut[10];
    CHECK_STATUS(quorl_encode_picture(garbage, sizeof garbage, NULL, frame, full, sizeof full),
                 QUORL_ERROR_PICTURE);
    CHECK_STATUS(quorl_encode_picture(garbage, sizeof garbage, NULL, frame, tiny, 1),
                 QUORL_ERROR_PICTURE);
    CHECK(tiny[0] == '\0' && tiny[1] == 'y');
    CHECK_STATUS(quorl_encode_picture(garbage, sizeof garbage, NULL, frame, cut, sizeof cut),
                 QUORL_ERROR_PICTURE);
    CHECK(strlen(cut) == sizeof cut - 1 && strncmp(cut, full, sizeof cut - 1) == 0);
    CHECK_STATUS(quorl_encode_picture(garbage, sizeof garbage, NULL, frame, NULL, 0),
                 QUORL_ERROR_PICTURE);
    free(bmp);
    free(jpeg);
    free(png);
}

/* Files that cannot be read, and the error that says so. */
static void bad_files(void) {
    char error[256], cut[5];
    char* missing = in_folder("missing.png");
    CHECK_REFUSED(quorl_encode_file(missing, NULL, frame, error, sizeof error),
                  QUORL_ERROR_PICTURE);
    CHECK(strncmp(error, missing, strlen(missing)) == 0);
    free(missing);
    CHECK_REFUSED(quorl_encode_file(folder, NULL, frame, error, sizeof error), QUORL_ERROR_PICTURE);
    CHECK(strstr(error, "folder") != NULL);
    /* A line break in the name stays out of the one line; a cut keeps whole characters. */
    CHECK_REFUSED(quorl_encode_file("no\nsuch.png", NULL, frame, error, sizeof error),
                  QUORL_ERROR_PICTURE);
    CHECK(strncmp(error, "no?such.png", 11) == 0);
    CHECK_STATUS(quorl_encode_file("\xc3\xa9\xc3\xa9-missing.png", NULL, frame, cut, sizeof cut),
                 QUORL_ERROR_PICTURE);
    CHECK(strcmp(cut, "\xc3\xa9\xc3\xa9") == 0);
    CHECK_STATUS(quorl_encode_file("\xc3\xa9\xc3\xa9-missing.png", NULL, frame, cut, 4),
                 QUORL_ERROR_PICTURE);
    CHECK(strcmp(cut, "\xc3\xa9") == 0);
}

/* A file in the current folder named `name` (UTF-8), holding `size` bytes of `data`. */
static int put_file(const char* name, const unsigned char* data, size_t size) {
#ifdef _WIN32
    wchar_t wide[256];
    FILE* file = NULL;
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, wide, 256) > 0)
        file = _wfopen(wide, L"wb");
#else
    FILE* file = fopen(name, "wb");
#endif
    int written = file && fwrite(data, 1, size, file) == size;
    if (file) fclose(file);
    return written;
}

static void remove_file(const char* name) {
#ifdef _WIN32
    wchar_t wide[256];
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, wide, 256) > 0) _wremove(wide);
#else
    remove(name);
#endif
}

/* Names as the library takes them: UTF-8 everywhere, and "-" a file like any other. */
static void file_names(void) {
    static const char* const names[] = {"\xc3\xa9t\xc3\xa9 \xe2\x86\x92 \xe5\x86\xac.png", "-"};
    size_t size = 0;
    unsigned char* png = sample("rgb.png", &size);
    unsigned char* want = expected_frame("rgb.png", "default");
    char error[256];
    CHECK(png && want);
    for (size_t i = 0; png && want && i < sizeof names / sizeof names[0]; ++i) {
        doing = names[i];
        CHECK(put_file(names[i], png, size));
        clear_frame();
        CHECK_STATUS(quorl_encode_file(names[i], NULL, frame, error, sizeof error), QUORL_OK);
        same_frame(frame, want, "quorl_encode_file", names[i], "default");
        remove_file(names[i]);
        CHECK_REFUSED(quorl_encode_file(names[i], NULL, frame, error, sizeof error),
                      QUORL_ERROR_PICTURE);
        CHECK(strstr(error, names[i]) != NULL);
    }
    free(want);
    free(png);
}

/* quorl_picture_format: none for what is no picture, not even a flat colour's frame. */
static void formats(void) {
    static const char garbage[] = "\x89PNG but no more";
    unsigned char* flat = malloc(QUORL_FRAME_BYTES);
    char error[256];
    unsigned taken = 0;
    CHECK(quorl_picture_format(NULL, 10) == NULL);
    CHECK(quorl_picture_format(garbage, 0) == NULL);
    CHECK(quorl_picture_format(garbage, sizeof garbage) == NULL);
    for (unsigned value = 0; value < 65536; ++value) {
        /* A whole frame of the colour: two bytes, then doubled to the end. */
        flat[0] = (unsigned char)value;
        flat[1] = (unsigned char)(value >> 8);
        for (size_t have = 2; have < QUORL_FRAME_BYTES; have *= 2)
            memcpy(flat + have, flat,
                   have * 2 <= QUORL_FRAME_BYTES ? have : QUORL_FRAME_BYTES - have);
        const char* format = quorl_picture_format(flat, QUORL_FRAME_BYTES);
        if (format && taken++ < 5) fprintf(stderr, "flat %04x taken for %s\n", value, format);
    }
    CHECK(taken == 0);

    /* A signature names a picture whatever follows it, a frame long or not: encoding it says
     * why it cannot be made. A TGA, which has none, is a raw frame at a frame's size. */
    memset(flat, 0, QUORL_FRAME_BYTES);
    memcpy(flat, "\x89PNG\r\n\x1a\n", 8);
    const char* format = quorl_picture_format(flat, QUORL_FRAME_BYTES);
    CHECK(format && strcmp(format, "PNG") == 0);
    CHECK_REFUSED(quorl_encode_picture(flat, QUORL_FRAME_BYTES, NULL, frame, error, sizeof error),
                  QUORL_ERROR_PICTURE);
    size_t tga_size = 0;
    unsigned char* tga = sample("picture.tga", &tga_size);
    CHECK(tga != NULL && tga_size >= 18 && tga_size != QUORL_FRAME_BYTES);
    if (tga && tga_size >= 18) {
        format = quorl_picture_format(tga, tga_size);
        CHECK(format && strcmp(format, "TGA") == 0);
        memset(flat, 0, QUORL_FRAME_BYTES);
        memcpy(flat, tga, 18);
        CHECK(quorl_picture_format(flat, QUORL_FRAME_BYTES) == NULL);
    }
    free(tga);
    free(flat);
}

static void version(void) {
    quorl_encode_options options;
    memset(&options, 0x5A, sizeof options);
    quorl_encode_defaults(&options);
    CHECK(options.fit == QUORL_FIT_CONTAIN && options.rotate == 0 &&
          options.dither == QUORL_DITHER_FS && options.orient != 0 &&
          options.max_memory == (uint64_t)256 << 20);
    quorl_encode_defaults(NULL);
    CHECK(strcmp(quorl_picture_version(), QUORL_EXPECTED_VERSION) == 0);
    CHECK(strcmp(quorl_picture_version(), quorl_version()) == 0);
}

/* One thread's work: a picture encoded again and again into a frame of its own. */
struct encoding {
    const unsigned char* data;
    size_t size;
    const quorl_encode_options* options;
    unsigned char* frame;
    int status;
};

THREAD_MAIN(encode_on_thread) {
    struct encoding* work = user;
    for (int round = 0; round < 3 && work->status == QUORL_OK; ++round)
        work->status =
            quorl_encode_picture(work->data, work->size, work->options, work->frame, NULL, 0);
    return 0;
}

/* Pictures of different formats encoded on threads at once give the frames they give alone. */
static void threads(void) {
    static const char* const names[] = {"big.jpg", "lossless.webp", "rgba.png", "picture.gif"};
    struct encoding work[4];
    unsigned char* files[4];
    thread_id running[4];
    read_sets();
    if (set_count == 0) return;
    for (int i = 0; i < 4; ++i) {
        files[i] = sample(names[i], &work[i].size);
        CHECK(files[i] != NULL);
        if (!files[i]) return;
        work[i].data = files[i];
        work[i].options = &sets[i % set_count].options;
        work[i].frame = malloc(QUORL_FRAME_BYTES);
        work[i].status = QUORL_OK;
    }
    for (int i = 0; i < 4; ++i) running[i] = start_thread(encode_on_thread, &work[i]);
    for (int i = 0; i < 4; ++i) join_thread(running[i]);
    for (int i = 0; i < 4; ++i) {
        unsigned char* want = expected_frame(names[i], sets[i % set_count].name);
        CHECK_STATUS(work[i].status, QUORL_OK);
        CHECK(want != NULL);
        if (want)
            same_frame(work[i].frame, want, "a thread's frame", names[i], sets[i % set_count].name);
        free(want);
        free(work[i].frame);
        free(files[i]);
    }
}

/* ---- The calls of 0.4.0 ---- */

/* Each table of names: every name by its value and back, exactly, and nothing past the ends. */
static void names(void) {
    static const char* const fits[] = {"contain", "cover", "stretch", NULL};
    static const char* const dithers[] = {"none", "fs", NULL};
    static const char* const patterns[] = {"bars", "grey", "ramps", "grid", NULL};
    static const char* const not_names[] = {"", "Cover", "FS", "bars ", " grid", "contain\t"};
    const struct {
        const char* what;
        const char* (*name)(int);
        int (*code)(const char*);
        const char* const* want;
    } tables[] = {
        {"fits", quorl_fit_name, quorl_fit_code, fits},
        {"dithers", quorl_dither_name, quorl_dither_code, dithers},
        {"patterns", quorl_pattern_name, quorl_pattern_code, patterns},
    };
    for (size_t t = 0; t < sizeof tables / sizeof tables[0]; ++t) {
        int i = 0;
        doing = tables[t].what;
        for (; tables[t].want[i]; ++i) {
            const char* name = tables[t].name(i);
            CHECK(name && strcmp(name, tables[t].want[i]) == 0);
            CHECK(tables[t].code(tables[t].want[i]) == i);
        }
        CHECK(tables[t].name(i) == NULL && tables[t].name(-1) == NULL);
        CHECK(tables[t].name(1 << 30) == NULL);
        CHECK(tables[t].code(NULL) == -1);
        for (size_t k = 0; k < sizeof not_names / sizeof not_names[0]; ++k)
            CHECK(tables[t].code(not_names[k]) == -1);
    }
    CHECK(quorl_fit_code("cover") == QUORL_FIT_COVER && quorl_dither_code("fs") == QUORL_DITHER_FS);

    /* The formats, as quorl_picture_format names them. */
    doing = "formats";
    static const char* const formats[] = {"JPEG", "PNG", "GIF", "WebP", "BMP", "TGA", "PNM"};
    for (int i = 0; i < 7; ++i)
        CHECK(quorl_format_name(i) && !strcmp(quorl_format_name(i), formats[i]));
    CHECK(quorl_format_name(7) == NULL && quorl_format_name(-1) == NULL);
    doing = "rotations";
    CHECK(quorl_rotation(0) == 0 && quorl_rotation(1) == 90 && quorl_rotation(2) == 180);
    CHECK(quorl_rotation(3) == 270 && quorl_rotation(4) == -1 && quorl_rotation(-1) == -1);
    static const unsigned char png_head[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    CHECK(quorl_picture_format(png_head, sizeof png_head) == quorl_format_name(1));
    /* A BMP whose pixels start past the bytes given: only a stream's start, or a file that
     * long, is one. */
    static const unsigned char bmp_head[54] = {'B', 'M', 0,    0, 0,    0, 0,   0, 0,    0,
                                               0,   0,   0x10, 0, 0x28, 0, 0,   0, 0x8,  0,
                                               0,   0,   0x8,  0, 0,    0, 0x1, 0, 0x18, 0};
    CHECK(quorl_picture_format(bmp_head, sizeof bmp_head) == NULL);
    CHECK(quorl_picture_format_start(bmp_head, sizeof bmp_head, 0) == quorl_format_name(4));
    CHECK(quorl_picture_format_start(bmp_head, sizeof bmp_head, 0x200000) == quorl_format_name(4));
    CHECK(quorl_picture_format_start(bmp_head, sizeof bmp_head, sizeof bmp_head) == NULL);
    CHECK(quorl_picture_format_start(png_head, sizeof png_head, 4) == NULL);

    /* Each colour's name parses to its own value, and none is a pattern's name. */
    doing = "colours";
    int colours = 0;
    for (; quorl_colour_name(colours, NULL); ++colours) {
        uint8_t listed[3] = {1, 2, 3}, parsed[3] = {4, 5, 6};
        const char* name = quorl_colour_name(colours, listed);
        CHECK(name == quorl_colour_name(colours, NULL));
        CHECK_STATUS(quorl_colour_parse(name, parsed), QUORL_OK);
        CHECK(memcmp(listed, parsed, 3) == 0);
        CHECK(quorl_pattern_code(name) == -1);
    }
    CHECK(colours >= 8 && quorl_colour_name(-1, NULL) == NULL);
}

/* A colour as a user writes it, and text that is none. */
static void colour_texts(void) {
    const struct {
        const char* text;
        uint8_t r, g, b;
    } good[] = {
        {"255,128,0", 255, 128, 0}, {"0,0,0", 0, 0, 0},       {"#ff8000", 255, 128, 0},
        {"#FF8000", 255, 128, 0},   {"#f80", 255, 136, 0},    {"#fFfFfF", 255, 255, 255},
        {"orange", 255, 128, 0},    {"magenta", 255, 0, 255}, {"black", 0, 0, 0},
    };
    static const char* const bad[] = {"",        "#",   "#ff800",  "#ff80000", "#gg8000",
                                      "# ff800", "1,2", "1,2,3,4", "256,0,0",  "-1,0,0",
                                      " 1,2,3",  "Red", "grey",    "gray",     "bars"};
    for (size_t i = 0; i < sizeof good / sizeof good[0]; ++i) {
        uint8_t rgb[3] = {7, 8, 9};
        doing = good[i].text;
        CHECK_STATUS(quorl_colour_parse(good[i].text, rgb), QUORL_OK);
        CHECK(rgb[0] == good[i].r && rgb[1] == good[i].g && rgb[2] == good[i].b);
    }
    for (size_t i = 0; i < sizeof bad / sizeof bad[0]; ++i) {
        uint8_t rgb[3] = {7, 8, 9};
        doing = bad[i];
        CHECK_STATUS(quorl_colour_parse(bad[i], rgb), QUORL_ERROR_INVALID);
        CHECK(rgb[0] == 7 && rgb[1] == 8 && rgb[2] == 9);
    }
    doing = "NULL";
    uint8_t rgb[3];
    CHECK_STATUS(quorl_colour_parse(NULL, rgb), QUORL_ERROR_INVALID);
    CHECK_STATUS(quorl_colour_parse("red", NULL), QUORL_ERROR_INVALID);
}

/* The budget as --max-memory writes it, both ways, and text that is none. */
static void memory_texts(void) {
    const struct {
        const char* text;
        uint64_t bytes;
        const char* written;
    } good[] = {
        {"1M", QUORL_MEMORY_LEAST, "1M"},       {"1048576", QUORL_MEMORY_LEAST, "1M"},
        {"256m", QUORL_MEMORY_DEFAULT, "256M"}, {"2GiB", (uint64_t)2 << 30, "2G"},
        {"1536k", 1536 * 1024, "1536K"},        {"1T", QUORL_MEMORY_MOST, "1T"},
        {"1048577b", 1048577, "1048577"},
    };
    static const char* const bad[] = {"",
                                      "M",
                                      "1023K",
                                      "1025G",
                                      "2T",
                                      "1X",
                                      "1MX",
                                      "-1M",
                                      " 1M",
                                      "1M ",
                                      "99999999999999999999999"};
    for (size_t i = 0; i < sizeof good / sizeof good[0]; ++i) {
        uint64_t bytes = 0;
        char written[32];
        doing = good[i].text;
        CHECK_STATUS(quorl_memory_parse(good[i].text, &bytes), QUORL_OK);
        CHECK(bytes == good[i].bytes);
        CHECK(quorl_memory_text(bytes, written, sizeof written) == strlen(good[i].written));
        CHECK(strcmp(written, good[i].written) == 0);
    }
    for (size_t i = 0; i < sizeof bad / sizeof bad[0]; ++i) {
        uint64_t bytes = 7;
        doing = bad[i];
        CHECK_STATUS(quorl_memory_parse(bad[i], &bytes), QUORL_ERROR_INVALID);
        CHECK(bytes == 7);
    }
    doing = "cut and NULL";
    char cut[3] = "xy";
    CHECK(quorl_memory_text(QUORL_MEMORY_DEFAULT, cut, sizeof cut) == 4 && strcmp(cut, "25") == 0);
    CHECK(quorl_memory_text(QUORL_MEMORY_DEFAULT, NULL, 0) == 4);
    CHECK_STATUS(quorl_memory_parse(NULL, NULL), QUORL_ERROR_INVALID);
}

static void pattern_listed(char words[][256], int count) {
    int code = quorl_pattern_code(words[1]);
    char file[300];
    size_t size = 0;
    CHECK(count == 2);
    doing = words[1];
    snprintf(file, sizeof file, "expected/pattern.%s.bin", words[1]);
    unsigned char* want = sample(file, &size);
    CHECK(want != NULL && size == QUORL_FRAME_BYTES);
    if (!want || size != QUORL_FRAME_BYTES) {
        free(want);
        return;
    }
    clear_frame();
    if (strcmp(words[0], "pattern") == 0) {
        CHECK(code >= 0 && strcmp(quorl_pattern_name(code), words[1]) == 0);
        CHECK_STATUS(quorl_pattern_frame(code, frame, sizeof frame), QUORL_OK);
    } else {
        uint8_t rgb[3];
        CHECK_STATUS(quorl_colour_parse(words[1], rgb), QUORL_OK);
        CHECK_STATUS(quorl_colour_frame(rgb, frame, sizeof frame), QUORL_OK);
    }
    same_frame(frame, want, "the frame", words[1], words[0]);
    free(want);
}

/* Every pattern, and a colour, as quorl-frame pattern makes them; the frame's length checked. */
static void pattern_frames(void) {
    int listed = 0;
    while (quorl_pattern_name(listed)) ++listed;
    CHECK(listed == 4);
    each_listed("pattern", pattern_listed);
    each_listed("colour", pattern_listed);

    doing = "refused";
    static const uint8_t red[3] = {255, 0, 0};
    const size_t sizes[] = {0, QUORL_FRAME_BYTES - 1, QUORL_FRAME_BYTES + 1};
    clear_frame();
    for (size_t i = 0; i < sizeof sizes / sizeof sizes[0]; ++i) {
        CHECK_STATUS(quorl_pattern_frame(0, frame, sizes[i]), QUORL_ERROR_INVALID);
        CHECK_STATUS(quorl_colour_frame(red, frame, sizes[i]), QUORL_ERROR_INVALID);
    }
    CHECK_STATUS(quorl_pattern_frame(-1, frame, sizeof frame), QUORL_ERROR_INVALID);
    CHECK_STATUS(quorl_pattern_frame(listed, frame, sizeof frame), QUORL_ERROR_INVALID);
    CHECK_STATUS(quorl_pattern_frame(0, NULL, sizeof frame), QUORL_ERROR_INVALID);
    CHECK_STATUS(quorl_colour_frame(NULL, frame, sizeof frame), QUORL_ERROR_INVALID);
    CHECK_STATUS(quorl_colour_frame(red, NULL, sizeof frame), QUORL_ERROR_INVALID);
    CHECK(untouched());
}

/* A struct of options from a later release: this one's fields, then one more. */
struct later_options {
    quorl_picture_options known;
    uint64_t added;
};

/* The growable options: their defaults, their size field, and the frame's length. */
static void options(void) {
    size_t size = 0;
    unsigned char* png = sample("rgb.png", &size);
    char* path = in_folder("rgb.png");
    static unsigned char rgb[4 * 3 * 2];
    quorl_picture_options growable, kept;
    quorl_encode_options fixed;
    quorl_file_info info;
    quorl_animation* animation = NULL;
    char error[256], fixed_error[256];
    CHECK(png != NULL);
    if (!png) return;

    doing = "the defaults are quorl_encode_defaults'";
    memset(&growable, 0x5A, sizeof growable);
    quorl_picture_options_init(&growable, sizeof growable);
    quorl_encode_defaults(&fixed);
    CHECK(growable.size == sizeof growable && growable.fit == fixed.fit &&
          growable.rotate == fixed.rotate && growable.dither == fixed.dither &&
          growable.orient == fixed.orient && growable.max_memory == fixed.max_memory &&
          growable.orientation == fixed.orientation);
    doing = "too small a struct, or none, is left alone";
    memset(&kept, 0x5A, sizeof kept);
    quorl_picture_options_init(&kept, sizeof kept - 1);
    quorl_picture_options_init(&kept, 0);
    quorl_picture_options_init(NULL, sizeof kept);
    for (size_t i = 0; i < sizeof kept; ++i) CHECK(((unsigned char*)&kept)[i] == 0x5A);

    /* A size the library does not know is refused by every call that takes options, as is a
     * frame of another length; a struct from a later release too, once it is set. */
    struct later_options later;
    memset(&later, 0x5A, sizeof later);
    quorl_picture_options_init(&later.known, sizeof later);
    CHECK(later.known.size == sizeof later && later.added == 0);
    CHECK(later.known.fit == growable.fit && later.known.max_memory == growable.max_memory);
    const size_t sizes[] = {0, 1, sizeof growable - 1, sizeof growable + 8, sizeof later};
    for (size_t i = 0; i < sizeof sizes / sizeof sizes[0]; ++i) {
        quorl_picture_options odd = growable;
        odd.size = sizes[i];
        doing = "an options size this library does not know";
        CHECK_REFUSED(
            quorl_picture_encode(png, size, &odd, frame, sizeof frame, error, sizeof error),
            QUORL_ERROR_INVALID);
        CHECK(strstr(error, "size") != NULL);
        CHECK_REFUSED(
            quorl_picture_encode_file(path, &odd, frame, sizeof frame, error, sizeof error),
            QUORL_ERROR_INVALID);
        CHECK_REFUSED(quorl_picture_encode_pixels(rgb, 4, 2, 12, QUORL_PIXELS_RGB, &odd, frame,
                                                  sizeof frame, error, sizeof error),
                      QUORL_ERROR_INVALID);
        info.size = sizeof info;
        CHECK_STATUS(quorl_file_inspect(png, size, &odd, &info, error, sizeof error),
                     QUORL_ERROR_INVALID);
        CHECK_STATUS(quorl_file_inspect_path(path, &odd, &info, error, sizeof error),
                     QUORL_ERROR_INVALID);
        CHECK_STATUS(quorl_animation_open(png, size, &odd, &animation, error, sizeof error),
                     QUORL_ERROR_INVALID);
        CHECK_STATUS(quorl_animation_open_path(path, &odd, &animation, error, sizeof error),
                     QUORL_ERROR_INVALID);
        CHECK(animation == NULL);
    }
    const size_t lengths[] = {0, QUORL_FRAME_BYTES - 1, QUORL_FRAME_BYTES + 1};
    for (size_t i = 0; i < sizeof lengths / sizeof lengths[0]; ++i) {
        doing = "a frame of another length";
        CHECK_REFUSED(quorl_picture_encode(png, size, NULL, frame, lengths[i], error, sizeof error),
                      QUORL_ERROR_INVALID);
        CHECK_REFUSED(quorl_picture_encode_file(path, NULL, frame, lengths[i], error, sizeof error),
                      QUORL_ERROR_INVALID);
        CHECK_REFUSED(quorl_picture_encode_pixels(rgb, 4, 2, 12, QUORL_PIXELS_RGB, NULL, frame,
                                                  lengths[i], error, sizeof error),
                      QUORL_ERROR_INVALID);
    }

    /* A value out of range: refused in the same words by the calls of both structs. */
    doing = "the same refusals as quorl_encode_picture's";
    growable.fit = 3;
    fixed.fit = 3;
    CHECK_REFUSED(
        quorl_picture_encode(png, size, &growable, frame, sizeof frame, error, sizeof error),
        QUORL_ERROR_INVALID);
    CHECK_STATUS(quorl_encode_picture(png, size, &fixed, frame, fixed_error, sizeof fixed_error),
                 QUORL_ERROR_INVALID);
    CHECK(strcmp(error, fixed_error) == 0);
    doing = "NULL options are the defaults";
    unsigned char* want = expected_frame("rgb.png", "default");
    CHECK(want != NULL);
    clear_frame();
    CHECK_STATUS(quorl_picture_encode(png, size, NULL, frame, sizeof frame, NULL, 0), QUORL_OK);
    if (want) same_frame(frame, want, "quorl_picture_encode, NULL options", "rgb.png", "default");
    free(want);
    free(path);
    free(png);
}

/* What each file of the table is, from its bytes and by its name. */
static void inspected(char words[][256], int count) {
    size_t size = 0;
    unsigned char* data = sample(words[1], &size);
    char* path = in_folder(words[1]);
    char error[256];
    CHECK(count == 7 && data != NULL);
    for (int by_name = 0; data && count == 7 && by_name < 2; ++by_name) {
        quorl_file_info info;
        memset(&info, 0x5A, sizeof info);
        info.size = sizeof info;
        doing = words[1];
        strcpy(error, "not cleared");
        CHECK_STATUS(by_name ? quorl_file_inspect_path(path, NULL, &info, error, sizeof error)
                             : quorl_file_inspect(data, size, NULL, &info, error, sizeof error),
                     QUORL_OK);
        CHECK(error[0] == '\0' && info.size == sizeof info);
        CHECK(info.format && strcmp(info.format, words[2]) == 0 && !info.raw_frame);
        CHECK(info.width == (unsigned)atoi(words[3]) && info.height == (unsigned)atoi(words[4]));
        CHECK(info.orientation == (unsigned)atoi(words[5]));
        CHECK(info.frames == (unsigned)atoi(words[6]) && info.animated == (info.frames > 1));
    }
    free(path);
    free(data);
}

/* The one line a failed call gives. */
static void error_of_encoding(const void* data, size_t size, const char* path,
                              const quorl_picture_options* options, char* error) {
    int status = path ? quorl_picture_encode_file(path, options, frame, sizeof frame, error, 256)
                      : quorl_picture_encode(data, size, options, frame, sizeof frame, error, 256);
    CHECK_STATUS(status, QUORL_ERROR_PICTURE);
}

/* A file that is refused: its status, how far it was told, and the same words as encoding it
 * gives (or as opening it as an animation gives). */
static void check_refused_inspection(const void* data, size_t size, const char* path,
                                     const quorl_picture_options* options, const char* format,
                                     int animated) {
    char error[256], encoding[256];
    quorl_file_info info;
    info.size = sizeof info;
    CHECK_STATUS(path ? quorl_file_inspect_path(path, options, &info, error, sizeof error)
                      : quorl_file_inspect(data, size, options, &info, error, sizeof error),
                 QUORL_ERROR_PICTURE);
    CHECK(format ? info.format && strcmp(info.format, format) == 0 : info.format == NULL);
    CHECK(!info.raw_frame && info.animated == animated && info.frames == 0);
    if (animated) {
        quorl_animation* a = NULL;
        CHECK_STATUS(path
                         ? quorl_animation_open_path(path, options, &a, encoding, sizeof encoding)
                         : quorl_animation_open(data, size, options, &a, encoding, sizeof encoding),
                     QUORL_ERROR_PICTURE);
        CHECK(a == NULL);
    } else if (format) {
        error_of_encoding(data, size, path, options, encoding);
    } else {
        return;
    }
    if (strcmp(error, encoding) != 0) {
        fprintf(stderr, "inspect says \"%s\", the call \"%s\"\n", error, encoding);
        ++failures;
    }
}

static void heavy(char words[][256], int count) {
    size_t size = 0;
    unsigned char* data = sample(words[1], &size);
    char* path = in_folder(words[1]);
    quorl_picture_options small;
    CHECK(count == 2 && data != NULL);
    quorl_picture_options_init(&small, sizeof small);
    small.max_memory = 1u << 20;
    doing = "an animation over the budget";
    if (data) check_refused_inspection(data, size, NULL, &small, "GIF", 1);
    check_refused_inspection(NULL, 0, path, &small, "GIF", 1);
    /* Its first frame alone fits. */
    if (data)
        CHECK_STATUS(quorl_picture_encode(data, size, &small, frame, sizeof frame, NULL, 0),
                     QUORL_OK);
    free(path);
    free(data);
}

/* quorl_file_inspect: each picture told, a raw frame, and what is neither or is refused. */
static void inspect(void) {
    char error[256];
    quorl_file_info info;
    each_listed("picture", inspected);
    each_listed("heavy", heavy);

    doing = "a raw frame";
    char* raw = in_folder("expected/pattern.bars.bin");
    size_t size = 0;
    unsigned char* bars = sample("expected/pattern.bars.bin", &size);
    CHECK(bars != NULL && size == QUORL_FRAME_BYTES);
    for (int by_name = 0; bars && by_name < 2; ++by_name) {
        memset(&info, 0x5A, sizeof info);
        info.size = sizeof info;
        CHECK_STATUS(by_name ? quorl_file_inspect_path(raw, NULL, &info, error, sizeof error)
                             : quorl_file_inspect(bars, size, NULL, &info, error, sizeof error),
                     QUORL_OK);
        CHECK(info.raw_frame && info.format == NULL && info.width == 0 && info.height == 0 &&
              info.frames == 0 && !info.animated && info.orientation == 1);
    }
    free(bars);

    doing = "neither";
    static const char text[] = "these bytes are no picture of any format at all\n";
    CHECK_STATUS(quorl_file_inspect(text, sizeof text, NULL, &info, error, sizeof error),
                 QUORL_ERROR_PICTURE);
    CHECK(strcmp(error, "neither a raw frame nor a picture") == 0);
    check_refused_inspection(text, sizeof text, NULL, NULL, NULL, 0);
    /* A frame's length and one byte more is not a frame. */
    unsigned char* longer = calloc(1, QUORL_FRAME_BYTES + 1);
    check_refused_inspection(longer, QUORL_FRAME_BYTES + 1, NULL, NULL, NULL, 0);
    free(longer);

    /* Over the limits, a side or the pixels; a picture whose header is cut short; over the
     * budget: refused as encoding refuses them, from the bytes and from a file. */
    static const char wide[] = "P6\n16385 1\n255\n\1\2\3";
    static const char many[] = "P6\n8192 8193\n255\n\1\2\3";
    static const char cut[] = "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0";
    const struct {
        const char* what;
        const char* data;
        size_t size;
    } over[] = {
        {"16385 pixels wide", wide, sizeof wide - 1},
        {"over 64 Mi pixels", many, sizeof many - 1},
        {"a PNG's header cut short", cut, sizeof cut - 1},
    };
    for (size_t i = 0; i < sizeof over / sizeof over[0]; ++i) {
        doing = over[i].what;
        const char* format = i < 2 ? "PNM" : "PNG";
        check_refused_inspection(over[i].data, over[i].size, NULL, NULL, format, 0);
        CHECK(put_file("over-the-limits", (const unsigned char*)over[i].data, over[i].size));
        check_refused_inspection(NULL, 0, "over-the-limits", NULL, format, 0);
        remove_file("over-the-limits");
    }
    doing = "over the budget";
    unsigned char* jpeg = sample("progressive.jpg", &size);
    char* path = in_folder("progressive.jpg");
    quorl_picture_options small;
    quorl_picture_options_init(&small, sizeof small);
    small.max_memory = 1u << 20;
    if (jpeg) check_refused_inspection(jpeg, size, NULL, &small, "JPEG", 0);
    check_refused_inspection(NULL, 0, path, &small, "JPEG", 0);
    free(path);

    doing = "arguments";
    char* missing = in_folder("missing.png");
    info.size = sizeof info;
    CHECK_STATUS(quorl_file_inspect_path(missing, NULL, &info, error, sizeof error),
                 QUORL_ERROR_PICTURE);
    CHECK(strncmp(error, missing, strlen(missing)) == 0);
    free(missing);
    CHECK_STATUS(quorl_file_inspect_path(folder, NULL, &info, error, sizeof error),
                 QUORL_ERROR_PICTURE);
    CHECK_STATUS(quorl_file_inspect(NULL, 10, NULL, &info, error, sizeof error),
                 QUORL_ERROR_INVALID);
    CHECK_STATUS(quorl_file_inspect(text, 0, NULL, &info, error, sizeof error),
                 QUORL_ERROR_INVALID);
    CHECK_STATUS(quorl_file_inspect(text, sizeof text, NULL, NULL, error, sizeof error),
                 QUORL_ERROR_INVALID);
    CHECK_STATUS(quorl_file_inspect_path(NULL, NULL, &info, error, sizeof error),
                 QUORL_ERROR_INVALID);
    CHECK_STATUS(quorl_file_inspect_path("", NULL, &info, error, sizeof error),
                 QUORL_ERROR_INVALID);
    CHECK_STATUS(quorl_file_inspect(jpeg, size, NULL, &info, error, 0), QUORL_ERROR_INVALID);
    const size_t sizes[] = {0, sizeof info - 1, sizeof info + 8};
    for (size_t i = 0; jpeg && i < sizeof sizes / sizeof sizes[0]; ++i) {
        info.size = sizes[i];
        CHECK_STATUS(quorl_file_inspect(jpeg, size, NULL, &info, error, sizeof error),
                     QUORL_ERROR_INVALID);
        CHECK(info.size == sizes[i] && strstr(error, "size") != NULL);
    }
    free(jpeg);
    free(raw);
}

/* One animation played with every option set, from its bytes and from its file: its frames
 * and delays are quorl-show's, then it ends, and rewound it plays again. */
static void played(char words[][256], int count) {
    unsigned delays[16], frames = 0;
    size_t size = 0;
    char error[256];
    unsigned char* data = sample(words[1], &size);
    char* path = in_folder(words[1]);
    CHECK(count == 3 && data != NULL);
    for (const char* d = words[2]; count == 3 && *d && frames < 16; ++frames) {
        delays[frames] = (unsigned)strtoul(d, (char**)&d, 10);
        if (*d == ',') ++d;
    }
    for (size_t i = 0; data && i < set_count; ++i) {
        for (int by_name = 0; by_name < 2; ++by_name) {
            quorl_animation* a = NULL;
            doing = by_name ? "an animation by its name" : "an animation from its bytes";
            CHECK_STATUS(
                by_name
                    ? quorl_animation_open_path(path, &sets[i].growable, &a, error, sizeof error)
                    : quorl_animation_open(data, size, &sets[i].growable, &a, error, sizeof error),
                QUORL_OK);
            CHECK(a != NULL);
            if (!a) continue;
            CHECK(quorl_animation_frames(a) == frames);
            for (int round = 0; round < 2; ++round) {
                for (unsigned k = 0; k < frames; ++k) {
                    char file[400];
                    size_t got = 0;
                    unsigned delay = 12345;
                    snprintf(file, sizeof file, "played/%s.%s.%u.bin", words[1], sets[i].name, k);
                    unsigned char* want = sample(file, &got);
                    clear_frame();
                    CHECK_STATUS(
                        quorl_animation_next(a, frame, sizeof frame, &delay, error, sizeof error),
                        1);
                    CHECK(delay == delays[k] && error[0] == '\0');
                    if (want && got == QUORL_FRAME_BYTES)
                        same_frame(frame, want, "a frame played", file, sets[i].name);
                    else
                        CHECK(!"the frame quorl-show plays is there");
                    free(want);
                }
                clear_frame();
                CHECK_STATUS(
                    quorl_animation_next(a, frame, sizeof frame, NULL, error, sizeof error), 0);
                CHECK(untouched() && error[0] == '\0');
                CHECK_STATUS(quorl_animation_rewind(a, error, sizeof error), QUORL_OK);
            }
            quorl_animation_close(a);
        }
    }
    free(path);
    free(data);
}

/* A still picture is one frame, shown for 0 ms, from its bytes and from its file. */
static void still_played(const char* name, const char* set_name, const quorl_picture_options* set) {
    size_t size = 0;
    char error[256];
    unsigned char* data = sample(name, &size);
    unsigned char* want = expected_frame(name, set_name);
    char* path = in_folder(name);
    CHECK(data && want);
    for (int by_name = 0; data && want && by_name < 2; ++by_name) {
        quorl_animation* a = NULL;
        unsigned delay = 12345;
        doing = name;
        CHECK_STATUS(by_name ? quorl_animation_open_path(path, set, &a, error, sizeof error)
                             : quorl_animation_open(data, size, set, &a, error, sizeof error),
                     QUORL_OK);
        if (!a) continue;
        CHECK(quorl_animation_frames(a) == 1);
        for (int round = 0; round < 2; ++round) {
            clear_frame();
            CHECK_STATUS(quorl_animation_next(a, frame, sizeof frame, &delay, NULL, 0), 1);
            CHECK(delay == 0);
            same_frame(frame, want, "a still played", name, set_name);
            clear_frame();
            CHECK_STATUS(quorl_animation_next(a, frame, sizeof frame, &delay, NULL, 0), 0);
            CHECK(untouched());
            CHECK_STATUS(quorl_animation_rewind(a, NULL, 0), QUORL_OK);
        }
        quorl_animation_close(a);
    }
    free(path);
    free(want);
    free(data);
}

static void animations(void) {
    char error[256];
    quorl_animation* a = (quorl_animation*)&error;
    read_sets();
    each_listed("animation", played);
    for (size_t i = 0; i < set_count; ++i) {
        still_played("exif.jpg", sets[i].name, &sets[i].growable);
        still_played("picture.gif", sets[i].name, &sets[i].growable);
    }

    doing = "refused";
    static const char text[] = "these bytes are no picture of any format at all\n";
    CHECK_STATUS(quorl_animation_open(text, sizeof text, NULL, &a, error, sizeof error),
                 QUORL_ERROR_PICTURE);
    CHECK(a == NULL && strstr(error, "not a JPEG") != NULL);
    CHECK_STATUS(quorl_animation_open_path("missing.gif", NULL, &a, error, sizeof error),
                 QUORL_ERROR_PICTURE);
    CHECK(a == NULL && strstr(error, "missing.gif") != NULL);
    CHECK_STATUS(quorl_animation_open(NULL, 10, NULL, &a, error, sizeof error),
                 QUORL_ERROR_INVALID);
    CHECK_STATUS(quorl_animation_open(text, 0, NULL, &a, error, sizeof error), QUORL_ERROR_INVALID);
    CHECK_STATUS(quorl_animation_open(text, sizeof text, NULL, NULL, error, sizeof error),
                 QUORL_ERROR_INVALID);
    CHECK_STATUS(quorl_animation_open_path("", NULL, &a, error, sizeof error), QUORL_ERROR_INVALID);
    CHECK_STATUS(quorl_animation_next(NULL, frame, sizeof frame, NULL, error, sizeof error),
                 QUORL_ERROR_INVALID);
    CHECK_STATUS(quorl_animation_rewind(NULL, error, sizeof error), QUORL_ERROR_INVALID);
    CHECK(quorl_animation_frames(NULL) == 0);
    quorl_animation_close(NULL);
    char* path = in_folder("animated.gif");
    CHECK_STATUS(quorl_animation_open_path(path, NULL, &a, error, sizeof error), QUORL_OK);
    clear_frame();
    CHECK_STATUS(quorl_animation_next(a, frame, sizeof frame - 1, NULL, error, sizeof error),
                 QUORL_ERROR_INVALID);
    CHECK_STATUS(quorl_animation_next(a, NULL, sizeof frame, NULL, error, sizeof error),
                 QUORL_ERROR_INVALID);
    CHECK(untouched());
    quorl_animation_close(a);
    free(path);
}

/* What the board shows, as the PNG the board model draws of it. */
static void png_listed(char words[][256], int count) {
    size_t size = 0, png_size = 1;
    void* png = NULL;
    unsigned char* want = sample(words[3], &size);
    CHECK(count == 4 && want != NULL);
    doing = words[3];
    CHECK_STATUS(quorl_pattern_frame(quorl_pattern_code(words[1]), frame, sizeof frame), QUORL_OK);
    CHECK_STATUS(quorl_frame_png(frame, sizeof frame, atoi(words[2]), &png, &png_size), QUORL_OK);
    CHECK(png != NULL && want != NULL && png_size == size && memcmp(png, want, size) == 0);
    quorl_picture_free(png);
    free(want);
}

static void frame_png(void) {
    void* png = frame;
    size_t png_size = 1;
    each_listed("png", png_listed);
    doing = "refused";
    const struct {
        const void* frame;
        size_t size;
        int attribute;
    } bad[] = {
        {frame, sizeof frame, -1},    {frame, sizeof frame, QUORL_ATTR_NOT_DISPLAY + 1},
        {NULL, sizeof frame, 0},      {frame, sizeof frame - 1, 0},
        {frame, sizeof frame + 1, 0},
    };
    for (size_t i = 0; i < sizeof bad / sizeof bad[0]; ++i) {
        png = frame;
        png_size = 1;
        CHECK_STATUS(quorl_frame_png(bad[i].frame, bad[i].size, bad[i].attribute, &png, &png_size),
                     QUORL_ERROR_INVALID);
        CHECK(png == NULL && png_size == 0);
    }
    CHECK_STATUS(quorl_frame_png(frame, sizeof frame, 0, NULL, &png_size), QUORL_ERROR_INVALID);
    CHECK_STATUS(quorl_frame_png(frame, sizeof frame, 0, &png, NULL), QUORL_ERROR_INVALID);
    quorl_picture_free(NULL);
}

static const struct {
    const char* name;
    void (*run)(void);
} cases[] = {
    {"frames", frames},
    {"pixels", pixels},
    {"invalid_arguments", invalid_arguments},
    {"bad_pictures", bad_pictures},
    {"bad_files", bad_files},
    {"file_names", file_names},
    {"formats", formats},
    {"version", version},
    {"threads", threads},
    {"growable_frames", growable_frames},
    {"names", names},
    {"colour_texts", colour_texts},
    {"memory_texts", memory_texts},
    {"pattern_frames", pattern_frames},
    {"options", options},
    {"inspect", inspect},
    {"animations", animations},
    {"frame_png", frame_png},
};

int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "--list") == 0) {
        for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) printf("%s\n", cases[i].name);
        return 0;
    }
    for (size_t i = 0; argc == 4 && i < sizeof cases / sizeof cases[0]; ++i) {
        if (strcmp(argv[1], cases[i].name) != 0) continue;
        folder = argv[2];
        options_path = argv[3];
        cases[i].run();
        printf("%s: %s\n", cases[i].name, failures ? "FAILED" : "passed");
        return failures ? 1 : 0;
    }
    fprintf(stderr, "usage: %s CASE FOLDER OPTIONS (--list names the cases)\n", argv[0]);
    return 2;
}
