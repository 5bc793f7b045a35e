// File decode through the exports, on any bytes as the input file: decoded
// to another path that already holds a file, twice (the second call replaces
// the first one's output), then in place. A success leaves exactly the
// decoded payload; any failure leaves every file as it stood; no staging
// file is ever left behind.
#include <dirent.h>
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

#include "fuzz/FuzzSupport.h"
#include "RaVerOdiVadevuza.h"

using rvo::fuzz::HeapBytes;
using rvo::fuzz::ReadWhole;
using rvo::fuzz::WriteWhole;

namespace {

constexpr uint32_t kTrailer = 1024;
constexpr uint32_t kMaxTotal = 0xFFFF + kTrailer;
constexpr int32_t kNotAnImage = 4;

struct Paths {
    std::string dir, input, output;
    std::u16string input16, output16;
};
Paths* paths = nullptr;

std::u16string Widen(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

bool Holds(const std::string& path, const uint8_t* bytes, std::size_t size) {
    const auto content = ReadWhole(path);
    return content && content->size() == size &&
           (size == 0 || std::memcmp(content->data(), bytes, size) == 0);
}

// The directory holds the named files and nothing else.
bool DirectoryHoldsOnly(std::initializer_list<const char*> names) {
    DIR* dir = opendir(paths->dir.c_str());
    RVO_CHECK(dir != nullptr);
    std::size_t seen = 0;
    bool onlyThose = true;
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        bool known = false;
        for (const char* name : names)
            known = known || std::strcmp(entry->d_name, name) == 0;
        if (!known) {
            std::fprintf(stderr, "unexpected file left: %s\n", entry->d_name);
            onlyThose = false;
        }
        ++seen;
    }
    closedir(dir);
    return onlyThose && seen == names.size();
}

// The payload that a successful decode writes: mode 0's first bytes.
std::vector<uint8_t> ExpectedPayload(const uint8_t* data, uint32_t n) {
    HeapBytes input(data, n);
    HeapBytes output(n - 272);
    RVO_CHECK(DecryptB(input.data(), output.data(), n, 0) == 0);
    return std::vector<uint8_t>(output.data(), output.data() + (n - kTrailer));
}

const uint8_t kEarlierOutput[] = "output of an earlier run, to be kept on failure";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                          "/rvo-fuzz-file-XXXXXX";
    RVO_CHECK(mkdtemp(pattern.data()) != nullptr);
    paths = new Paths{pattern, pattern + "/in.bin", pattern + "/out.bin", {}, {}};
    paths->input16 = Widen(paths->input);
    paths->output16 = Widen(paths->output);
    std::atexit([] {
        unlink(paths->input.c_str());
        unlink(paths->output.c_str());
        rmdir(paths->dir.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size > kMaxTotal + 64)
        return -1;
    const uint32_t n = static_cast<uint32_t>(size);
    const bool image = n >= kTrailer && n <= kMaxTotal;
    const std::vector<uint8_t> payload = image ? ExpectedPayload(data, n) : std::vector<uint8_t>();
    const char16_t* input = paths->input16.c_str();
    const char16_t* output = paths->output16.c_str();

    WriteWhole(paths->input, data, size);
    unlink(paths->output.c_str());  // also drops the attributes of a decoded file
    WriteWhole(paths->output, kEarlierOutput, sizeof kEarlierOutput);

    for (int call = 0; call < 2; ++call) {
        const int32_t result = call == 0 ? DecryptF(input, output, 0, 0)
                                         : KvDecryptFile(input, output, 0, 0);
        RVO_CHECK(Holds(paths->input, data, size));
        if (image) {
            RVO_CHECK(result == 0);
            RVO_CHECK(Holds(paths->output, payload.data(), payload.size()));
        } else {
            RVO_CHECK(result == kNotAnImage);
            RVO_CHECK(Holds(paths->output, kEarlierOutput, sizeof kEarlierOutput));
        }
        RVO_CHECK(DirectoryHoldsOnly({"in.bin", "out.bin"}));
    }

    // Mode 1 and modes that select nothing touch no file.
    RVO_CHECK(KvDecryptFile(input, output, 0, 1) == 0);
    RVO_CHECK(DecryptF(input, nullptr, 0, 1) == 0);
    RVO_CHECK(KvDecryptFile(input, nullptr, 0, 2) == 0);
    RVO_CHECK(Holds(paths->input, data, size));

    const int32_t result = KvDecryptFile(input, nullptr, 0, 0);
    if (image) {
        RVO_CHECK(result == 0);
        RVO_CHECK(Holds(paths->input, payload.data(), payload.size()));
    } else {
        RVO_CHECK(result == kNotAnImage);
        RVO_CHECK(Holds(paths->input, data, size));
    }
    RVO_CHECK(DirectoryHoldsOnly({"in.bin", "out.bin"}));
    return 0;
}
