// Writes the fuzz targets' seed inputs from the images the tests use:
//   rvo_fuzz_seeds <fuzz directory>
// fills corpus/decode_buffer, corpus/decode_file, corpus/repack (the images;
// its manifest seed is the sample's image.json) and corpus/hex_to_bin.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/ImagePacker.h"

namespace fs = std::filesystem;
using rvo::test::ImageRecipe;
using rvo::test::PackImage;
using rvo::test::SampleRecipe;

namespace {

// Binary mode keeps 0x0A and 0x0D bytes as they are, and truncation lets a rerun replace an
// earlier seed cleanly.
void Write(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> Text(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The name becomes the file name, so it must be unique within its list or a later seed overwrites
// an earlier one.
struct Seed {
    const char* name;
    std::vector<uint8_t> bytes;
};

std::vector<Seed> ImageSeeds() {
    std::vector<Seed> seeds;
    // Packs at once, so each entry below can pass a recipe built by a lambda that is called on the
    // spot.
    auto add = [&](const char* name, const ImageRecipe& recipe) { seeds.push_back({name, PackImage(recipe)}); };

    add("empty-payload", SampleRecipe(0, 1, false));
    add("one-byte-payload", SampleRecipe(1, 2, false));
    add("patch-at-zero", [] { auto s = SampleRecipe(64, 3, true); s.patchAddress = 0; return s; }());
    // The patch region is 16 bytes long, so from 127 it covers 127 to 142 and crosses offset 128.
    add("patch-at-block-end", [] { auto s = SampleRecipe(300, 4, true); s.patchAddress = 127; return s; }());
    // 290 + 16 is 306, past the 300-byte payload, so mode 1 puts back just the first 10 bytes.
    add("patch-past-payload-end", [] { auto s = SampleRecipe(300, 5, true); s.patchAddress = 290; return s; }());
    // 0xFFF8 lies wholly beyond 300 bytes, so the patch flag is set but nothing is put back.
    add("patch-outside-payload", [] { auto s = SampleRecipe(300, 6, true); s.patchAddress = 0xFFF8; return s; }());
    // 0xFB sets every flag bit except 0x04, the one that turns on the patch restore.
    add("flags-all-but-patch", [] { auto s = SampleRecipe(200, 7, false); s.flags = 0xFB; return s; }());
    add("plain-mark-258", [] { auto s = SampleRecipe(300, 8, true); s.cipherMark = 258; return s; }());
    add("plain-mark-3-patch", [] { auto s = SampleRecipe(100, 9, true); s.cipherMark = 3; return s; }());
    // Each byte maps to itself, which is a permutation, so the repack target expects this image
    // back byte for byte.
    add("identity-table", [] { auto s = SampleRecipe(256, 10, true); for (int i = 0; i < 256; ++i) s.table[i] = uint8_t(i); return s; }());
    add("block-256", [] { auto s = SampleRecipe(0x8000, 11, true); s.patchAddress = 0x3FB0; return s; }());
    // The largest image, with a payload of zeros so the seed stays small in git.
    add("largest-image", [] { auto s = SampleRecipe(0xFFFF, 12, true); s.payload.assign(0xFFFF, 0); s.patchAddress = 0xFFF0; return s; }());

    // 1023 is one below the 1024-byte trailer, the smallest length that mode 0 accepts.
    seeds.push_back({"one-short-of-a-trailer", std::vector<uint8_t>(1023, 0x5A)});
    // Packed for its size alone: 0xFFFF + 1024 is 66559, and the extra zero makes 66560, one past
    // the limit. That is still within the 64 bytes of slack the decode targets allow, so they run
    // it and check the refusal.
    auto over = PackImage(SampleRecipe(0xFFFF, 13, false));
    over.assign(over.size(), 0);
    over.push_back(0);
    seeds.push_back({"one-over-the-largest", over});
    return seeds;
}

std::vector<Seed> HexSeeds() {
    // A record is a colon, then byte count, address, type, data and checksum in hex. Address 3FFF
    // is the last byte of a 0x4000 image and 4000 the first past it; the gap seed fills 0 to 15
    // and resumes at 0x14, leaving four bytes unset. In the Ctrl-Z seed the colon also ends the
    // \x1a escape, which a hex digit there would extend.
    return {
        {"data-and-end", Text(":10000000000102030405060708090A0B0C0D0E0F78\n:00000001FF\n")},
        {"crlf-lines", Text(":0400100011223344A6\r\n:00000001FF\r\n")},
        {"linear-address", Text(":020000040800F2\n:04000000DEADBEEFC4\n:020000040801F1\n:00000001FF\n")},
        {"segment-address", Text(":04000000DEADBEEFC4\n:020000021000EC\n:00000001FF\n")},
        {"last-byte-of-16k", Text(":013FFF00AA17\n:00000001FF\n")},
        {"first-byte-past-16k", Text(":01400000AA15\n:00000001FF\n")},
        {"records-after-end", Text(":00000001FF\n:0200000012345A\n")},
        {"two-records-with-gap", Text(":10000000000102030405060708090A0B0C0D0E0F78\n"
                                      ":10001400101112131415161718191A1B1C1D1E1F54\n:00000001FF\n")},
        {"cut-off-record", Text(":10000000000102")},
        {"ctrl-z-ends-text", Text(":0100000011EE\n\x1a:0100010022DC\n")},
        {"odd-digits", Text(":0G0000zz1a1A:")},
        {"linear-address-no-bytes", Text(":000010040000\n:0100000055AA\n")},
        {"binary-bytes", std::vector<uint8_t>{0x00, 0xFF, 0x3A, 0x10, 0x0D, 0x0A, 0x1A, 0x80, 0x7F}},
    };
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <fuzz directory>\n", argv[0]);
        return 2;
    }
    const fs::path corpus = fs::path(argv[1]) / "corpus";
    // The three targets take the same images as raw input, so one list serves them all.
    for (const char* target : {"decode_buffer", "decode_file", "repack"}) {
        fs::create_directories(corpus / target);
        for (const Seed& seed : ImageSeeds())
            Write(corpus / target / seed.name, seed.bytes);
    }
    fs::create_directories(corpus / "hex_to_bin");
    for (const Seed& seed : HexSeeds())
        Write(corpus / "hex_to_bin" / seed.name, seed.bytes);
    return 0;
}
