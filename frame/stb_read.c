// The one translation unit that holds stb's picture decoders, for BMP, TGA and PNM only, from
// memory only, until their own readers take over. Sizes are checked by the caller.
#include <stddef.h>
#include <stdlib.h>

// No single block larger than the largest picture the frame tool reads can need (64 megapixels
// of 16-bit RGBA): a header that claims more is refused instead of taken from memory.
#define QUORL_STBI_MAX_BLOCK ((size_t)576 << 20)
static void* quorl_stbi_malloc(size_t size) {
    return size <= QUORL_STBI_MAX_BLOCK ? malloc(size) : NULL;
}
#define STBI_MALLOC(size) quorl_stbi_malloc(size)
#define STBI_REALLOC(block, size) realloc(block, size) // not used by these three
#define STBI_FREE(block) free(block)

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_ONLY_PNM
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#include <stb_image.h>
