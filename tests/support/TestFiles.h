// Scratch directories and whole-file helpers for tests that touch files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace rvo::test {

// A new empty directory, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // The UTF-16 path of name inside the directory.
    std::u16string File(const std::u16string& name) const;
    // Names of the files in the directory, sorted.
    std::vector<std::u16string> List() const;

private:
    std::filesystem::path path_;
};

std::filesystem::path FromUtf16(const std::u16string& path);
// A UTF-16 path as the UTF-8 the tests print and compare it in.
std::string Utf8(const std::u16string& path);
void WriteFile(const std::u16string& path, const std::vector<uint8_t>& bytes);
std::optional<std::vector<uint8_t>> ReadFile(const std::u16string& path);
bool Exists(const std::u16string& path);

}  // namespace rvo::test
