/* Shows a picture on board 0: the picture library makes the frame, libquorl sends it.
 *   cc picture_encode.c $(pkg-config --cflags --libs quorl_picture) -o picture_encode
 *   ./picture_encode photo.jpg cover */
#include <quorl_picture.h>

#include <stdio.h>

#if QUORL_VERSION_NUMBER < QUORL_MAKE_VERSION(0, 4, 0)
#error "picture_encode.c needs the picture library of 0.4.0 or later (its names, its options)"
#endif

/* Static: a frame is 960,000 bytes, too many for some threads' stacks. */
static unsigned char frame[QUORL_FRAME_BYTES];

/* The fits the library takes, as it names them: "contain|cover|stretch". */
static void print_fits(FILE* to) {
    for (int fit = 0; quorl_fit_name(fit); ++fit)
        fprintf(to, "%s%s", fit ? "|" : "", quorl_fit_name(fit));
}

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: %s PICTURE [", argv[0]);
        print_fits(stderr);
        fprintf(stderr, "]\n");
        return 2;
    }
    quorl_picture_options options;
    /* Contain, no turn, Floyd-Steinberg, EXIF applied; a later library's fields their
     * defaults. */
    quorl_picture_options_init(&options, sizeof options);
    if (argc == 3) {
        options.fit = quorl_fit_code(argv[2]);
        if (options.fit < 0) {
            fprintf(stderr, "%s: no fit %s (", argv[0], argv[2]);
            print_fits(stderr);
            fprintf(stderr, ")\n");
            return 2;
        }
    }
    char error[256];
    int status =
        quorl_picture_encode_file(argv[1], &options, frame, sizeof frame, error, sizeof error);
    if (status != QUORL_OK) {
        fprintf(stderr, "%s: %s\n", argv[0], error);
        return 1;
    }
    quorl_board* board = NULL;
    status = quorl_open(0, &board);
    if (status != QUORL_OK) {
        fprintf(stderr, "%s: %s\n", argv[0], quorl_status_text(status));
        return 1;
    }
    size_t sent = 0;
    status = quorl_write_frame(board, frame, sizeof frame, &sent, NULL, NULL);
    quorl_close(board);
    if (status != QUORL_OK) {
        fprintf(stderr, "%s: %s (%zu of %d bytes sent)\n", argv[0], quorl_status_text(status), sent,
                QUORL_FRAME_BYTES);
        return 1;
    }
    printf("%s shown\n", argv[1]);
    return 0;
}
