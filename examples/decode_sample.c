/* Decodes a packed image through the public header and shows what came out.
 * Usage: decode_sample [IMAGE]   (default: the bundled sample image) */
#include <stdio.h>
#include <stdlib.h>

#include <RaVerOdiVadevuza.h>

/* Returns a malloc'd block that the caller frees, or NULL on failure. Success shows in the pointer
   alone, because *size may already be set when the allocation or the read fails. */
static unsigned char *read_whole_file(const char *path, long *size) {
    FILE *file = fopen(path, "rb");
    unsigned char *bytes = NULL;
    if (file == NULL)
        return NULL;
    if (fseek(file, 0, SEEK_END) == 0 && (*size = ftell(file)) >= 0 && fseek(file, 0, SEEK_SET) == 0) {
        /* An empty file still asks for one byte, since malloc(0) may return NULL and would then
           look like a failed read. */
        bytes = malloc(*size > 0 ? (size_t)*size : 1);
        if (bytes != NULL && fread(bytes, 1, (size_t)*size, file) != (size_t)*size) {
            free(bytes);
            bytes = NULL;
        }
    }
    fclose(file);
    return bytes;
}

static void show(const unsigned char *bytes, int32_t length) {
    int32_t i;
    /* Caps the preview at 64 bytes, and a shorter payload stops at its own length. */
    int32_t shown = length < 64 ? length : 64;
    printf("first %d bytes as text: \"", (int)shown);
    for (i = 0; i < shown; ++i)
        putchar(bytes[i] >= 0x20 && bytes[i] < 0x7F ? bytes[i] : '.');
    printf("\"\n");
}

int main(int argc, char **argv) {
    const char *path = argc > 1 ? argv[1] : RVO_SAMPLE_IMAGE;
    long size = 0;
    unsigned char *image = read_whole_file(path, &size);
    unsigned char *payload;
    int32_t length;
    int32_t result;

    if (image == NULL) {
        fprintf(stderr, "decode_sample: cannot read %s\n", path);
        return 1;
    }
    printf("%s: %ld bytes\n", path, size);

    /* The payload alone, with its patch region restored. */
    payload = malloc(size > 1024 ? (size_t)(size - 1024) : 1);
    /* Goes in as the whole image's size and comes back as the payload's: 1324 in gives 300 out. A
       refusal leaves it unchanged. */
    length = (int32_t)size;
    result = payload != NULL ? KvDecryptBuf(image, payload, &length, 1) : RVO_REFUSED;
    if (result != RVO_OK) {
        fprintf(stderr, "decode_sample: %s is not a packed image (result %d)\n", path, (int)result);
        /* Also reached when payload is NULL, which free accepts. */
        free(payload);
        free(image);
        return 1;
    }
    printf("KvDecryptBuf mode 1: result %d, payload %d bytes\n", (int)result, (int)length);
    show(payload, length);

    free(payload);
    free(image);
    return 0;
}
