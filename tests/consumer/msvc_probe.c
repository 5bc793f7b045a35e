/*
 * Links against RaVerOdiVadevuza.lib the way an MSVC-style linker does
 * (clang for i686-pc-windows-msvc, lld-link, no C runtime) and calls the DLL
 * through it. The process exit code is 0 when every call gave what the header
 * promises, otherwise the number of the first check that failed. A wrong
 * import name keeps the program from loading; a wrong calling convention or a
 * mixed-up export shows in the results.
 */
#include <stddef.h>
#include <RaVerOdiVadevuza.h>

static uint8_t image[2048];
static uint8_t output[2048];

int probe_main(void) {
  if (DecryptB(image, output, sizeof image, 0) != RVO_OK)
    return 1;
  if (DecryptB(image, output, 1023, 0) != RVO_REFUSED)
    return 2;
  int32_t length = sizeof image;
  if (KvDecryptBuf(image, output, &length, 1) != RVO_OK || length != sizeof image - 1024)
    return 3;
  length = 1024;
  if (KvDecryptBuf(image, output, &length, 1) != RVO_REFUSED || length != 1024)
    return 4;
  if (KvEncryptFile(1, 2, 3, 4) != RVO_OK)
    return 5;
  return 0;
}
