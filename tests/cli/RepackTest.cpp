// fwunpack unpack, repack and pack as a user runs them, checked against the
// tests' own packer and the library's decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

#include "packer/BinFilePacker.h"
#include "packer/ImageEncoder.h"
#include "platform/Platform.h"
#include "tests/support/ImagePacker.h"
#include "tests/support/RunTool.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UnixFiles.h"

namespace rvo::test {
namespace {

// Takes the text byte for byte with no terminating zero, so a text may hold zero bytes and the
// vector's size is the text's size.
std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::string Text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Tool output and program paths are UTF-8, while the file helpers here take UTF-16. Building the
// path from a u8string makes the conversion read the bytes as UTF-8 on every platform, not in the
// system's narrow encoding.
std::u16string FromUtf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end())).u16string();
}

// The names in a directory, sorted.
std::vector<std::u16string> Entries(const std::u16string& directory) {
    std::vector<std::u16string> names;
    for (const auto& entry : std::filesystem::directory_iterator(FromUtf16(directory)))
        names.push_back(entry.path().filename().u16string());
    // directory_iterator gives its entries in no fixed order, so without the sort the comparisons
    // with literal lists would pass or fail by chance.
    std::sort(names.begin(), names.end());
    return names;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The payload as DecryptBuffer gives it, with the patch region restored where the patch bit is
// set. length goes in as the size of the whole image and comes back as the length of the payload,
// which the buffer is then cut to. An image of 1024 bytes is a trailer alone, so its payload is
// empty and the call is skipped.
std::vector<uint8_t> Mode1(const std::vector<uint8_t>& image) {
    if (image.size() == 1024)
        return {};
    std::vector<uint8_t> payload(image.size());
    int32_t length = static_cast<int32_t>(image.size());
    BinFilePacker packer;
    EXPECT_EQ(packer.DecryptBuffer(image.data(), payload.data(), &length), 0);
    payload.resize(static_cast<std::size_t>(length));
    return payload;
}

// The DecryptB output: payload and trailer head, decoded.
std::vector<uint8_t> Decoded(const std::vector<uint8_t>& image) {
    std::vector<uint8_t> decoded(image.size());
    BinFilePacker packer;
    packer.DecryptImage(image.data(), decoded.data(), static_cast<uint32_t>(image.size()));
    // The last 272 bytes are the 256-byte table and the 16 bytes behind it. What stays is the
    // payload and the first 752 bytes of the trailer, so a trailer field at offset n stands at
    // payload length + n in the result.
    decoded.resize(image.size() - 272);
    return decoded;
}

// Four lower-case digits with leading zeros, as the tool prints CRCs: 0x2a gives 0x002a. With the
// prefix and the closing zero that is 7 characters, which fit the 8 here.
std::string Hex4(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", value);
    return text;
}

// The summary repack and pack print: the length and both CRCs as info
// shows them.
std::string Summary(const std::vector<uint8_t>& image) {
    // The decoded bytes are not used. DecryptImage is run because it leaves both CRCs in the
    // packer, where GetCrc(1) then gives the one before the block and GetCrc(0) the one through
    // it, so the order of the calls matters.
    std::vector<uint8_t> decoded(image.size());
    BinFilePacker packer;
    packer.DecryptImage(image.data(), decoded.data(), static_cast<uint32_t>(image.size()));
    return "  totalLength       " + std::to_string(image.size()) + " bytes\n" +
           "  crcBeforeBlock    " + Hex4(packer.GetCrc(1)) + "\n" + "  crcThroughBlock   " +
           Hex4(packer.GetCrc(0)) + "\n";
}

// A recipe made from a seed, so that equal arguments give an equal image. With patch set, the
// patch bit goes on and the region's sixteen patch bytes become 0xB0 to 0xBF, a run that is easy
// to tell apart in a failure. address counts only when patch is true.
ImageRecipe Recipe(std::size_t payloadLength, uint32_t seed, bool patch, uint16_t address) {
    ImageRecipe recipe = SampleRecipe(payloadLength, seed, false);
    if (patch) {
        recipe.flags = 0x04;
        recipe.patchAddress = address;
        for (int i = 0; i < 16; ++i)
            recipe.patchBytes[i] = static_cast<uint8_t>(0xB0 + i);
    }
    return recipe;
}

// A table in which every value below 0x80 has two encoded forms.
std::array<uint8_t, 256> TwoToOneTable() {
    std::array<uint8_t, 256> table;
    // Encoded 0x82 and 0x83 both decode to 0x41. The highest result is 0xFF >> 1 = 0x7F, so values
    // from 0x80 up have no encoded form, and the lowest form of a value v is 2 * v, which is even.
    for (int e = 0; e < 256; ++e)
        table[e] = static_cast<uint8_t>(e >> 1);
    return table;
}

// Holds one image at a time in a temporary directory: Unpack writes in.pkg and runs the tool into
// unpacked/, a test may then change payload.bin or image.json there, and Repack builds an image
// from the two. GoogleTest makes a new fixture object for each test, so no files pass from one
// test to the next.
class FwunpackRepack : public ::testing::Test {
protected:
    std::u16string Unpacked() const { return dir_.File(u"unpacked"); }
    std::u16string PayloadFile() const { return Unpacked() + u"/payload.bin"; }
    std::u16string ManifestFile() const { return Unpacked() + u"/image.json"; }

    // Replaces in.pkg but leaves the unpacked directory as it is. A test that unpacks a second
    // time must empty that directory or pass --force in extra, since the tool refuses a directory
    // with files in it.
    ToolRun Unpack(const std::vector<uint8_t>& image, const std::vector<std::string>& extra = {}) {
        WriteFile(dir_.File(u"in.pkg"), image);
        std::vector<std::string> args = {"unpack", Utf8(dir_.File(u"in.pkg")), "-o", Utf8(Unpacked())};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunFwunpack(args);
    }
    // Repack refuses an output that exists, so a caller that loops removes the file first or gives
    // a new name.
    ToolRun Repack(const std::u16string& output) {
        return RunFwunpack({"repack", Utf8(Unpacked()), "-o", Utf8(output)});
    }
    // Replaces the first place where from stands, by exact text, so from has to match the
    // manifest's spacing and commas. The ASSERT needs a function that returns void, and when it
    // fails it leaves only this helper: the calling test goes on with the manifest unedited.
    void EditManifest(const std::string& from, const std::string& to) {
        std::string text = Text(ReadFile(ManifestFile()).value());
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
        WriteFile(ManifestFile(), Bytes(text));
    }

    TempDir dir_;
};

// Region inside, across the payload's end and outside; plain marks; the
// empty and the largest payload. Each comes back byte for byte; a region
// not wholly inside is warned of by unpack and repack alike.
TEST_F(FwunpackRepack, UnpackThenRepackGivesTheImageBack) {
    // Marks 258 and 3 both store the image plain. The second recipe adds a table that is not a
    // permutation, which must bring no warning here because a plain image does not use its table.
    ImageRecipe plain = Recipe(3000, 3, true, 0x0100);
    plain.cipherMark = 258;
    ImageRecipe plainOtherTable = plain;
    plainOtherTable.cipherMark = 3;
    plainOtherTable.table = TwoToOneTable();
    // The addresses sit on both sides of the limits. For 3000 bytes, 2984 is the last address with
    // the whole region inside, as 2984 + 16 = 3000; 2990 (0x0bae) leaves 10 bytes inside. With
    // 65535 bytes, a region at 65530 has 5 bytes inside, and with an empty payload even address 0
    // has none.
    const struct {
        const char* name;
        ImageRecipe recipe;
        std::string warning;  // what unpack and repack say of the region; empty: nothing
    } cases[] = {
        {"region inside", Recipe(3000, 1, true, 0x0363), ""},
        {"region across the end", Recipe(3000, 2, true, 2990),
         "the 16-byte patch region at 0x0bae runs past the end of the payload of 3000 bytes, so "
         "the decode restores only 10 bytes of it"},
        {"region outside", Recipe(3000, 4, true, 0x8000),
         "the 16-byte patch region at 0x8000 lies past the end of the payload of 3000 bytes, so "
         "the decode restores none of it"},
        {"no patch", Recipe(3000, 5, false, 0), ""},
        {"plain", plain, ""},
        {"plain, table not a permutation", plainOtherTable, ""},
        {"empty payload", Recipe(0, 6, true, 0), "the payload of 0 bytes"},
        {"largest payload", Recipe(65535, 7, true, 65530), "restores only 5 bytes of it"},
        {"region at the last place inside", Recipe(3000, 8, true, 2984), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> image = PackImage(c.recipe);
        // The directory still holds the files of the case before, and Unpack is called here
        // without --force, so it would be refused.
        std::filesystem::remove_all(FromUtf16(Unpacked()));
        const ToolRun unpack = Unpack(image);
        ASSERT_EQ(unpack.status, 0) << unpack.err;
        if (c.warning.empty())
            EXPECT_EQ(unpack.err, "");
        else
            EXPECT_TRUE(Contains(unpack.err, "unpack: warning: " + Utf8(dir_.File(u"in.pkg")) + ": ") &&
                        Contains(unpack.err, c.warning))
                << unpack.err;
        // The payload file must be what the library decodes from the same image, with as much of
        // the region restored as lies inside the payload.
        EXPECT_EQ(ReadFile(PayloadFile()), Mode1(image));
        EXPECT_TRUE(Contains(unpack.out, "wrote " + std::to_string(image.size() - 1024) +
                                             " bytes to " + Utf8(PayloadFile())))
            << unpack.out;
        EXPECT_TRUE(Contains(unpack.out, "wrote " + Utf8(ManifestFile()))) << unpack.out;

        const std::u16string output = dir_.File(u"out.pkg");
        // Repack would refuse the file that the case before left here.
        std::filesystem::remove(FromUtf16(output));
        const ToolRun repack = Repack(output);
        ASSERT_EQ(repack.status, 0) << repack.err;
        if (c.warning.empty())
            EXPECT_EQ(repack.err, "");
        else
            EXPECT_TRUE(Contains(repack.err, "repack: warning: " + Utf8(ManifestFile()) + ": ") &&
                        Contains(repack.err, c.warning) && Contains(repack.err, "patchAddress is kept"))
                << repack.err;
        // Compared inside EXPECT_TRUE, so that a mismatch does not print two images of up to
        // 66,559 bytes.
        EXPECT_TRUE(ReadFile(output) == image);
        // The whole of standard output is compared, so an extra line would fail the test as well
        // as a wrong number.
        EXPECT_EQ(repack.out, "wrote " + std::to_string(image.size()) + " bytes to " + Utf8(output) +
                                  "\n" + Summary(image));
    }
}

TEST_F(FwunpackRepack, TheSampleRoundTripsByteForByte) {
    const std::vector<uint8_t> sample =
        ReadFile(FromUtf8(TestProgramDirectory() + "/sample.pkg")).value();
    const ToolRun unpack = Unpack(sample);
    ASSERT_EQ(unpack.status, 0);
    const std::string summary = "wrote 3620 bytes to " + Utf8(PayloadFile()) + " (patch region restored)\n" +
                                "wrote " + Utf8(ManifestFile()) +
                                " (cipherMark 259, flags 0x04, patchAddress 0x0363, table a permutation)\n";
    EXPECT_EQ(unpack.out, summary);
    // A directory named with its separator names its files with one.
    EXPECT_EQ(RunFwunpack({"unpack", Utf8(dir_.File(u"in.pkg")), "-o", Utf8(Unpacked()) + "/", "--force"}).out,
              summary);
    // The image stores other text in this place and keeps these 16 bytes in its trailer, so
    // finding them shows that unpack restored the region. The repack below must still bring back
    // the text stored at first.
    EXPECT_TRUE(Contains(Text(ReadFile(PayloadFile()).value()), "[patch restored]"));
    ASSERT_EQ(Repack(dir_.File(u"sample.pkg")).status, 0);
    EXPECT_TRUE(ReadFile(dir_.File(u"sample.pkg")) == sample);
}

// Edits of the payload that grow it, shrink it and change the patch region,
// and of a manifest field: mode 1 gives the edit, the trailer the field.
TEST_F(FwunpackRepack, EditsComeOutOfTheRepackedImage) {
    // The region covers offsets 1990 to 2005 of a payload of 2000 bytes, so 10 of its bytes are
    // inside at the start. The edits below move the payload's end across it in both directions.
    const ImageRecipe recipe = Recipe(2000, 8, true, 1990);
    const std::vector<uint8_t> image = PackImage(recipe);
    ASSERT_EQ(Unpack(image).status, 0);
    const std::vector<uint8_t> unpacked = ReadFile(PayloadFile()).value();
    // changedAt picks one byte to flip after the resize. 1995 lies in the region, 2005 is the
    // region's last byte once the payload has grown, and 65534 is the last byte of the largest
    // payload. The empty payload has no byte to flip, so its 0 is skipped by the length check.
    const struct {
        const char* name;
        std::size_t length;
        std::size_t changedAt;
    } edits[] = {
        {"same length, a byte of the region", 2000, 1995},
        {"grown, the region comes inside", 2100, 2005},
        {"shrunk, the region outside", 1500, 3},
        {"shrunk to nothing", 0, 0},
        {"largest", 65535, 65534},
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.name);
        std::vector<uint8_t> edited = unpacked;
        // Used only when the payload grows: offsets from the old end up to the new length are
        // filled from here. The resize after the loop then does the shrinking and changes nothing
        // for a grown payload.
        const std::vector<uint8_t> more = RandomBytes(e.length, 3);
        for (std::size_t i = edited.size(); i < e.length; ++i)
            edited.push_back(more[i]);
        edited.resize(e.length);
        if (e.changedAt < e.length)
            edited[e.changedAt] ^= 0xFF;
        WriteFile(PayloadFile(), edited);
        const std::u16string output = dir_.File(u"edited.pkg");
        std::filesystem::remove(FromUtf16(output));
        const ToolRun run = Repack(output);
        // Repack succeeds even where the edit leaves the region partly or wholly outside the
        // payload; that brings a warning on standard error and no failure.
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<uint8_t> repacked = ReadFile(output).value();
        ASSERT_EQ(repacked.size(), e.length + 1024);
        // Flipped bytes inside the region count too: repack has to put the edited bytes into the
        // patch bytes, or the decode would bring the old ones back over the edit.
        EXPECT_EQ(Mode1(repacked), edited);
        const std::vector<uint8_t> head = Decoded(repacked);
        // The flags and the patch address come from the manifest unchanged, whatever the new
        // length. Their places move with the payload's end: the flags are at trailer offset 9, the
        // address at 46 and 47 with the low byte first.
        EXPECT_EQ(head[e.length + 9], 0x04);
        EXPECT_EQ(head[e.length + 46] | head[e.length + 47] << 8, 1990);
    }

    WriteFile(PayloadFile(), unpacked);
    EditManifest("\"flags\": 4,", "\"flags\": 16,");  // the patch bit cleared
    // 4660 is 0x1234, a mark under which the table is still applied. It is looked for below as
    // 0x34 and then 0x12, in the image itself, because the mark lies in the last 16 bytes, which
    // Decoded cuts off.
    EditManifest("\"cipherMark\": 259,", "\"cipherMark\": 4660,");
    ASSERT_EQ(Repack(dir_.File(u"fields.pkg")).status, 0);
    const std::vector<uint8_t> repacked = ReadFile(dir_.File(u"fields.pkg")).value();
    EXPECT_EQ(Decoded(repacked)[2000 + 9], 0x10);
    EXPECT_EQ(repacked[2000 + 1011], 0x34);
    EXPECT_EQ(repacked[2000 + 1012], 0x12);
    // Without the patch bit nothing is restored: the payload is the one
    // given, bytes of the old region included.
    EXPECT_EQ(Mode1(repacked), unpacked);
    // Only the edited bytes differ from the original image's decode.
    std::vector<uint8_t> want = Decoded(image);
    // Two changes are expected against the first image: the flags byte, and the 10 payload bytes
    // from 1990 on, which now hold what payload.bin holds. Comparing the whole decode shows that
    // the other trailer fields in it, the patch bytes included, stay as they were.
    want[2000 + 9] = 0x10;
    std::copy(unpacked.begin() + 1990, unpacked.end(), want.begin() + 1990);
    EXPECT_EQ(Decoded(repacked), want);
}

// Stored bytes of another form than the lowest: the decode is the same and
// both commands say that the bytes differ.
TEST_F(FwunpackRepack, TableThatIsNotAPermutationGivesTheSameDecode) {
    ImageRecipe recipe = Recipe(1200, 9, true, 100);
    recipe.table = TwoToOneTable();
    // The table reaches no value above 0x7F. The payload and the patch bytes are cut to that
    // range, as otherwise some of them would have no encoded form and the image could not be
    // built.
    for (auto& b : recipe.payload)
        b &= 0x7F;
    for (auto& b : recipe.patchBytes)
        b &= 0x7F;
    std::vector<uint8_t> image = PackImage(recipe);
    // The range ends where the table begins, at trailer offset 752. Setting bits in the table or
    // in the 16 bytes behind it would change the decode and not only the stored form.
    for (std::size_t i = 0; i < 1200 + 752; ++i)
        image[i] |= 1;  // the odd twin of each byte decodes alike
    const ToolRun unpack = Unpack(image);
    ASSERT_EQ(unpack.status, 0) << unpack.err;
    EXPECT_TRUE(Contains(unpack.err, "warning: " + Utf8(dir_.File(u"in.pkg")) +
                                         ": the table is not a permutation"))
        << unpack.err;
    // Being told of the table is not enough: unpack has to say as well that a repacked image will
    // not match this one byte for byte.
    EXPECT_TRUE(Contains(unpack.err, "differ from this one in its bytes, but decode the same"));

    const ToolRun repack = Repack(dir_.File(u"out.pkg"));
    ASSERT_EQ(repack.status, 0) << repack.err;
    EXPECT_TRUE(Contains(repack.err, "the table is not a permutation")) << repack.err;
    const std::vector<uint8_t> repacked = ReadFile(dir_.File(u"out.pkg")).value();
    // The image given had odd forms, while repack picks the lowest form, which is even under this
    // table. So the bytes differ, the decode is equal, and the result is the image that the tests'
    // packer made before the bits were set.
    EXPECT_FALSE(repacked == image);
    EXPECT_EQ(Decoded(repacked), Decoded(image));
    EXPECT_TRUE(repacked == PackImage(recipe));
}

// The code the system gives for a directory whose parent does not exist.
#ifdef _WIN32
constexpr uint32_t kPathNotFound = 3;  // ERROR_PATH_NOT_FOUND
#else
constexpr uint32_t kPathNotFound = ENOENT;
#endif

TEST_F(FwunpackRepack, UnpackRefusesAndLeavesTheDirectoryAsItWas) {
    // A directory that is not empty, without --force.
    const std::u16string taken = dir_.File(u"taken");
    std::filesystem::create_directory(FromUtf16(taken));
    WriteFile(taken + u"/notes.txt", Bytes("mine"));
    WriteFile(dir_.File(u"in.pkg"), PackImage(Recipe(500, 1, false, 0)));
    // No --force here, so the one file in the directory is enough for a refusal. The listing
    // afterwards shows that neither of the two output files was added.
    ToolRun run = RunFwunpack({"unpack", Utf8(dir_.File(u"in.pkg")), "-o", Utf8(taken)});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(run.err, Utf8(taken) + ": the directory is not empty")) << run.err;
    EXPECT_EQ(Entries(taken), std::vector<std::u16string>{u"notes.txt"});

    // With --force the two files join what is there, and a second time
    // replace the two from before (each kept in memory to give back on
    // failure, without room for more than the file holds).
    for (int time = 0; time < 2; ++time) {
        run = RunFwunpack({"unpack", Utf8(dir_.File(u"in.pkg")), "-o", Utf8(taken), "--force"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(Entries(taken),
                  (std::vector<std::u16string>{u"image.json", u"notes.txt", u"payload.bin"}));
    }

    // Not an image, a file in DIR's place, a missing parent: no output.
    WriteFile(dir_.File(u"small.bin"), Bytes("small"));
    WriteFile(dir_.File(u"a file"), Bytes("file"));
    const struct {
        std::u16string input, directory;
        std::string message;
    } cases[] = {
        {dir_.File(u"small.bin"), dir_.File(u"d1"), "small.bin: not a packed image: 5 bytes"},
        {dir_.File(u"missing.pkg"), dir_.File(u"d2"), "missing.pkg: cannot open"},
        {dir_.File(u"in.pkg"), dir_.File(u"a file"), "a file: not a directory"},
        // With the system's reason, as every failure gives it.
        {dir_.File(u"in.pkg"), dir_.File(u"no parent/d3"),
         "d3: cannot create the directory: " + platform::ErrorText(kPathNotFound)},
    };
    // Run with --force, so that none of the refusals can come from the check for an empty
    // directory. The input's faults and the directory's are then told apart by the message, which
    // names the path at fault.
    for (const auto& c : cases) {
        run = RunFwunpack({"unpack", Utf8(c.input), "-o", Utf8(c.directory), "--force"});
        EXPECT_EQ(run.status, 1) << c.message;
        EXPECT_TRUE(Contains(run.err, c.message)) << run.err;
    }
    // A refused run leaves no directory behind, neither the one named nor, in the last case, its
    // missing parent.
    EXPECT_FALSE(Exists(dir_.File(u"d1")));
    EXPECT_FALSE(Exists(dir_.File(u"d2")));
    EXPECT_EQ(ReadFile(dir_.File(u"a file")), Bytes("file"));
    EXPECT_FALSE(Exists(dir_.File(u"no parent")));
}

// Something in the place of either file that cannot be replaced: refused
// before anything is written.
TEST_F(FwunpackRepack, UnpackRefusesBeforeWritingEitherFile) {
    const std::u16string directory = Unpacked();
    for (const char16_t* blocked : {u"image.json", u"payload.bin"}) {
        SCOPED_TRACE(Utf8(blocked));
        std::filesystem::remove_all(FromUtf16(directory));
        // A directory with something in it stands where the file should go. --force permits
        // replacing files, and this must not stretch to a directory.
        std::filesystem::create_directories(FromUtf16(directory + u"/" + blocked + u"/inside"));
        // The name is made a u16string before the comparison; comparing two char16_t pointers
        // would compare addresses and not text.
        const std::u16string other = directory + (blocked == std::u16string(u"image.json")
                                                      ? u"/payload.bin"
                                                      : u"/image.json");
        WriteFile(other, Bytes("old"));
        const ToolRun run = Unpack(PackImage(Recipe(700, 2, true, 10)), {"--force"});
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(Contains(run.err, Utf8(blocked) + ": not a regular file")) << run.err;
        // The other file would have been writable. That it still holds its old bytes shows that
        // both places were checked before the first write, and the count of two entries shows that
        // no staging file was left.
        EXPECT_EQ(ReadFile(other), Bytes("old"));
        EXPECT_EQ(Entries(directory).size(), 2u);
    }
}

// A symbolic link in either file's place is written through with --force:
// the file it names takes the new bytes and the link stays a link. One that
// names nothing or a FIFO is refused before anything is written, and what
// it names is untouched.
TEST_F(FwunpackRepack, UnpackWritesThroughASymbolicLinkInEitherPlace) {
    const std::u16string directory = Unpacked();
    const std::vector<uint8_t> image = PackImage(Recipe(700, 2, true, 10));
    ASSERT_EQ(Unpack(image).status, 0);
    // The expected contents, taken from an ordinary unpack of the same image. The loop below
    // deletes that directory, so they have to be read before it.
    const std::map<std::u16string, std::optional<std::vector<uint8_t>>> unpacked = {
        {u"image.json", ReadFile(ManifestFile())}, {u"payload.bin", ReadFile(PayloadFile())}};
    for (const char16_t* linked : {u"image.json", u"payload.bin"}) {
        // The targets are relative to the directory that holds the link, so they name files beside
        // unpacked/ and not in it. They stand for a regular file, a name with nothing behind it
        // and a FIFO.
        for (const std::string target : {"../target.txt", "../nowhere.txt", "../fifo"}) {
            SCOPED_TRACE(Utf8(linked) + " -> " + target);
            RemoveTree(FromUtf16(directory));
            std::filesystem::create_directory(FromUtf16(directory));
            RemoveTree(FromUtf16(dir_.File(u"fifo")));
            // Written again for every pass, because the pass that goes through the link replaces
            // these bytes, and the later passes check that they are untouched.
            WriteFile(dir_.File(u"target.txt"), Bytes("target"));
            if (!MakeSymlink(target, directory + u"/" + linked) || !MakeFifo(dir_.File(u"fifo")))
                GTEST_SKIP() << "no symbolic links or FIFOs on this build";
            const ToolRun run = Unpack(image, {"--force"});
            // Checked for success and refusal alike: in neither case may unpack put a regular file
            // in the link's place.
            EXPECT_EQ(LinkText(directory + u"/" + linked), target);
            if (target == "../target.txt") {
                EXPECT_EQ(run.status, 0) << run.err;
                EXPECT_EQ(ReadFile(dir_.File(u"target.txt")), unpacked.at(linked));
                EXPECT_EQ(Entries(directory), (std::vector<std::u16string>{u"image.json", u"payload.bin"}));
                // The checks below are for the two targets that are refused.
                continue;
            }
            EXPECT_EQ(run.status, 1);
            // The reason depends on what the link leads to: a FIFO is reported as what it is,
            // while a link to nothing can only be reported as a link.
            EXPECT_TRUE(Contains(run.err, Utf8(linked) + ": " +
                                              (target == "../fifo" ? "not a regular file" : "a symbolic link")))
                << run.err;
            // Nothing beside the link (which Wine does not list when dangling).
            const std::u16string other = std::u16string(linked) == u"image.json" ? u"payload.bin" : u"image.json";
            EXPECT_FALSE(Exists(directory + u"/" + other));
            EXPECT_EQ(ReadFile(dir_.File(u"target.txt")), Bytes("target"));
        }
    }
}

#ifndef _WIN32
// fwunpack with a file-size limit of limit bytes, SIGXFSZ ignored, so that
// writes past the limit fail with EFBIG; the exit status.
int RunFwunpackWithFileSizeLimit(const std::vector<std::string>& args, rlim_t limit) {
    const std::string tool = TestProgramDirectory() + "/fwunpack";
    const pid_t child = fork();
    if (child == 0) {
        const rlimit fileSize{limit, limit};
        setrlimit(RLIMIT_FSIZE, &fileSize);
        // An ignored signal stays ignored across execv, so the setting holds in the tool. With the
        // default action the signal would kill the tool at the first write past the limit, and its
        // undo would not run.
        signal(SIGXFSZ, SIG_IGN);
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, 1);
        dup2(devNull, 2);
        // execv takes pointers to non-const characters but does not write through them. The
        // strings belong to tool and args, which outlive the call, and the list has to end with a
        // null pointer.
        std::vector<char*> argv = {const_cast<char*>(tool.c_str())};
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(tool.c_str(), argv.data());
        // Reached only if execv fails. _exit skips the exit handlers and the stdio buffers copied
        // from the test program, which exit would run and flush a second time. 127 is the shell's
        // status for a command that could not be run, so it is not mistaken for one of the tool's
        // own.
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal has no exit status. -1 lies outside the range 0 to 255, so it
    // matches none of the expected values.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The manifest's write fails after the payload's succeeded (the manifest is
// larger than the limit, the payload is not): the payload that stood there
// comes back, a directory that unpack made goes again, no staging file stays.
// The undo is the same code on Windows, where no limit can be set this way.
TEST_F(FwunpackRepack, AFailedSecondWriteTakesTheFirstBack) {
    WriteFile(dir_.File(u"in.pkg"), PackImage(Recipe(100, 3, true, 10)));
    const std::vector<std::string> args = {"unpack", Utf8(dir_.File(u"in.pkg")), "-o",
                                           Utf8(Unpacked()), "--force"};
    // The payload of 100 bytes fits the limit of 1024. The manifest does not, as its table alone
    // takes 512 digits. The image of 1124 bytes was written by this process, which has no limit.
    EXPECT_EQ(RunFwunpackWithFileSizeLimit(args, 1024), 1);
    EXPECT_FALSE(Exists(Unpacked()));

    // The same failure with a directory and a payload from before. Here the undo has to give the
    // old payload back and keep the directory, since unpack did not make it.
    std::filesystem::create_directory(FromUtf16(Unpacked()));
    WriteFile(PayloadFile(), Bytes("old payload"));
    EXPECT_EQ(RunFwunpackWithFileSizeLimit(args, 1024), 1);
    EXPECT_EQ(ReadFile(PayloadFile()), Bytes("old payload"));
    EXPECT_EQ(Entries(Unpacked()), std::vector<std::u16string>{u"payload.bin"});

    EXPECT_EQ(RunFwunpackWithFileSizeLimit(args, 1 << 20), 0);  // the limit is all that failed
}
#endif

TEST_F(FwunpackRepack, RepackRefusalsNameTheFileAndWriteNothing) {
    const ImageRecipe recipe = Recipe(800, 4, true, 20);
    ASSERT_EQ(Unpack(PackImage(recipe)).status, 0);
    const std::vector<uint8_t> payload = ReadFile(PayloadFile()).value();
    const std::vector<uint8_t> manifest = ReadFile(ManifestFile()).value();
    // The 10 characters are the field's name in quotes, the colon, the space and the opening
    // quote; 512 hex digits are the table's 256 bytes. The closing quote is left out, so a
    // replacement leaves it in place.
    const std::string table = Text(manifest).substr(Text(manifest).find("\"table\": \""), 10 + 512);
    std::string twoToOne = "\"table\": \"";
    // Two lower-case digits for each byte, the high half first, so 0x41 becomes 41. The result has
    // the length of the text it replaces.
    for (uint8_t v : TwoToOneTable())
        twoToOne += "0123456789abcdef"[v >> 4], twoToOne += "0123456789abcdef"[v & 15];
    // blamed is the file that the message must name, which is the manifest when the table is at
    // fault even though a payload byte brought it to light. Without its opening brace the manifest
    // starts with a bare field name, which parses as a complete JSON value, so the error is about
    // the text after it. Cutting two digits off the table leaves 255 bytes.
    const struct {
        const char* name;
        std::vector<uint8_t> payload;
        std::string from, to;  // the manifest edit
        std::u16string blamed;
        std::string message;
    } cases[] = {
        {"payload too long", std::vector<uint8_t>(65536), "", "", u"payload.bin",
         "payload longer than 65,535 bytes"},
        {"not JSON", payload, "{", "", u"image.json",
         "not valid JSON: line 2, column 11: unexpected text after the JSON value"},
        {"missing field", payload, "\"flags\": 4,", "", u"image.json",
         "the manifest misses the field \"flags\""},
        {"short table", payload, table, table.substr(0, table.size() - 2), u"image.json",
         "field \"table\" holds 255 bytes, not 256"},
        // Blamed on the table, with the values it lacks.
        {"no encoded form", std::vector<uint8_t>(800, 0xC1), table, twoToOne, u"image.json",
         "field \"table\" is not a permutation: it lacks 128 decoded values (0x80, 0x81, 0x82, 0x83, "
         "0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x8b, 0x8c, 0x8d, 0x8e, 0x8f, ...), so byte 0xc1 at "
         "payload offset 0 has no encoded form"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(PayloadFile(), c.payload);
        // Both files are written anew for every case, so an edit made for one case does not reach
        // the next.
        WriteFile(ManifestFile(), manifest);
        // Only the first case has both texts empty and keeps its manifest. The edit that removes
        // the brace has an empty to, so to alone cannot decide this.
        if (!c.from.empty() || !c.to.empty())
            EditManifest(c.from, c.to);
        const ToolRun run = Repack(dir_.File(u"out.pkg"));
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(Contains(run.err, Utf8(Unpacked() + u"/" + c.blamed) + ": " + c.message))
            << run.err;
        EXPECT_FALSE(Exists(dir_.File(u"out.pkg")));
    }
    // A byte of the patch region is named where it was written: in the
    // payload as a payload byte, though the image holds it as a patch byte
    // in the trailer, and in the stored region as such; the table that
    // lacks it takes the blame.
    const std::string stored =
        Text(manifest).substr(Text(manifest).find("\"storedRegion\": \""), 17 + 32);
    // The region starts at payload offset 20 and covers 20 to 35. Offset 25 is thus inside it, and
    // its byte goes into the image as a patch byte. Offset 4 of the stored region is payload
    // offset 20 + 4 = 24, which is why the second message gives both.
    const struct {
        uint32_t payloadFault;  // 0: none
        const char* storedRegion;
        std::u16string blamed;
        std::string message;
    } regionCases[] = {
        {25, "10101010101010101010101010101010", u"image.json",
         "so byte 0xc1 at payload offset 25 has no encoded form"},
        {0, "10101010c2", u"image.json",
         "so byte 0xc2 at stored region offset 4 (payload offset 24) has no encoded form"},
    };
    for (const auto& c : regionCases) {
        SCOPED_TRACE(c.message);
        // 0x10 has an encoded form under this table, namely 0x20, so the byte planted by the case
        // is the one that fails.
        std::vector<uint8_t> clean(800, 0x10);
        if (c.payloadFault != 0)
            clean[c.payloadFault] = 0xC1;
        WriteFile(PayloadFile(), clean);
        WriteFile(ManifestFile(), manifest);
        EditManifest(table, twoToOne);
        EditManifest(stored, std::string("\"storedRegion\": \"") + c.storedRegion);
        const ToolRun run = Repack(dir_.File(u"out.pkg"));
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(Contains(run.err, Utf8(Unpacked() + u"/" + c.blamed) +
                                          ": field \"table\" is not a permutation: it lacks 128") &&
                    Contains(run.err, c.message))
            << run.err;
        EXPECT_FALSE(Exists(dir_.File(u"out.pkg")));
    }

    // A manifest is read whole up to 1 MiB, however many reads that takes;
    // a longer one is refused, whatever it holds.
    WriteFile(PayloadFile(), payload);
    // One length well below the limit, the limit itself at 1,048,576 bytes, one byte more, and
    // twice the limit. The middle two pin down that the limit is still accepted.
    for (const std::size_t length : {std::size_t{300000}, std::size_t{1} << 20, (std::size_t{1} << 20) + 1,
                                     std::size_t{2} << 20}) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> padded = manifest;
        // Spaces after a JSON value are allowed, so the padded manifest means the same as before
        // and its length alone decides the outcome.
        padded.resize(length, ' ');
        WriteFile(ManifestFile(), padded);
        const ToolRun run = Repack(dir_.File(u"out.pkg"));
        if (length <= std::size_t{1} << 20) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_TRUE(ReadFile(dir_.File(u"out.pkg")) == PackImage(recipe));
            // Takes the output away again: the next pass would otherwise be refused because the
            // file exists, or fail the check that nothing was written.
            std::filesystem::remove(FromUtf16(dir_.File(u"out.pkg")));
        } else {
            EXPECT_EQ(run.status, 1);
            EXPECT_TRUE(Contains(run.err, "image.json: longer than 1 MiB: not a manifest")) << run.err;
            EXPECT_FALSE(Exists(dir_.File(u"out.pkg")));
        }
    }

    // Puts the manifest back after the padding, so that the refusals below come from the output
    // path and not from the input.
    WriteFile(PayloadFile(), payload);
    WriteFile(ManifestFile(), manifest);
    ToolRun run = Repack(dir_.File(u"no such dir/out.pkg"));
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(run.err, "out.pkg: cannot write")) << run.err;
    WriteFile(dir_.File(u"taken.pkg"), Bytes("keep"));
    // The command line has no --force, so a file already in the output's place must be kept. Its
    // content is checked as well as the status.
    run = Repack(dir_.File(u"taken.pkg"));
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(run.err, "taken.pkg: already exists")) << run.err;
    EXPECT_EQ(ReadFile(dir_.File(u"taken.pkg")), Bytes("keep"));
    run = RunFwunpack({"repack", Utf8(dir_.File(u"missing")), "-o", Utf8(dir_.File(u"out.pkg"))});
    EXPECT_EQ(run.status, 1);
    // Both files are missing with the directory; the payload is the one reported.
    EXPECT_TRUE(Contains(run.err, "payload.bin: cannot open")) << run.err;
    EXPECT_FALSE(Exists(dir_.File(u"out.pkg")));
}

// A region the decode could not restore whole is refused, with the reason
// and the addresses that would do; nothing is written.
TEST_F(FwunpackRepack, PackRefusesAPatchRegionNotInsideThePayload) {
    WriteFile(dir_.File(u"payload.bin"), RandomBytes(3000, 12));
    WriteFile(dir_.File(u"tiny.bin"), RandomBytes(15, 12));
    // A region of 16 bytes fits a payload of 3000 up to address 2984. At 2985, 15 bytes are
    // inside, and at 3000 none is. The payload of 15 bytes is one too short for a region at any
    // address, so its message gives no range.
    const struct {
        const char16_t* payload;
        const char* address;
        std::string reason;
    } cases[] = {
        {u"payload.bin", "65535", "the 16-byte patch region at 0xffff lies past the end of the payload "
                                  "of 3000 bytes, so the decode restores none of it; --patch takes 0 to "
                                  "2984 (0x0ba8) here"},
        {u"payload.bin", "3000", "at 0x0bb8 lies past the end"},
        {u"payload.bin", "2985", "at 0x0ba9 runs past the end of the payload of 3000 bytes, so the decode "
                                 "restores only 15 bytes of it"},
        {u"tiny.bin", "0", "restores only 15 bytes of it; a payload this short holds no patch region"},
    };
    for (const auto& c : cases) {
        const std::u16string output = dir_.File(u"packed.pkg");
        const ToolRun run = RunFwunpack(
            {"pack", Utf8(dir_.File(c.payload)), "-o", Utf8(output), "--seed", "1", "--patch", c.address});
        // Unpack and repack only warn of such a region, since they keep an image that exists. Pack
        // is making a new one and refuses, with status 1 and not the 2 of a usage error, because
        // whether an address fits depends on the payload.
        EXPECT_EQ(run.status, 1) << c.address;
        EXPECT_TRUE(Contains(run.err, "fwunpack: pack: " + Utf8(dir_.File(c.payload)) + ": ") &&
                    Contains(run.err, c.reason))
            << run.err;
        EXPECT_FALSE(Exists(output));
    }
}

TEST_F(FwunpackRepack, PackMakesImagesThatDecodeToThePayload) {
    const std::vector<uint8_t> payload = RandomBytes(3000, 12);
    WriteFile(dir_.File(u"payload.bin"), payload);
    // A table file is the 256 raw bytes in order of the encoded value, without a header or text
    // form.
    const std::array<uint8_t, 256> given = PermutationTable(5);
    WriteFile(dir_.File(u"table.bin"), std::vector<uint8_t>(given.begin(), given.end()));
    // mark is 259 where the options give none, and --plain means mark 0. The mark decides whether
    // the table is applied: 0 and 258 store the image plain, and the output must say so, while 259
    // and 0x1234 apply it. --patch is given once in hex and once in decimal.
    const struct {
        std::vector<std::string> options;
        std::array<uint8_t, 256> table;
        uint16_t mark;
        bool patch;
        uint16_t address;
        std::string tableText;
    } cases[] = {
        {{"--seed", "7"}, RandomPermutation(7), 259, false, 0, "random permutation from seed 7"},
        {{"--identity-table", "--plain", "--patch", "0x10"}, TableFor(PackOptions{TableKind::Identity}),
         0, true, 0x10, "identity; stored but not applied (cipher mark 0 stores the image plain)"},
        {{"--seed", "9", "--mark", "258"}, RandomPermutation(9), 258, false, 0,
         "random permutation from seed 9; stored but not applied (cipher mark 258 stores the image plain)"},
        // The last place a region fits.
        {{"--table-file", Utf8(dir_.File(u"table.bin")), "--mark", "0x1234", "--patch", "2984"},
         given, 0x1234, true, 2984, "given, a permutation"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tableText);
        const std::u16string output = dir_.File(u"packed.pkg");
        // Pack is run without --force here, so the image of the case before has to go first.
        std::filesystem::remove(FromUtf16(output));
        std::vector<std::string> args = {"pack", Utf8(dir_.File(u"payload.bin")), "-o", Utf8(output)};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolRun run = RunFwunpack(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<uint8_t> image = ReadFile(output).value();
        // 3000 bytes of payload and 1024 of trailer make 4024. The summary is worked out from the
        // image just written, so the printed CRCs are checked against the library's.
        EXPECT_EQ(run.out, "wrote 4024 bytes to " + Utf8(output) + "\n" + Summary(image) +
                               "  table             " + c.tableText + "\n");
        // Holds for the patched cases as well, so the patch bytes that pack stores must be the
        // payload's own bytes at that address.
        EXPECT_EQ(Mode1(image), payload);
        const std::vector<uint8_t> decoded = Decoded(image);
        EXPECT_TRUE(std::equal(payload.begin(), payload.end(), decoded.begin()));
        // The table is read from the image as it stands, at trailer offset 752, since it is stored
        // unencoded. It is there even when the mark leaves it unused.
        EXPECT_TRUE(std::equal(c.table.begin(), c.table.end(), image.begin() + 3000 + 752));
        EXPECT_EQ(image[3000 + 1011] | image[3000 + 1012] << 8, c.mark);
        EXPECT_EQ(decoded[3000 + 9], c.patch ? 0x04 : 0x00);
        if (c.patch) {
            EXPECT_EQ(decoded[3000 + 46] | decoded[3000 + 47] << 8, c.address);
        }
    }
    // The same seed makes the same image on every run and build.
    const ToolRun again = RunFwunpack({"pack", Utf8(dir_.File(u"payload.bin")), "-o",
                                       Utf8(dir_.File(u"again.pkg")), "--seed", "7"});
    ASSERT_EQ(again.status, 0) << again.err;
    // The expected image is built in this process by the library from the same payload and seed,
    // with the other options at their defaults, as in the command above. The two must agree byte
    // for byte.
    ImageParts parts;
    std::vector<uint8_t> expected;
    EncodeError error;
    PackOptions options;
    options.seed = 7;
    ASSERT_TRUE(BuildImageParts(payload, options, &parts, &error));
    ASSERT_TRUE(EncodeImage(parts, &expected, &error));
    EXPECT_TRUE(ReadFile(dir_.File(u"again.pkg")) == expected);
}

TEST_F(FwunpackRepack, PackRefusals) {
    // Four bytes of 0x41. Both odd tables used below have a form for 0x41, so where this payload
    // is refused the fault is not in the payload.
    WriteFile(dir_.File(u"payload.bin"), Bytes("AAAA"));
    WriteFile(dir_.File(u"big.bin"), std::vector<uint8_t>(65536));
    WriteFile(dir_.File(u"short.tbl"), std::vector<uint8_t>(255));
    WriteFile(dir_.File(u"long.tbl"), std::vector<uint8_t>(512));
    const std::array<uint8_t, 256> half = TwoToOneTable();  // nothing encodes 0x80 and up
    WriteFile(dir_.File(u"half.tbl"), std::vector<uint8_t>(half.begin(), half.end()));
    // The table gives 0x41 for every encoded value and so lacks the other 255. The payload
    // encodes, and the first byte that cannot is trailer offset 0, which is image offset 4 behind
    // the four payload bytes.
    std::vector<uint8_t> noZero(256, 0x41);  // the zeros of the trailer have no form
    WriteFile(dir_.File(u"nozero.tbl"), noZero);
    // The literal is split because a hex escape takes in all hex digits that follow it, and the
    // last A would become part of the number.
    WriteFile(dir_.File(u"high.bin"), Bytes("AA\xc8" "A"));
    const std::string payload = Utf8(dir_.File(u"payload.bin"));
    const std::string output = Utf8(dir_.File(u"out.pkg"));
    // Status 1 is for well-formed commands that fail on a file or its content, and 2 for command
    // lines that are wrong in themselves. The table that lacks zero appears twice because its long
    // message is checked at the beginning and at the end.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {{"pack", Utf8(dir_.File(u"big.bin")), "-o", output}, 1,
         "big.bin: payload longer than 65,535 bytes"},
        {{"pack", Utf8(dir_.File(u"missing.bin")), "-o", output}, 1, "missing.bin: cannot open"},
        {{"pack", payload, "-o", output, "--table-file", Utf8(dir_.File(u"short.tbl"))}, 1,
         "short.tbl: table data of 255 bytes; a table is 256 bytes"},
        {{"pack", payload, "-o", output, "--table-file", Utf8(dir_.File(u"long.tbl"))}, 1,
         "long.tbl: table data longer than 256 bytes; a table is 256 bytes"},
        {{"pack", payload, "-o", output, "--table-file", Utf8(dir_.File(u"missing.tbl"))}, 1,
         "missing.tbl: cannot open"},
        {{"pack", Utf8(dir_.File(u"high.bin")), "-o", output, "--table-file",
          Utf8(dir_.File(u"half.tbl"))},
         1, "half.tbl: not a permutation: it lacks 128 decoded values (0x80, 0x81, 0x82, 0x83, 0x84, 0x85, "
            "0x86, 0x87, 0x88, 0x89, 0x8a, 0x8b, 0x8c, 0x8d, 0x8e, 0x8f, ...), so byte 0xc8 at payload "
            "offset 2 has no encoded form"},
        {{"pack", payload, "-o", output, "--table-file", Utf8(dir_.File(u"nozero.tbl"))}, 1,
         "nozero.tbl: not a permutation: it lacks 255 decoded values (0x00, 0x01,"},
        {{"pack", payload, "-o", output, "--table-file", Utf8(dir_.File(u"nozero.tbl"))}, 1,
         "), so byte 0x00 at trailer offset 0 (image offset 4) has no encoded form"},
        {{"pack", payload, "-o", Utf8(dir_.File(u"no such dir/out.pkg"))}, 1, "out.pkg: cannot write"},
        {{"pack", payload, "-o", output, "--seed", "1", "--identity-table"}, 2, "choose one table"},
        {{"pack", payload, "-o", output, "--plain", "--mark", "3"}, 2, "choose one mark"},
        {{"pack", payload, "-o", output, "--mark", "65536"}, 2, "cipher mark 65536 is not from 0"},
        {{"pack", payload, "-o", output, "--patch", "ten"}, 2, "--patch takes a number, not 'ten'"},
        {{"pack", payload}, 2, "no IMAGE given"},
    };
    for (const auto& c : cases) {
        const ToolRun run = RunFwunpack(c.args);
        EXPECT_EQ(run.status, c.status) << c.message;
        EXPECT_TRUE(Contains(run.err, c.message)) << run.err;
        // The cases share one output name, so a file left by one of them would also show in those
        // after it.
        EXPECT_FALSE(Exists(dir_.File(u"out.pkg")));
    }
    // The plain mark needs no form for any byte.
    const ToolRun plain = RunFwunpack({"pack", Utf8(dir_.File(u"high.bin")), "-o", output,
                                       "--table-file", Utf8(dir_.File(u"half.tbl")), "--plain"});
    EXPECT_EQ(plain.status, 0) << plain.err;
    // No warning either: with the plain mark the table is stored but not used, so it does not
    // matter that it is no permutation. This run leaves out.pkg in place, which is why the next
    // one passes --force.
    EXPECT_EQ(plain.err, "");
    // A table that is not a permutation, applied: packed, with a warning.
    const ToolRun warned = RunFwunpack({"pack", payload, "-o", output, "--table-file", Utf8(dir_.File(u"half.tbl")), "--force"});
    EXPECT_EQ(warned.status, 0) << warned.err;
    // The whole of standard error is compared, so the warning must be the only message. Here 0x41
    // has the forms 0x82 and 0x83, and the lower, 0x82, is the one stored.
    EXPECT_EQ(warned.err, "fwunpack: pack: warning: " + Utf8(dir_.File(u"half.tbl")) +
                              ": the table is not a permutation: each value is stored by the lowest encoded "
                              "value that the table maps to it, so the bytes may differ from an image packed "
                              "otherwise, while the decode is the same\n");
}

}  // namespace
}  // namespace rvo::test
