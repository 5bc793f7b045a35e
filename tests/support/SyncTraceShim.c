/* Preloaded into the tool by the fault-injection tests: logs each fsync and
 * each rename-like call, in order, to the file named by RVO_SYNC_TRACE, then
 * does what was asked. One line per call: "fsync PATH" or "rename TARGET". */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void Log(const char* what, const char* path) {
    const char* trace = getenv("RVO_SYNC_TRACE");
    if (trace == NULL)
        return;
    const int fd = open(trace, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    char line[PATH_MAX + 32];
    const int length = snprintf(line, sizeof line, "%s %s\n", what, path);
    if (length > 0)
        (void)!write(fd, line, (size_t)length);
    close(fd);
}

int fsync(int fd) {
    char link[64], path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, path, sizeof path - 1);
    path[length > 0 ? length : 0] = '\0';
    Log("fsync", path);
    int (*next)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    return next(fd);
}

int rename(const char* from, const char* to) {
    Log("rename", to);
    int (*next)(const char*, const char*) = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    return next(from, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) {
    Log("rename", to);
    int (*next)(int, const char*, int, const char*, unsigned int) =
        (int (*)(int, const char*, int, const char*, unsigned int))dlsym(RTLD_NEXT, "renameat2");
    return next(fromDir, from, toDir, to, flags);
}

int link(const char* from, const char* to) {
    Log("rename", to);
    int (*next)(const char*, const char*) = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "link");
    return next(from, to);
}
