// Writes the bundled samples: samples/sample.pkg, a packed image of readable
// text with the patch bit set, and samples/sample.hex, a small Intel HEX file.
// Run by hand when the samples are to change:  rvo_make_samples samples
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/HexRecords.h"
#include "tests/support/ImagePacker.h"

namespace {

// Both 16 bytes long, so that either stands in the patch region whole.
constexpr char kStoredRegion[] = "[stored region ]";
constexpr char kPatchRegion[] = "[patch restored]";

std::string SampleText() {
    std::string text;
    for (int line = 1; line <= 48; ++line) {
        char row[96];
        std::snprintf(row, sizeof row, "Sample payload, line %02d of 48: %s\n", line,
                      line == 12 ? kStoredRegion : "the quick brown fox jumps over the lazy dog.");
        text += row;
    }
    return text;
}

std::vector<uint8_t> SampleImage() {
    const std::string text = SampleText();
    rvo::test::ImageRecipe recipe;
    recipe.payload.assign(text.begin(), text.end());
    recipe.table = rvo::test::PermutationTable(2024);
    recipe.seed = 2024;
    recipe.flags = 0x04;
    recipe.patchAddress = static_cast<uint16_t>(text.find(kStoredRegion));
    for (int i = 0; i < 16; ++i)
        recipe.patchBytes[i] = static_cast<uint8_t>(kPatchRegion[i]);
    return rvo::test::PackImage(recipe);
}

// Records with CR LF line ends, as the toolchains of the sample's users write them.
std::string HexRecord(uint16_t address, uint8_t type, const std::string& data) {
    return rvo::test::IntelHexRecord(type, address, std::vector<uint8_t>(data.begin(), data.end()),
                                     "\r\n");
}

// An extended linear address of 0x08000000, then text in 16-byte records.
std::string SampleHex() {
    const std::string text = "Hello from sample.hex: 64 bytes of text in four data records!!\r\n";
    std::string hex = HexRecord(0, 4, std::string("\x08\x00", 2));
    for (std::size_t offset = 0; offset < text.size(); offset += 16)
        hex += HexRecord(static_cast<uint16_t>(offset), 0, text.substr(offset, 16));
    return hex + HexRecord(0, 1, "");
}

bool Write(const std::filesystem::path& path, const void* bytes, std::size_t length) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(length));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: rvo_make_samples DIRECTORY\n");
        return 2;
    }
    const std::filesystem::path directory = argv[1];
    const std::vector<uint8_t> image = SampleImage();
    const std::string hex = SampleHex();
    if (!Write(directory / "sample.pkg", image.data(), image.size()) ||
        !Write(directory / "sample.hex", hex.data(), hex.size())) {
        std::fprintf(stderr, "rvo_make_samples: cannot write into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
