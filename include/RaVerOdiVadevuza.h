/*
 * RaVerOdiVadevuza: turns packed firmware images back into plain images.
 *
 * A packed image is a payload of at most 65,535 bytes followed by a 1024-byte
 * trailer. The trailer carries a 256-byte substitution table through which the
 * payload and the trailer's first 752 bytes are encoded, a mark that says
 * whether the table applies, a flag byte and a saved 16-byte patch region.
 *
 * Every function takes four 32-bit arguments and returns a signed 32-bit
 * result; 0 is success. The last argument, mode, selects what the call does;
 * a mode that selects nothing does nothing and returns 0. Calls keep no state
 * between them and may run on several threads at once, as long as they do not
 * share buffers or files.
 *
 * On Windows the functions use the stdcall convention and are exported by
 * RaVerOdiVadevuza.dll under their decorated names only, with these ordinals:
 *   1 _DecryptB@16   2 _DecryptF@16   3 _KvDecryptBuf@16
 *   4 _KvDecryptFile@16   5 _KvEncryptFile@16
 * Elsewhere they are plain C functions of libRaVerOdiVadevuza under the names
 * below. Paths are zero-terminated UTF-16 strings of at most 255 code units.
 * Elsewhere than Windows a file name is bytes: a byte that is not part of
 * valid UTF-8 is given as the lone surrogate U+DC80..U+DCFF (0xDC00 + byte),
 * as Python's surrogateescape does; every other lone surrogate, and escaped
 * bytes that would form valid UTF-8, name no file. On Windows every lone
 * surrogate names no file.
 */
#ifndef RAVERODIVADEVUZA_H
#define RAVERODIVADEVUZA_H

#include <stddef.h> /* wchar_t in C */
#include <stdint.h>

#if defined(_WIN32)
#  define RVO_CALL __stdcall
#  if defined(RVO_BUILDING_LIBRARY)
#    define RVO_API
#  else
#    define RVO_API __declspec(dllimport)
#  endif
typedef wchar_t RVO_CHAR16;
#else
#  define RVO_CALL
#  if defined(RVO_BUILDING_LIBRARY)
#    define RVO_API __attribute__((visibility("default")))
#  else
#    define RVO_API
#  endif
#  if defined(__cplusplus)
typedef char16_t RVO_CHAR16;
#  else
typedef uint_least16_t RVO_CHAR16;
#  endif
#endif

/* Results shared by the functions below. */
#define RVO_OK 0                /* done (also: a mode that selects nothing)   */
#define RVO_REFUSED (-1)        /* buffer decode: length outside the packed-
                                   image format, or a null pointer it needs   */
#define RVO_INPUT_NOT_OPENED 1  /* file decode: input missing or unreadable   */
#define RVO_SHORT_READ 2        /* file decode: input read short, or no memory */
#define RVO_OUTPUT_FAILED 3     /* file decode: output not created or written;
                                   whatever stood at the output path is kept  */
#define RVO_NOT_AN_IMAGE 4      /* file decode: input shorter than 1024 or
                                   longer than 66,559 bytes                   */

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Decodes the packed image at input (totalLength bytes, 1024 to 66,559) into
 * output, which must hold totalLength - 272 bytes: the payload followed by the
 * trailer's first 752 bytes, decoded; the patch region is left as stored.
 * input and output may be the same buffer. mode 0 decodes; any other mode does
 * nothing and reads no argument (null pointers are then fine). Returns 0, or
 * -1 with nothing written for a length outside the format or, in mode 0, a
 * null input or output.
 */
RVO_API int32_t RVO_CALL DecryptB(const uint8_t *input, uint8_t *output,
                                  uint32_t totalLength, int32_t mode);

/*
 * Decodes the packed image file inputPath into a plain payload file at
 * outputPath (NULL: replace inputPath itself), hidden, with the patch region as
 * stored. A NULL inputPath names no file: the result is 1. The new file
 * replaces the old one in a single rename, so a failed call leaves whatever
 * stood at outputPath exactly as it was. reserved is not
 * read. mode 0 decodes; any other mode does nothing. Returns 0, 1 (input not
 * opened, or path over 255 units), 2 (short read, or no memory), 3 (output
 * not created or not completely written, or path over 255 units) or 4 (not a
 * packed image: under 1024 or over 66,559 bytes).
 */
RVO_API int32_t RVO_CALL DecryptF(const RVO_CHAR16 *inputPath,
                                  const RVO_CHAR16 *outputPath,
                                  int32_t reserved, int32_t mode);

/*
 * Decodes a packed image in memory; *length holds its length in bytes.
 * mode 0: as DecryptB with totalLength *length; *length is not written.
 * mode 1: writes the payload alone, with its patch region restored, to output
 * (at least *length - 1024 bytes) and sets *length to the payload's length;
 * returns -1 with nothing written for a length of 1024 or less or above
 * 66,559. In modes 0 and 1 a null input, output or length gives -1 with
 * nothing read or written. input and output may be the same buffer. Any other
 * mode does nothing and reads no argument (null pointers are then fine).
 * Returns 0 or -1.
 */
RVO_API int32_t RVO_CALL KvDecryptBuf(const uint8_t *input, uint8_t *output,
                                      int32_t *length, int32_t mode);

/*
 * mode 0: as DecryptF (a NULL inputPath gives 1, a NULL outputPath replaces
 * inputPath). mode 1: accepted, does nothing, reads no argument, returns 0.
 * Any other mode does nothing and returns 0. Results as DecryptF.
 */
RVO_API int32_t RVO_CALL KvDecryptFile(const RVO_CHAR16 *inputPath,
                                       const RVO_CHAR16 *outputPath,
                                       int32_t reserved, int32_t mode);

/* Does nothing: reads no argument and returns 0. No export makes packed
 * images; fwunpack and the Python module do, with the library's encoder. */
RVO_API int32_t RVO_CALL KvEncryptFile(int32_t arg1, int32_t arg2,
                                       int32_t arg3, int32_t mode);

#ifdef __cplusplus
}
#endif

#endif /* RAVERODIVADEVUZA_H */
