// Bytes that end where an inaccessible page begins, so that code reading or
// writing one byte past its range faults, with or without a sanitizer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rvo::test {

class BytesBeforeAGuardPage {
public:
    explicit BytesBeforeAGuardPage(std::size_t capacity);
    ~BytesBeforeAGuardPage();
    BytesBeforeAGuardPage(const BytesBeforeAGuardPage&) = delete;
    BytesBeforeAGuardPage& operator=(const BytesBeforeAGuardPage&) = delete;

    bool Ready() const { return base_ != nullptr; }
    // The last length writable bytes before the guard page.
    uint8_t* Last(std::size_t length) const { return base_ + size_ - page_ - length; }
    // length bytes of data copied to just before the guard page.
    const uint8_t* Place(const uint8_t* data, std::size_t length);

private:
    std::size_t page_ = 0, size_ = 0;
    uint8_t* base_ = nullptr;
};

}  // namespace rvo::test
