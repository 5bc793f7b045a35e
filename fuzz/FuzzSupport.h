// Helpers shared by the fuzz targets: exact-size heap copies, so that ASan
// sees any access past the end, output buffers with a guard zone behind them,
// and a check that stops the run with a message.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace rvo::fuzz {

[[noreturn]] inline void Fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "\n%s:%d: check failed: %s\n", file, line, what);
    std::fflush(stderr);
    std::abort();
}

#define RVO_CHECK(condition) \
    ((condition) ? (void)0 : ::rvo::fuzz::Fail(#condition, __FILE__, __LINE__))

// A heap block of exactly size bytes (malloc(0) for none).
class HeapBytes {
public:
    explicit HeapBytes(std::size_t size) : size_(size), data_(static_cast<uint8_t*>(std::malloc(size))) {
        if (data_ == nullptr && size != 0)
            std::abort();
    }
    HeapBytes(const uint8_t* bytes, std::size_t size) : HeapBytes(size) {
        if (size != 0)
            std::memcpy(data_, bytes, size);
    }
    ~HeapBytes() { std::free(data_); }
    HeapBytes(const HeapBytes&) = delete;
    HeapBytes& operator=(const HeapBytes&) = delete;

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool Equals(const uint8_t* bytes, std::size_t count) const {
        return count == size_ && (count == 0 || std::memcmp(data_, bytes, count) == 0);
    }

private:
    std::size_t size_;
    uint8_t* data_;
};

// An output buffer of size bytes followed by a guard zone; all of it starts
// as a known pattern, so both a write past the end and any write at all by a
// call that should write nothing show.
class GuardedBuffer {
public:
    static constexpr std::size_t kGuard = 64;

    explicit GuardedBuffer(std::size_t size) : size_(size), block_(size + kGuard) {
        for (std::size_t i = 0; i < block_.size(); ++i)
            block_.data()[i] = Pattern(i);
    }
    uint8_t* data() { return block_.data(); }
    const uint8_t* data() const { return block_.data(); }
    std::size_t size() const { return size_; }

    bool GuardIntact() const { return Untouched(size_, kGuard); }
    bool Untouched(std::size_t from, std::size_t count) const {
        for (std::size_t i = from; i < from + count; ++i)
            if (block_.data()[i] != Pattern(i))
                return false;
        return true;
    }
    bool AllUntouched() const { return Untouched(0, size_ + kGuard); }

private:
    static uint8_t Pattern(std::size_t i) { return static_cast<uint8_t>(0xA5 ^ (i * 29)); }

    std::size_t size_;
    HeapBytes block_;
};

inline uint32_t Load32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// Whole-file helpers for the targets that go through the file system.
inline void WriteWhole(const std::string& path, const uint8_t* bytes, std::size_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    RVO_CHECK(fd >= 0);
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = write(fd, bytes + done, size - done);
        RVO_CHECK(n > 0);
        done += static_cast<std::size_t>(n);
    }
    RVO_CHECK(close(fd) == 0);
}

inline std::optional<std::vector<uint8_t>> ReadWhole(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        RVO_CHECK(n >= 0);
        if (n == 0)
            break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    close(fd);
    return bytes;
}

}  // namespace rvo::fuzz
