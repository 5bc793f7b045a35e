/* Preloaded into a program by the fault-injection tests: a system that does
 * what a real one does only on some machines or at a bad moment. Each fault
 * is switched on by an environment variable; without any, every call goes
 * straight to the C library.
 *
 *   RVO_FAULT_RENAMEAT2_ERRNO=N    renameat2 fails with errno N (as on a file
 *                                  system without RENAME_NOREPLACE: EINVAL)
 *   RVO_FAULT_NO_TMPFILE=1         open(O_TMPFILE) fails with EOPNOTSUPP
 *   RVO_FAULT_EXCL_COLLISIONS=N    the first N exclusive creates of a
 *                                  ".rvo-" staging name fail with EEXIST
 *   RVO_FAULT_STDOUT_TRICKLE=1     write() to descriptor 1 is interrupted
 *                                  before every other call and takes at
 *                                  most one byte
 *   RVO_FAULT_STDOUT_TRICKLE=0     write() to descriptor 1 is interrupted
 *                                  once, then takes nothing (returns 0)
 *   RVO_FAULT_FOPEN_ERRNO=N        fopen for reading of a file whose name
 *                                  starts with RVO_FAULT_FOPEN_NAME (default
 *                                  "rvo-fault") fails with errno N
 *   RVO_FAULT_CLOSE_AFTER_LINK=N   the first fclose after a linkat closes
 *                                  the file and then fails with errno N, as
 *                                  a network file system may report a write
 *                                  it could not complete
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* The value of a fault's variable; 0 and no fault when it is not set. */
static int Fault(const char* name, int* value) {
    const char* text = getenv(name);
    if (text == NULL)
        return 0;
    *value = atoi(text);
    return 1;
}

static void* Next(const char* name) { return dlsym(RTLD_NEXT, name); }

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) {
    int error = 0;
    if (Fault("RVO_FAULT_RENAMEAT2_ERRNO", &error)) {
        errno = error;
        return -1;
    }
    int (*next)(int, const char*, int, const char*, unsigned int) =
        (int (*)(int, const char*, int, const char*, unsigned int))Next("renameat2");
    return next(fromDir, from, toDir, to, flags);
}

static int IsStagingName(const char* path) {
    const char* slash = strrchr(path, '/');
    return strncmp(slash != NULL ? slash + 1 : path, ".rvo-", 5) == 0;
}

static int collisions = 0;

static int OpenFault(const char* path, int flags) {
    int value = 0;
    if ((flags & O_TMPFILE) == O_TMPFILE && Fault("RVO_FAULT_NO_TMPFILE", &value) && value != 0) {
        errno = EOPNOTSUPP;
        return 1;
    }
    if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL) && IsStagingName(path) &&
        Fault("RVO_FAULT_EXCL_COLLISIONS", &value) && collisions < value) {
        ++collisions;
        errno = EEXIST;
        return 1;
    }
    return 0;
}

static int OpenThrough(const char* name, const char* path, int flags, va_list rest) {
    const mode_t mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(rest, mode_t) : 0;
    if (OpenFault(path, flags))
        return -1;
    int (*next)(const char*, int, ...) = (int (*)(const char*, int, ...))Next(name);
    return next(path, flags, mode);
}

int open(const char* path, int flags, ...) {
    va_list rest;
    va_start(rest, flags);
    const int fd = OpenThrough("open", path, flags, rest);
    va_end(rest);
    return fd;
}

int open64(const char* path, int flags, ...) {
    va_list rest;
    va_start(rest, flags);
    const int fd = OpenThrough("open64", path, flags, rest);
    va_end(rest);
    return fd;
}

static int interrupted = 0;

ssize_t write(int fd, const void* bytes, size_t count) {
    int trickle = 0;
    if (fd == STDOUT_FILENO && count > 0 && Fault("RVO_FAULT_STDOUT_TRICKLE", &trickle)) {
        interrupted = trickle != 0 ? !interrupted : interrupted + 1;
        if (interrupted == 1) {
            errno = EINTR;
            return -1;
        }
        if (trickle == 0)
            return 0;  /* errno still says EINTR */
        count = 1;
    }
    ssize_t (*next)(int, const void*, size_t) = (ssize_t (*)(int, const void*, size_t))Next("write");
    return next(fd, bytes, count);
}

static FILE* OpenStream(const char* name, const char* path, const char* mode) {
    int error = 0;
    const char* slash = strrchr(path, '/');
    const char* prefix = getenv("RVO_FAULT_FOPEN_NAME");
    if (prefix == NULL)
        prefix = "rvo-fault";
    if (mode[0] == 'r' && strncmp(slash != NULL ? slash + 1 : path, prefix, strlen(prefix)) == 0 &&
        Fault("RVO_FAULT_FOPEN_ERRNO", &error)) {
        errno = error;
        return NULL;
    }
    FILE* (*next)(const char*, const char*) = (FILE * (*)(const char*, const char*)) Next(name);
    return next(path, mode);
}

FILE* fopen(const char* path, const char* mode) { return OpenStream("fopen", path, mode); }

FILE* fopen64(const char* path, const char* mode) { return OpenStream("fopen64", path, mode); }

static int linked = 0;

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
    int (*next)(int, const char*, int, const char*, int) =
        (int (*)(int, const char*, int, const char*, int))Next("linkat");
    const int result = next(fromDir, from, toDir, to, flags);
    linked = result == 0;
    return result;
}

int fclose(FILE* stream) {
    int (*next)(FILE*) = (int (*)(FILE*))Next("fclose");
    int error = 0;
    if (!linked || !Fault("RVO_FAULT_CLOSE_AFTER_LINK", &error))
        return next(stream);
    linked = 0;
    next(stream);
    errno = error;
    return EOF;
}
