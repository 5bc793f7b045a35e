// --json of the commands that read and write images: one document on
// standard output, parsed strictly, whose fields say what happened, on
// success and on failure, for single images and batches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/JsonDocument.h"
#include "tests/support/ImagePacker.h"
#include "tests/support/ReferenceCrc.h"
#include "tests/support/RunTool.h"
#include "tests/support/TestFiles.h"

namespace rvo::test {
namespace {

// The fields of info --json that every image result carries.
const std::vector<std::string> kFactFields = {
    "totalLength", "payloadLength", "cipherMark",     "substituted",     "tableIsPermutation",
    "flags",       "patch",         "patchAddress",   "blockAddress",    "blockSize",
    "patchBytes",  "crcBeforeBlock", "crcThroughBlock", "patchRegionInPayload"};

// Builds an expected member list in document order: the leading names, the shared image facts if
// wanted, then the closing names. HasExactly compares order too, so the position of the facts
// matters. head is taken by value and extended in place.
std::vector<std::string> Fields(std::vector<std::string> head, bool facts, std::vector<std::string> tail) {
    if (facts)
        head.insert(head.end(), kFactFields.begin(), kFactFields.end());
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

Json Document(const ToolRun& run) {
    std::string error;
    auto doc = ParseJsonDocument(run.out, &error);
    // EXPECT lets the test go on after a parse failure. The null document returned then makes the
    // later field checks fail as well, with the parser's message and the raw output already
    // reported.
    EXPECT_TRUE(doc.has_value()) << error << "\n" << run.out;
    return doc.value_or(Json{});
}

// Gives each test its own directory holding one packed image, and keeps the recipe it was made
// from so that results can be compared with known input.
class FwunpackJson : public ::testing::Test {
protected:
    void SetUp() override {
        spec_ = SampleRecipe(3000, 7, true);
        // The name has a space and a non-ASCII letter, so tests that pass this path also check
        // that it comes back unchanged through the arguments and the JSON.
        image_ = dir_.File(u"one \u00e4.pkg");
        WriteFile(image_, PackImage(spec_));
    }
    std::string Path(const char16_t* name) const { return Utf8(dir_.File(name)); }

    TempDir dir_;
    ImageRecipe spec_;
    std::u16string image_;
};

TEST_F(FwunpackJson, DecodeNamesTheFilesAndGivesTheImagesFacts) {
    const ToolRun run = RunFwunpack({"decode", Utf8(image_), "-o", Path(u"out.bin"), "--json"});
    EXPECT_EQ(run.status, 0) << run.err;
    const Json doc = Document(run);
    // Checked before the single fields, because it is what catches an extra or misplaced member;
    // the lookups below would not notice one.
    EXPECT_TRUE(HasExactly(doc, Fields({"file", "output"}, true, {"patchRestored", "status", "warnings"})))
        << run.out;
    EXPECT_EQ(doc["file"].Str(), Utf8(image_));
    EXPECT_EQ(doc["output"].Str(), Path(u"out.bin"));
    EXPECT_EQ(doc["payloadLength"].Int(), 3000);
    // The packed image is 1024 bytes longer than its 3000-byte payload.
    EXPECT_EQ(doc["totalLength"].Int(), 4024);
    EXPECT_EQ(doc["patchAddress"].Int(), spec_.patchAddress);
    EXPECT_TRUE(doc["patchRestored"].boolean);
    EXPECT_TRUE(doc["patchRegionInPayload"].boolean);
    EXPECT_EQ(doc["status"].Str(), "ok");
    EXPECT_TRUE(doc["warnings"].items.empty());
    // The CRCs are those of the image, worked out independently.
    std::vector<uint8_t> restored = spec_.payload;
    // Lays the recipe's patch bytes over its payload at the patch address. The expected checksums
    // are taken over this restored form, not over spec_.payload as it stands.
    std::copy(spec_.patchBytes.begin(), spec_.patchBytes.end(), restored.begin() + spec_.patchAddress);
    // Rounds the patch address down to a multiple of 128. An address of 300 would give 300 - 44 =
    // 256, so the first checksum would cover bytes 0 to 255 and the second bytes 0 to 383.
    const uint32_t block = spec_.patchAddress - spec_.patchAddress % 128;
    EXPECT_EQ(doc["crcBeforeBlock"].Int(), BitwiseCrc16(restored.data(), block));
    EXPECT_EQ(doc["crcThroughBlock"].Int(), BitwiseCrc16(restored.data(), block + 128));

    // A failure keeps its status and is in the document too.
    const ToolRun refused = RunFwunpack({"decode", Utf8(image_), "-o", Path(u"out.bin"), "--json"});
    EXPECT_EQ(refused.status, 1);
    const Json failed = Document(refused);
    EXPECT_EQ(failed["status"].Str(), "failed");
    EXPECT_NE(failed["error"].Str().find("out.bin: already exists"), std::string::npos) << refused.out;
    // The reason must be on standard error as well as in the document; --json doesn't replace the
    // ordinary message.
    EXPECT_NE(refused.err.find("already exists"), std::string::npos);
    const ToolRun missing = RunFwunpack({"decode", Path(u"gone.pkg"), "-o", Path(u"x.bin"), "--json"});
    EXPECT_EQ(missing.status, 1);
    // The input doesn't exist, so there are no image facts to report, yet the document still names
    // both paths.
    EXPECT_TRUE(HasExactly(Document(missing), {"file", "output", "status", "error", "warnings"}))
        << missing.out;
}

TEST_F(FwunpackJson, ABatchGivesOneResultPerImageInOrderAndTheCounts) {
    // The ten-byte file goes between two good images, so the run shows that a failure doesn't stop
    // the images after it and that its result keeps its place.
    WriteFile(dir_.File(u"bad.pkg"), std::vector<uint8_t>(10, 1));
    WriteFile(dir_.File(u"two.pkg"), PackImage(SampleRecipe(0, 3, false)));
    ASSERT_TRUE(std::filesystem::create_directory(dir_.Path() / "out"));
    for (const char* command : {"decode", "unpack"}) {
        const std::string out = Path(command == std::string("decode") ? u"out" : u"out");
        // With -j 3 the results must still come in argument order, which the indexed checks below
        // rely on.
        const ToolRun run = RunFwunpack({command, Utf8(image_), Path(u"bad.pkg"), Path(u"two.pkg"), "-d",
                                         out, "-j", "3", "--json", "--force"});
        // One failed image is enough to make the whole run exit with 1 and report "failed", though
        // the other two succeed.
        EXPECT_EQ(run.status, 1) << command;
        const Json doc = Document(run);
        ASSERT_TRUE(HasExactly(doc, {"results", "count", "succeeded", "failed", "status"})) << run.out;
        EXPECT_EQ(doc["count"].Int(), 3);
        EXPECT_EQ(doc["succeeded"].Int(), 2);
        EXPECT_EQ(doc["failed"].Int(), 1);
        EXPECT_EQ(doc["status"].Str(), "failed");
        const auto& results = doc["results"].items;
        // This has to be an ASSERT, since indexing a shorter vector below would be undefined
        // behaviour.
        ASSERT_EQ(results.size(), 3u);
        EXPECT_EQ(results[0]["file"].Str(), Utf8(image_));
        EXPECT_EQ(results[0]["status"].Str(), "ok");
        EXPECT_EQ(results[1]["file"].Str(), Path(u"bad.pkg"));
        EXPECT_EQ(results[1]["status"].Str(), "failed");
        EXPECT_NE(results[1]["error"].Str().find("not a packed image: 10 bytes"), std::string::npos);
        // An image with an empty payload counts as a success and reports length 0.
        EXPECT_EQ(results[2]["payloadLength"].Int(), 0);
        // The count line stays on standard error.
        EXPECT_NE(run.err.find("1 of 3 images failed"), std::string::npos) << run.err;
    }
    // The directory was never created. The error stands at the top level of the document here, not
    // inside one of the results, and the one image given is still counted as failed.
    const ToolRun noDir = RunFwunpack({"decode", Utf8(image_), "-d", Path(u"none"), "--json"});
    EXPECT_EQ(noDir.status, 1);
    const Json refused = Document(noDir);
    EXPECT_EQ(refused["status"].Str(), "failed");
    EXPECT_EQ(refused["failed"].Int(), 1);
    EXPECT_NE(refused["error"].Str().find("not a directory"), std::string::npos) << noDir.out;
}

TEST_F(FwunpackJson, UnpackRepackAndPackNameTheirFilesAndTheSeed) {
    const ToolRun unpack = RunFwunpack({"unpack", Utf8(image_), "-o", Path(u"u.d"), "--json"});
    EXPECT_EQ(unpack.status, 0) << unpack.err;
    const Json unpacked = Document(unpack);
    EXPECT_TRUE(HasExactly(unpacked, Fields({"file", "output", "payloadFile", "manifestFile"}, true,
                                            {"status", "warnings"})))
        << unpack.out;

    const ToolRun repack = RunFwunpack({"repack", Path(u"u.d"), "-o", Path(u"r.pkg"), "--json"});
    EXPECT_EQ(repack.status, 0) << repack.err;
    const Json repacked = Document(repack);
    // The same names as for unpack, but with output after the two input files, so the lists can't
    // be shared.
    EXPECT_TRUE(HasExactly(repacked, Fields({"file", "payloadFile", "manifestFile", "output"}, true,
                                            {"status", "warnings"})))
        << repack.out;
    EXPECT_EQ(repacked["crcThroughBlock"].Int(), unpacked["crcThroughBlock"].Int());
    // Unpacking and repacking must give back the original image byte for byte; equal checksums
    // alone would not prove that.
    EXPECT_EQ(ReadFile(dir_.File(u"r.pkg")), ReadFile(image_));

    // This packs the bare payload without a seed, so the tool has to draw one and report it.
    WriteFile(dir_.File(u"p.bin"), spec_.payload);
    const ToolRun pack = RunFwunpack({"pack", Path(u"p.bin"), "-o", Path(u"fresh.pkg"), "--json"});
    EXPECT_EQ(pack.status, 0) << pack.err;
    const Json packed = Document(pack);
    EXPECT_TRUE(HasExactly(packed, Fields({"file", "output", "table", "seed"}, true, {"status", "warnings"})))
        << pack.out;
    EXPECT_EQ(packed["table"].Str(), "random");
    // The seed drawn makes the same image again.
    const ToolRun again = RunFwunpack({"pack", Path(u"p.bin"), "-o", Path(u"again.pkg"), "--seed",
                                       std::to_string(packed["seed"].Int())});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(ReadFile(dir_.File(u"again.pkg")), ReadFile(dir_.File(u"fresh.pkg")));
    const ToolRun identity =
        RunFwunpack({"pack", Path(u"p.bin"), "-o", Path(u"id.pkg"), "--identity-table", "--json"});
    // No seed value is reported for the identity table, unlike the random one above.
    EXPECT_TRUE(Document(identity)["seed"].IsNull()) << identity.out;

    const ToolRun broken = RunFwunpack({"repack", Path(u"none.d"), "-o", Path(u"x.pkg"), "--json"});
    EXPECT_EQ(broken.status, 1);
    const Json failed = Document(broken);
    // The directory to repack doesn't exist, but all four paths are still named; only the image
    // facts are left out, and error comes between status and warnings.
    EXPECT_TRUE(HasExactly(failed, {"file", "payloadFile", "manifestFile", "output", "status", "error",
                                    "warnings"}))
        << broken.out;
    EXPECT_NE(failed["error"].Str().find("payload.bin"), std::string::npos);
}

TEST_F(FwunpackJson, InfoGivesAnErrorLineForAFileItCannotShow) {
    // The missing file comes first, so the test also shows that info goes on to the next file and
    // still exits with 1.
    const ToolRun run = RunFwunpack({"info", "--json", Path(u"gone.pkg"), Utf8(image_)});
    EXPECT_EQ(run.status, 1);
    const std::size_t end = run.out.find('\n');
    ASSERT_NE(end, std::string::npos);
    // Here the output is one document per line, while Document accepts just one, so each is
    // wrapped in a ToolRun of its own. The + 1 keeps the line end, which the parser requires.
    const Json first = Document({0, run.out.substr(0, end + 1), ""});
    EXPECT_TRUE(HasExactly(first, {"file", "error"})) << run.out;
    // Everything after the first line must parse as a single document, so a third line would fail
    // here.
    const Json second = Document({0, run.out.substr(end + 1), ""});
    EXPECT_TRUE(HasExactly(second, Fields({"file"}, true, {"warnings"}))) << run.out;
}

}  // namespace
}  // namespace rvo::test
