/* Fills board 0 with one colour and sets an attribute, saying why when it cannot.
 *   cc fill.c $(pkg-config --cflags --libs quorl) -o fill && ./fill 0 0 255 ONLY_B */
#include <quorl.h>

#include <stdio.h>
#include <stdlib.h>

/* The version macros work in #if, for code that needs what a release added. */
#if QUORL_VERSION_NUMBER < QUORL_MAKE_VERSION(0, 2, 0)
#error "fill.c needs libquorl 0.2.0 or later"
#endif

/* A dot every 47 blocks: five for a whole frame. */
static int progress(size_t sent, size_t total, void* user) {
    (void)total;
    unsigned* blocks = user;
    if (++*blocks % 47 == 0) fprintf(stderr, ".");
    if (sent == total) fprintf(stderr, "\n");
    return 0;
}

/* The attributes as the library names them, for a user who gave none of them. */
static void print_attributes(FILE* to) {
    for (int code = 0; quorl_attribute_name(code); ++code)
        fprintf(to, "%s%s", code ? ", " : "", quorl_attribute_name(code));
    fprintf(to, "\n");
}

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5) {
        fprintf(stderr, "usage: %s RED GREEN BLUE [ATTRIBUTE]\nattributes: ", argv[0]);
        print_attributes(stderr);
        /* The header's version and the library's, which may be a later one. */
        fprintf(stderr, "built with libquorl %d.%d.%d, running %s\n", QUORL_VERSION_MAJOR,
                QUORL_VERSION_MINOR, QUORL_VERSION_PATCH, quorl_version());
        return 2;
    }
    int attribute = argc == 5 ? quorl_attribute_code(argv[4]) : QUORL_ATTR_NO_CHANGE;
    if (attribute < 0) {
        fprintf(stderr, "%s: no attribute %s; the attributes: ", argv[0], argv[4]);
        print_attributes(stderr);
        return 2;
    }
    quorl_board* board = NULL;
    int status = quorl_open(0, &board);
    if (status != QUORL_OK) {
        fprintf(stderr, "%s: %s", argv[0], quorl_status_text(status));
        if (status == QUORL_ERROR_NO_LIBRARY) fprintf(stderr, " (%s)", quorl_bridge_error());
        fprintf(stderr, "\n");
        return 1;
    }
    printf("%s\n", quorl_device_name(board));
    size_t sent = 0;
    unsigned blocks = 0;
    status = quorl_fill(board, (uint8_t)atoi(argv[1]), (uint8_t)atoi(argv[2]),
                        (uint8_t)atoi(argv[3]), &sent, progress, &blocks);
    if (status == QUORL_OK) status = quorl_set_attribute(board, attribute);
    quorl_close(board);
    if (status != QUORL_OK) {
        fprintf(stderr, "%s: %s (%zu of %d bytes sent)\n", argv[0], quorl_status_text(status), sent,
                QUORL_FRAME_BYTES);
        return 1;
    }
    printf("filled, %s\n", quorl_attribute_name(attribute));
    return 0;
}
