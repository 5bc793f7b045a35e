// Collects the bytes a test's code writes to standard output, at the level
// of the descriptor (POSIX) or the standard output handle (Windows), so that
// output bypassing the C runtime's stdout is caught too.
#pragma once

#include <string>

namespace rvo::test {

class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Puts standard output back and returns what arrived meanwhile; later
    // calls return an empty string.
    std::string Finish();

private:
#ifdef _WIN32
    void* savedHandle_ = nullptr;
    void* fileHandle_ = nullptr;
#else
    int savedFd_ = -1;
    int fileFd_ = -1;
#endif
};

// Makes standard output unwritable while it lives: /dev/full natively, a
// handle opened for reading only on Windows.
class UnwritableStdout {
public:
    UnwritableStdout();
    ~UnwritableStdout();
    UnwritableStdout(const UnwritableStdout&) = delete;
    UnwritableStdout& operator=(const UnwritableStdout&) = delete;
    bool Active() const { return active_; }

private:
    bool active_ = false;
#ifdef _WIN32
    void* savedHandle_ = nullptr;
    void* readOnlyHandle_ = nullptr;
#else
    int savedFd_ = -1;
#endif
};

}  // namespace rvo::test
