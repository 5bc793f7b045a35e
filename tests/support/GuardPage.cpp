/*
 * Maps whole pages and makes the last one inaccessible, so that an access just past bytes placed
 * against it faults. Place copies data to the address Last computes. A failed allocation leaves
 * base_ null, so Ready must be checked first.
 */
#include "tests/support/GuardPage.h"

#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace rvo::test {

BytesBeforeAGuardPage::BytesBeforeAGuardPage(std::size_t capacity) {
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    page_ = info.dwPageSize;
#else
    page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
    // Capacity rounded up to whole pages, plus the guard: with 4096-byte pages, 100 gives 8192 and
    // 0 gives the guard alone.
    size_ = (capacity + page_ - 1) / page_ * page_ + page_;
#if defined(_WIN32)
    base_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, size_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old = 0;
    if (base_ != nullptr)
        VirtualProtect(base_ + size_ - page_, page_, PAGE_NOACCESS, &old);
#else
    void* mapped = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = mapped == MAP_FAILED ? nullptr : static_cast<uint8_t*>(mapped);
    if (base_ != nullptr)
        mprotect(base_ + size_ - page_, page_, PROT_NONE);
#endif
}

BytesBeforeAGuardPage::~BytesBeforeAGuardPage() {
#if defined(_WIN32)
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    munmap(base_, size_);
#endif
}

const uint8_t* BytesBeforeAGuardPage::Place(const uint8_t* data, std::size_t length) {
    // length must fit the writable pages; a later call reuses the same end.
    uint8_t* at = Last(length);
    std::memcpy(at, data, length);
    return at;
}

}  // namespace rvo::test
