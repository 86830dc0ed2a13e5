// The one translation unit that holds stb's picture decoders: only the formats quorl-frame
// reads, from memory only. Sizes are checked by the caller, which can say what it refused.
#include <stddef.h>
#include <stdlib.h>

// No single block larger than the largest picture the frame tool reads can need (64 megapixels
// of 16-bit RGBA, with PNG's filter bytes): a chunk length or a zlib stream that claims more
// than that is refused instead of taken from memory.
#define QUORL_STBI_MAX_BLOCK ((size_t)576 << 20)
static void* quorl_stbi_malloc(size_t size) {
    return size <= QUORL_STBI_MAX_BLOCK ? malloc(size) : NULL;
}
static void* quorl_stbi_realloc(void* block, size_t size) {
    return size <= QUORL_STBI_MAX_BLOCK ? realloc(block, size) : NULL;
}
#define STBI_MALLOC(size) quorl_stbi_malloc(size)
#define STBI_REALLOC(block, size) quorl_stbi_realloc(block, size)
#define STBI_FREE(block) free(block)

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
#define STBI_ONLY_TGA
#define STBI_ONLY_PNM
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#include <stb_image.h>
