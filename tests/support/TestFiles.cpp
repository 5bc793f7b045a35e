/*
 * Gives tests a scratch directory that lasts as long as its TempDir, and reads and writes whole
 * files by UTF-16 path. Paths go through FromUtf16, so the same test strings work on each
 * platform.
 */
#include "tests/support/TestFiles.h"

#include "tests/support/UnixFiles.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <system_error>

namespace rvo::test {

std::filesystem::path FromUtf16(const std::u16string& path) {
    return std::filesystem::path(path);
}

std::string Utf8(const std::u16string& path) {
    const std::u8string bytes = FromUtf16(path).u8string();
    return std::string(bytes.begin(), bytes.end());
}

TempDir::TempDir() {
    // The counter separates directories within one process, the time stamp those of different
    // runs.
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
        path_ = base / ("rvo-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
        // False means the name is already taken, so the next number is tried; other failures
        // throw.
        if (std::filesystem::create_directory(path_))
            break;
    }
}

TempDir::~TempDir() {
    // True when the Unix side has removed the tree, which leaves nothing for the steps below.
    if (RemoveMadeTree(path_))
        return;
    std::error_code error;
    // Read-only files inside are removed too.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, error))
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, error);
    // Errors go into the code instead of being thrown, since this runs in a destructor.
    std::filesystem::remove_all(path_, error);
}

std::u16string TempDir::File(const std::u16string& name) const {
    return (path_ / FromUtf16(name)).u16string();
}

std::vector<std::u16string> TempDir::List() const {
    std::vector<std::u16string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
        names.push_back(entry.path().filename().u16string());
    // Directory iteration has no fixed order; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

void WriteFile(const std::u16string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(FromUtf16(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::optional<std::vector<uint8_t>> ReadFile(const std::u16string& path) {
    std::ifstream in(FromUtf16(path), std::ios::binary);
    if (!in)
        return std::nullopt;
    // An empty file gives an empty vector, a file that cannot be opened gives nullopt.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::u16string& path) {
    std::error_code error;
    // A failed lookup counts as absent rather than throwing.
    return std::filesystem::exists(FromUtf16(path), error);
}

}  // namespace rvo::test
