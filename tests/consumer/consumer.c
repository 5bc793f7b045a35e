/*
 * Uses an installed RaVerOdiVadevuza the way a C caller does: the public
 * header and the library's import library or shared object, nothing from the
 * source tree. Decodes the packed image named on the command line through
 * DecryptB and KvDecryptBuf mode 1 and checks results and lengths.
 * Exit status 0 when every check holds.
 */
#include <RaVerOdiVadevuza.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures;

static void check(int ok, const char *what) {
  if (!ok) {
    fprintf(stderr, "consumer: FAILED: %s\n", what);
    ++failures;
  }
}

static uint8_t *read_file(const char *path, uint32_t *length) {
  FILE *f = fopen(path, "rb");
  if (f == NULL)
    return NULL;
  uint8_t *data = malloc(70000);
  size_t n = data ? fread(data, 1, 70000, f) : 0;
  fclose(f);
  *length = (uint32_t)n;
  return data;
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s PACKED-IMAGE\n", argv[0]);
    return 2;
  }
  uint32_t total = 0;
  uint8_t *image = read_file(argv[1], &total);
  if (image == NULL || total <= 1024 || total > 66559) {
    fprintf(stderr, "consumer: %s is not a packed image to test with\n", argv[1]);
    return 2;
  }
  const uint32_t payload = total - 1024;
  uint8_t *decoded = malloc(total);
  uint8_t *plain = malloc(total);
  if (decoded == NULL || plain == NULL)
    return 2;

  /* DecryptB: payload and the trailer's first 752 bytes; nothing past. */
  memset(decoded, 0xA5, total);
  check(DecryptB(image, decoded, total, 0) == RVO_OK, "DecryptB mode 0 returns 0");
  int untouched = 1;
  for (uint32_t i = total - 272; i < total; ++i)
    untouched &= decoded[i] == 0xA5;
  check(untouched, "DecryptB writes exactly totalLength - 272 bytes");
  check(DecryptB(image, decoded, 1023, 0) == RVO_REFUSED, "DecryptB refuses 1023 bytes");

  /* KvDecryptBuf mode 1: the payload alone, its length written back. */
  int32_t length = (int32_t)total;
  memset(plain, 0xA5, total);
  check(KvDecryptBuf(image, plain, &length, 1) == RVO_OK, "KvDecryptBuf mode 1 returns 0");
  check(length == (int32_t)payload, "KvDecryptBuf mode 1 sets the payload length");
  check(plain[payload] == 0xA5, "KvDecryptBuf mode 1 writes the payload only");
  length = 1024;
  check(KvDecryptBuf(image, plain, &length, 1) == RVO_REFUSED && length == 1024,
        "KvDecryptBuf mode 1 refuses a bare trailer and keeps *length");

  /* Both decode the same payload; only the 16-byte patch region may differ. */
  uint32_t first = payload, last = 0;
  for (uint32_t i = 0; i < payload; ++i) {
    if (decoded[i] != plain[i]) {
      if (first == payload)
        first = i;
      last = i;
    }
  }
  check(first == payload || last - first < 16,
        "DecryptB and KvDecryptBuf agree outside the patch region");

  printf("consumer: %s: %u-byte image, %u-byte payload, %s\n", argv[1], (unsigned)total,
         (unsigned)payload, failures ? "FAILED" : "ok");
  free(image);
  free(decoded);
  free(plain);
  return failures ? 1 : 0;
}
