// The DLL as a firmware tool loads it: LoadLibraryW, then GetProcAddress by
// each decorated name and by ordinal, calls through stdcall pointers.
#include <gtest/gtest.h>
#include <windows.h>

#include <thread>
#include <vector>

#include "tests/support/ImagePacker.h"

namespace {

using BufferDecode = int32_t(__stdcall*)(const uint8_t*, uint8_t*, uint32_t, int32_t);
using LengthDecode = int32_t(__stdcall*)(const uint8_t*, uint8_t*, int32_t*, int32_t);
using FileDecode = int32_t(__stdcall*)(const wchar_t*, const wchar_t*, int32_t, int32_t);
using Encode = int32_t(__stdcall*)(int32_t, int32_t, int32_t, int32_t);

// Each test gets its own fixture object, so the library is loaded before the body and freed after
// it. Pointers from ByName and ByOrdinal are valid only inside that body, and no thread may still
// be in the library when it ends.
class LoadedLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        module = LoadLibraryW(RVO_DLL_NAME);
        // A fatal failure here skips the test body, but TearDown still runs, hence its null check.
        ASSERT_NE(module, nullptr) << "LoadLibraryW failed: " << GetLastError();
    }
    void TearDown() override {
        if (module != nullptr) {
            EXPECT_TRUE(FreeLibrary(module));
        }
    }
    template <typename F>
    F ByName(const char* name) {
        // F is taken on trust: a type that doesn't match the export still compiles. A name that
        // isn't exported comes back as null.
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    }
    template <typename F>
    F ByOrdinal(WORD ordinal) {
        // MAKEINTRESOURCEA puts the ordinal where a name pointer would go, and GetProcAddress
        // takes such a small value as an ordinal.
        return reinterpret_cast<F>(
            reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal))));
    }
    HMODULE module = nullptr;
};

TEST_F(LoadedLibrary, DecoratedNamesAndOrdinalsNameTheSameFunctions) {
    // Order matters: the name at index i must be exported with ordinal i + 1. The suffix @16 is
    // the stdcall argument size, four arguments of 4 bytes.
    const char* names[] = {"_DecryptB@16", "_DecryptF@16", "_KvDecryptBuf@16", "_KvDecryptFile@16",
                           "_KvEncryptFile@16"};
    for (WORD ordinal = 1; ordinal <= 5; ++ordinal) {
        void* byName = ByName<void*>(names[ordinal - 1]);
        EXPECT_NE(byName, nullptr) << names[ordinal - 1];
        EXPECT_EQ(byName, ByOrdinal<void*>(ordinal)) << names[ordinal - 1];
    }
    for (const char* undecorated : {"DecryptB", "DecryptB@16", "KvDecryptBuf", "KvEncryptFile"})
        EXPECT_EQ(ByName<void*>(undecorated), nullptr) << undecorated;
    EXPECT_EQ(ByOrdinal<void*>(6), nullptr);
}

// Calls through stdcall pointers: a wrong convention or argument size would
// leave the stack unbalanced and the results wrong.
TEST_F(LoadedLibrary, CallsThroughStdcallPointers) {
    const auto recipe = rvo::test::SampleRecipe(2000, 12, true);
    const auto image = rvo::test::PackImage(recipe);
    const auto total = static_cast<uint32_t>(image.size());

    auto decryptB = ByName<BufferDecode>("_DecryptB@16");
    auto kvDecryptBuf = ByOrdinal<LengthDecode>(3);
    auto kvEncryptFile = ByName<Encode>("_KvEncryptFile@16");
    auto decryptF = ByName<FileDecode>("_DecryptF@16");
    auto kvDecryptFile = ByOrdinal<FileDecode>(4);
    // Must be fatal, since calling a null pointer below would crash the run.
    ASSERT_TRUE(decryptB && kvDecryptBuf && kvEncryptFile && decryptF && kvDecryptFile);

    std::vector<uint8_t> output(total);
    EXPECT_EQ(decryptB(image.data(), output.data(), total, 0), 0);
    // This decode leaves the region as stored; the length decode below writes patchBytes there,
    // into the same buffer.
    EXPECT_TRUE(std::equal(recipe.payload.begin(), recipe.payload.end(), output.begin()));
    EXPECT_EQ(decryptB(nullptr, nullptr, 0, 7), 0);

    // Length goes in as the image size, 2000 + 1024 = 3024, and comes out as the payload size,
    // 2000.
    int32_t length = static_cast<int32_t>(total);
    EXPECT_EQ(kvDecryptBuf(image.data(), output.data(), &length, 1), 0);
    EXPECT_EQ(length, 2000);
    EXPECT_EQ(std::vector<uint8_t>(output.begin() + recipe.patchAddress,
                                   output.begin() + recipe.patchAddress + 16),
              std::vector<uint8_t>(recipe.patchBytes.begin(), recipe.patchBytes.end()));
    // 1024 bytes is the trailer alone, with no payload left to decode.
    length = 1024;
    EXPECT_EQ(kvDecryptBuf(image.data(), output.data(), &length, 1), -1);

    EXPECT_EQ(kvEncryptFile(1, 2, 3, 4), 0);
    // For the same missing file the two exports return different codes, 1 and 0.
    EXPECT_EQ(decryptF(L"Z:\\no\\such\\file.pkg", nullptr, 0, 0), 1);
    EXPECT_EQ(kvDecryptFile(L"Z:\\no\\such\\file.pkg", nullptr, 0, 1), 0);
}

// Threads started and ended while the library is loaded reach DllMain.
TEST_F(LoadedLibrary, ThreadsComeAndGo) {
    auto decryptB = ByName<BufferDecode>("_DecryptB@16");
    const auto image = rvo::test::PackImage(rvo::test::SampleRecipe(100, 1, false));
    // Starts at a value other than the expected 0, so a thread that stores nothing fails the
    // check.
    int32_t results[4] = {-2, -2, -2, -2};
    std::vector<std::thread> threads;
    for (int32_t& result : results)
        threads.emplace_back([&, decryptB] {
            std::vector<uint8_t> out(image.size());
            result = decryptB(image.data(), out.data(), static_cast<uint32_t>(image.size()), 0);
        });
    // Joining comes before the results are read and before TearDown frees the code the threads
    // run.
    for (auto& thread : threads)
        thread.join();
    for (int32_t result : results)
        EXPECT_EQ(result, 0);
}

}  // namespace
