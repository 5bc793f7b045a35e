// POSIX tests that change what the process may do (mounts, capabilities) do
// it in a child process, so nothing of it outlives the test.
#pragma once

#if !defined(_WIN32)
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace rvo::test {

// Runs body in a child process; its result is the child's exit code (-1
// when it did not exit normally). body returns an int from 0 to 255.
template <typename Body>
int InChild(Body body) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0)
        _exit(body());
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Enters a mount namespace of the calling process's own, as root or, where
// the system allows, through a user namespace that maps the caller to root.
// False when neither can be had.
inline bool EnterPrivateMountNamespace() {
    if (unshare(CLONE_NEWNS) != 0) {
        const unsigned uid = getuid();
        const unsigned gid = getgid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return false;
        const auto writeMap = [](const char* file, const char* text) {
            const int fd = open(file, O_WRONLY);
            if (fd < 0)
                return false;
            const auto length = static_cast<ssize_t>(std::strlen(text));
            const bool written = write(fd, text, std::strlen(text)) == length;
            close(fd);
            return written;
        };
        char map[64];
        writeMap("/proc/self/setgroups", "deny");
        std::snprintf(map, sizeof map, "0 %u 1", uid);
        if (!writeMap("/proc/self/uid_map", map))
            return false;
        std::snprintf(map, sizeof map, "0 %u 1", gid);
        writeMap("/proc/self/gid_map", map);
    }
    return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

}  // namespace rvo::test
#endif
