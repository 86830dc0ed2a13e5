/* Shows a picture on board 0: the picture library makes the frame, libquorl sends it.
 *   cc picture_encode.c $(pkg-config --cflags --libs quorl_picture) -o picture_encode
 *   ./picture_encode photo.jpg cover */
#include <quorl_picture.h>

#include <stdio.h>
#include <string.h>

/* Static: a frame is 960,000 bytes, too many for some threads' stacks. */
static unsigned char frame[QUORL_FRAME_BYTES];

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: %s PICTURE [contain|cover|stretch]\n", argv[0]);
        return 2;
    }
    quorl_encode_options options;
    quorl_encode_defaults(&options); /* contain, no turn, Floyd-Steinberg, EXIF applied */
    if (argc == 3) {
        const struct {
            const char* name;
            int fit;
        } fits[] = {{"contain", QUORL_FIT_CONTAIN},
                    {"cover", QUORL_FIT_COVER},
                    {"stretch", QUORL_FIT_STRETCH}};
        options.fit = -1;
        for (size_t i = 0; i < sizeof fits / sizeof fits[0]; ++i)
            if (strcmp(argv[2], fits[i].name) == 0) options.fit = fits[i].fit;
        if (options.fit < 0) {
            fprintf(stderr, "%s: no fit %s\n", argv[0], argv[2]);
            return 2;
        }
    }
    char error[256];
    int status = quorl_encode_file(argv[1], &options, frame, error, sizeof error);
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
