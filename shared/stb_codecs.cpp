// The single home of the stb picture codecs. Only the three picture formats promised are decoded.
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
// Every block the decoders take starts zeroed. This stb_image decodes a JPEG scan with a Huffman
// table that no DHT segment defined from whatever its allocation held: left over from an earlier
// picture, that gave an index of 5926 into a 256-entry table (found by fuzz_host). Zeroed, the
// table never indexes past its entries, and the picture is refused or decodes to some picture.
#include <stdlib.h>
#define STBI_MALLOC(bytes) calloc(1, bytes)
#define STBI_REALLOC(block, bytes) realloc(block, bytes)
#define STBI_FREE(block) free(block)
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
