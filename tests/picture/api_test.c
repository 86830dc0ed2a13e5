/* The picture library through its public header, in C: picture_api_tests CASE FOLDER OPTIONS
 * (--list names the cases). FOLDER holds the table of pictures that picture_samples wrote, listed
 * in FOLDER/pictures.txt, and FOLDER/expected/NAME.SET.bin, the frame quorl-frame encode wrote for
 * each with each option set of OPTIONS (expected-frames). Each frame the library makes must be
 * that one, byte for byte. */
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
        char words[6][256];
        int count = sscanf(line, "%255s %255s %255s %255s %255s %255s", words[0], words[1],
                           words[2], words[3], words[4], words[5]);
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

static void picture_frames(char words[][256], int count) {
    const char* name = words[1];
    size_t size = 0;
    unsigned char* data = sample(name, &size);
    char* path = in_folder(name);
    char error[256];
    CHECK(count == 3 && data != NULL);
    if (count != 3 || !data) return;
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
        clear_frame();
        strcpy(error, "not cleared");
        CHECK_STATUS(quorl_encode_picture(data, size, &sets[i].options, frame, error, sizeof error),
                     QUORL_OK);
        CHECK(error[0] == '\0');
        same_frame(frame, want, "quorl_encode_picture", name, sets[i].name);
        clear_frame();
        CHECK_STATUS(quorl_encode_file(path, &sets[i].options, frame, error, sizeof error),
                     QUORL_OK);
        same_frame(frame, want, "quorl_encode_file", name, sets[i].name);
        if (strcmp(sets[i].name, "default") == 0) {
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
