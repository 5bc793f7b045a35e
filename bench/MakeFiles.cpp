// Writes the inputs of the whole-process benchmarks:
//   rvo_bench_files hex FILE          the 2.5 MB Intel HEX file: 16 segments of
//                                     64 KiB, each behind an extended linear
//                                     address record, 32 data bytes a line,
//                                     CR LF line ends
//   rvo_bench_files images DIR COUNT  COUNT packed images of mixed sizes,
//                                     DIR/image00000.pkg and on
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/support/HexRecords.h"
#include "tests/support/ImagePacker.h"

namespace {

constexpr int kSegments = 16;
constexpr int kSegmentBytes = 64 * 1024;
constexpr int kRecordBytes = 32;

bool WriteAll(const std::string& path, const void* bytes, std::size_t count) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr)
        return false;
    const bool written = std::fwrite(bytes, 1, count, out) == count;
    return std::fclose(out) == 0 && written;
}

bool WriteHex(const std::string& path) {
    std::mt19937 random(16);
    std::string text;
    for (int segment = 0; segment < kSegments; ++segment) {
        text += rvo::test::IntelHexRecord(4, 0, {0, static_cast<uint8_t>(segment)}, "\r\n");
        for (int address = 0; address < kSegmentBytes; address += kRecordBytes) {
            std::vector<uint8_t> data(kRecordBytes);
            for (auto& b : data)
                b = static_cast<uint8_t>(random());
            text += rvo::test::IntelHexRecord(0, static_cast<uint16_t>(address), data, "\r\n");
        }
    }
    text += rvo::test::IntelHexRecord(1, 0, {}, "\r\n");
    return WriteAll(path, text.data(), text.size());
}

// Sizes as firmware bundles hold them: most images small, some middling, a
// few at the format's limit.
std::size_t PayloadLength(std::mt19937& random) {
    const unsigned kind = random() % 10;
    if (kind < 6)
        return random() % 4096;
    if (kind < 9)
        return 4096 + random() % (32768 - 4096);
    return 65535 - random() % 1024;
}

bool WriteImages(const std::string& directory, int count) {
    std::mt19937 random(10000);
    for (int i = 0; i < count; ++i) {
        const auto recipe = rvo::test::SampleRecipe(PayloadLength(random), static_cast<uint32_t>(i),
                                                  i % 2 == 0);
        const std::vector<uint8_t> image = rvo::test::PackImage(recipe);
        char name[32];
        std::snprintf(name, sizeof name, "/image%05d.pkg", i);
        if (!WriteAll(directory + name, image.data(), image.size()))
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "hex" && argc == 3)
        return WriteHex(argv[2]) ? 0 : 1;
    if (what == "images" && argc == 4)
        return WriteImages(argv[2], std::atoi(argv[3])) ? 0 : 1;
    std::fprintf(stderr, "usage: %s hex FILE | images DIR COUNT\n", argv[0]);
    return 2;
}
