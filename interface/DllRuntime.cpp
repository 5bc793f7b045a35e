// The DLL links no C++ runtime library (see CMakeLists.txt): these are the
// only parts of it that the library's code uses, over the C runtime's heap.
// They are the replaceable allocation functions of the standard, so the
// code keeps its ordinary nothrow new and delete.
#include <cstdlib>
#include <new>

namespace std {
const nothrow_t nothrow{};
}  // namespace std

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size == 0 ? 1 : size);
}

void operator delete[](void* block) noexcept {
    std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
