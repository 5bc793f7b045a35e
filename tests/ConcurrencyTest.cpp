// Many threads at once through every entry point, each on its own buffers and
// files: every result must equal what one thread alone gets. Run natively,
// under Wine and under ThreadSanitizer (the tsan preset).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "RaVerOdiVadevuza.h"
#include "tests/support/ImagePacker.h"
#include "tests/support/TestFiles.h"

namespace {

using rvo::test::ImageRecipe;
using rvo::test::PackImage;
using rvo::test::ReadFile;
using rvo::test::SampleRecipe;
using rvo::test::TempDir;

const RVO_CHAR16* Path(const std::u16string& path) {
    return reinterpret_cast<const RVO_CHAR16*>(path.c_str());
}

// Everything one image gives through the five entry points.
struct Outcome {
    int32_t decryptB = 0, bufMode0 = 0, bufMode1 = 0, length1 = 0;
    std::vector<uint8_t> mode0, viaBufMode0, mode1;
    int32_t fileResult = 0, fileAgain = 0, inPlace = 0, mode1File = 0, encrypt = 0;
    std::vector<uint8_t> fileOutput, inPlaceOutput;

    bool operator==(const Outcome&) const = default;
};

std::vector<std::vector<uint8_t>> Images() {
    std::vector<std::vector<uint8_t>> images;
    images.push_back(PackImage(SampleRecipe(0, 1, false)));
    images.push_back(PackImage(SampleRecipe(1, 2, false)));
    images.push_back(PackImage(SampleRecipe(4000, 3, true)));
    ImageRecipe past = SampleRecipe(300, 4, true);
    past.patchAddress = 295;  // region runs past the payload's end
    images.push_back(PackImage(past));
    ImageRecipe plain = SampleRecipe(2000, 5, true);
    plain.cipherMark = 258;
    images.push_back(PackImage(plain));
    images.push_back(PackImage(SampleRecipe(0x8000, 6, true)));  // 256-byte blocks
    images.push_back(std::vector<uint8_t>(1000, 0x11));       // no trailer: refused
    return images;
}

Outcome Decode(const std::vector<uint8_t>& image, const TempDir& dir, int slot) {
    Outcome o;
    const auto total = static_cast<uint32_t>(image.size());
    const std::size_t mode0Size = total > 272 ? total - 272 : 0;

    o.mode0.assign(mode0Size, 0xEE);
    o.decryptB = DecryptB(image.data(), o.mode0.data(), total, 0);
    o.viaBufMode0.assign(mode0Size, 0xEE);
    int32_t length = static_cast<int32_t>(total);
    o.bufMode0 = KvDecryptBuf(image.data(), o.viaBufMode0.data(), &length, 0);
    o.mode1.assign(total, 0xEE);
    o.length1 = static_cast<int32_t>(total);
    o.bufMode1 = KvDecryptBuf(image.data(), o.mode1.data(), &o.length1, 1);

    const std::u16string name = u"image-" + std::u16string(1, static_cast<char16_t>(u'a' + slot));
    const std::u16string input = dir.File(name + u".pkg");
    const std::u16string output = dir.File(name + u".bin");
    rvo::test::WriteFile(input, image);
    o.fileResult = DecryptF(Path(input), Path(output), 0, 0);
    o.fileAgain = KvDecryptFile(Path(input), Path(output), 0, 0);  // replaces its own output
    o.fileOutput = ReadFile(output).value_or(std::vector<uint8_t>{0xDE, 0xAD});
    o.mode1File = KvDecryptFile(Path(input), Path(output), 0, 1);
    o.inPlace = KvDecryptFile(Path(input), nullptr, 0, 0);
    o.inPlaceOutput = ReadFile(input).value_or(std::vector<uint8_t>{0xDE, 0xAD});
    o.encrypt = KvEncryptFile(0, 0, 0, 0);
    return o;
}

// The threads make the process's first calls into the library, so they also
// race on its one-time choices (the CPU's features, the fastest forms); the
// single-threaded reference runs afterwards.
TEST(Concurrency, EveryEntryPointAgreesWithASingleThread) {
    const auto images = Images();
    constexpr int kThreads = 8;
    constexpr int kRounds = 3;
    std::atomic<int> ready{0};
    // outcomes[t][round * images + i]: what thread t got for image i.
    std::vector<std::vector<Outcome>> outcomes(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            TempDir dir;
            outcomes[t].resize(kRounds * images.size());
            ready.fetch_add(1);
            while (ready.load() < kThreads)
                std::this_thread::yield();  // start together, to overlap
            for (int round = 0; round < kRounds; ++round)
                for (std::size_t k = 0; k < images.size(); ++k) {
                    // Each thread walks the images in its own order.
                    const std::size_t i = (k + static_cast<std::size_t>(t)) % images.size();
                    outcomes[t][round * images.size() + i] =
                        Decode(images[i], dir, static_cast<int>(i));
                }
        });
    }
    for (auto& thread : threads)
        thread.join();

    std::vector<Outcome> expected;
    {
        TempDir dir;
        for (std::size_t i = 0; i < images.size(); ++i)
            expected.push_back(Decode(images[i], dir, static_cast<int>(i)));
    }
    // The reference itself is sane: decoded images, and the refused one.
    EXPECT_EQ(expected[2].fileResult, 0);
    EXPECT_EQ(expected[2].fileOutput.size(), 4000u);
    EXPECT_EQ(expected.back().bufMode1, -1);
    EXPECT_EQ(expected.back().fileResult, 4);

    for (int t = 0; t < kThreads; ++t) {
        std::size_t mismatches = 0;
        for (std::size_t n = 0; n < outcomes[t].size(); ++n)
            mismatches += !(outcomes[t][n] == expected[n % images.size()]);
        EXPECT_EQ(mismatches, 0u) << "thread " << t
                                  << ": outcomes that differ from the single-threaded run";
    }
}

}  // namespace
