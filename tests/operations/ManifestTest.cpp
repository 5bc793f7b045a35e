// The manifest of an unpacked image, the JSON reader under it, and the
// checks of pack options that every front end shares.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "operations/JsonReader.h"
#include "operations/Manifest.h"
#include "operations/PackRequest.h"
#include "packer/ImageEncoder.h"
#include "tests/support/ImagePacker.h"

namespace rvo::operations {
namespace {

// Parts whose every trailer byte differs from its neighbours, so a byte put
// in the wrong place shows.
ImageParts SomeParts() {
    ImageParts parts;
    // The fill comes before the setters and the region copy below, which overwrite some of these
    // bytes; in the other order the fill would wipe them out.
    const std::vector<uint8_t> head = test::RandomBytes(parts.trailerHead.size(), 21);
    const std::vector<uint8_t> end = test::RandomBytes(parts.trailerEnd.size(), 22);
    std::copy(head.begin(), head.end(), parts.trailerHead.begin());
    std::copy(end.begin(), end.end(), parts.trailerEnd.begin());
    parts.SetFlags(0x04);
    // The values set here appear as literal text in later tests: 0x0363 is 867, the mark 0x0103 is
    // 259 and the stored region prints as 0102030405. Changing one means changing those strings
    // too.
    parts.SetPatchAddress(0x0363);
    // Exactly 16 characters, filling trailer bytes 48 to 63. The first is '[', or 0x5b, which the
    // refusal test looks for when it shortens patchBytes.
    const std::string region = "[patch restored]";
    std::copy(region.begin(), region.end(), parts.trailerHead.begin() + 48);
    parts.SetCipherMark(0x0103);
    parts.storedRegion = {1, 2, 3, 4, 5};
    parts.payload = {9, 9, 9};
    return parts;
}

// Only the first match is replaced. When nothing matches, the ASSERT records a failure and leaves
// this helper alone; the calling test carries on with its text unedited.
void Replace(std::string* text, const std::string& from, const std::string& to) {
    const std::size_t at = text->find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text->replace(at, from.size(), to);
}

// The payload is compared too, although a manifest does not carry it, so callers first bring the
// payloads into line.
bool SameParts(const ImageParts& a, const ImageParts& b) {
    return a.payload == b.payload && a.trailerHead == b.trailerHead &&
           a.trailerEnd == b.trailerEnd && a.storedRegion == b.storedRegion;
}

TEST(Manifest, EveryTrailerByteComesBackAndThePayloadIsLeftAlone) {
    const ImageParts parts = SomeParts();
    ImageParts read;
    // A marker value: parsing has to fill the trailer fields and leave this byte as it was.
    read.payload = {7};
    std::string reason;
    ASSERT_TRUE(ParseManifest(ManifestText(parts), &read, &reason)) << reason;
    EXPECT_EQ(read.trailerHead, parts.trailerHead);
    EXPECT_EQ(read.trailerEnd, parts.trailerEnd);
    EXPECT_EQ(read.storedRegion, parts.storedRegion);
    EXPECT_EQ(read.payload, std::vector<uint8_t>{7});
}

// The text people edit: one field a line, the runs indented under theirs.
TEST(Manifest, TheTextIsOneFieldALine) {
    ImageParts parts;
    parts.SetCipherMark(259);
    parts.storedRegion = {0xAB};
    // Two digits stand for one byte, so these 512 digits are a whole table, and shorter runs are
    // cut from them: 18 digits for 9 bytes, 72 for 36. The run of 688 bytes is longer and is built
    // on its own.
    const std::string zeros(2 * 256, '0');
    // The keys under otherTrailerBytes are decimal offsets into the 1024-byte trailer. The gaps
    // between runs belong to named fields: run 0 covers bytes 0 to 8 and run 10 starts after the
    // one-byte flags at 9. The table fills 752 to 1007, between the runs at 64 and 1008. Together,
    // fields and runs account for each byte once.
    EXPECT_EQ(ManifestText(parts),
              "{\n"
              "  \"format\": \"fwunpack image manifest 1\",\n"
              "  \"cipherMark\": 259,\n"
              "  \"flags\": 0,\n"
              "  \"patchAddress\": 0,\n"
              "  \"patchBytes\": \"" + zeros.substr(0, 32) + "\",\n"
              "  \"storedRegion\": \"ab\",\n"
              "  \"table\": \"" + zeros + "\",\n"
              "  \"otherTrailerBytes\": {\n"
              "    \"0\": \"" + zeros.substr(0, 18) + "\",\n"
              "    \"10\": \"" + zeros.substr(0, 72) + "\",\n"
              "    \"64\": \"" + std::string(2 * 688, '0') + "\",\n"
              "    \"1008\": \"" + zeros.substr(0, 6) + "\",\n"
              "    \"1013\": \"" + zeros.substr(0, 22) + "\"\n"
              "  }\n"
              "}\n");
}

// A front end that holds the manifest as values hands them over as they are.
TEST(Manifest, ValuesReadAsTheTextReads) {
    const ImageParts parts = SomeParts();
    ImageParts read;
    std::string reason;
    ASSERT_TRUE(ReadManifest(ManifestValues(parts), &read, &reason)) << reason;
    read.payload = parts.payload;
    EXPECT_TRUE(SameParts(read, parts));
    JsonValue values = ManifestValues(parts);
    // Removes the last member, otherTrailerBytes, so the check depends on ManifestValues keeping
    // that field at the end.
    values.members.pop_back();
    EXPECT_FALSE(ReadManifest(values, &read, &reason));
    EXPECT_EQ(reason, "the manifest misses the field \"otherTrailerBytes\"");
}

TEST(Manifest, NamedFieldsReadAsInfoShowsThem) {
    const std::string text = ManifestText(SomeParts());
    // Numbers are written in decimal and byte strings in lower-case hex without separators.
    for (const char* line : {"\"cipherMark\": 259,", "\"flags\": 4,", "\"patchAddress\": 867,",
                             "\"storedRegion\": \"0102030405\","})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

// Editing one field of the text changes exactly the bytes of that field.
TEST(Manifest, EditingAFieldChangesExactlyThatField) {
    const ImageParts original = SomeParts();
    const std::string text = ManifestText(original);
    // The opening, from the quote before table to the quote that starts the digits, is 10
    // characters long, and 512 digits follow.
    const std::string table = text.substr(text.find("\"table\": \""), 10 + 512);
    std::string otherTable = table;
    // Four digits are two bytes, so abcd becomes 0xAB and 0xCD at the start of trailerEnd.
    otherTable.replace(10, 4, "abcd");
    // Seven characters of opening and the first two digits, which means the first byte of the run.
    // The closing quote is outside the match, and so the replacement has none either.
    const std::string run64 = text.substr(text.find("\"64\": \""), 7 + 2);
    // Each case holds a text edit and the same change made directly on the parts. Comparing the
    // whole result with the original plus that change shows that no other byte moved.
    const struct {
        const char* field;
        std::string from, to;
        std::function<void(ImageParts&)> expect;
    } cases[] = {
        {"cipherMark", "\"cipherMark\": 259", "\"cipherMark\": 65535",
         [](ImageParts& p) { p.SetCipherMark(0xFFFF); }},
        {"flags", "\"flags\": 4", "\"flags\": 251", [](ImageParts& p) { p.SetFlags(251); }},
        {"patchAddress", "\"patchAddress\": 867", "\"patchAddress\": 0",
         [](ImageParts& p) { p.SetPatchAddress(0); }},
        {"storedRegion", "\"storedRegion\": \"0102030405\"", "\"storedRegion\": \"\"",
         [](ImageParts& p) { p.storedRegion.clear(); }},
        {"table", table, otherTable,
         [](ImageParts& p) {
             // The table is the start of trailerEnd, so its first entries are elements 0 and 1
             // there.
             p.trailerEnd[0] = 0xAB;
             p.trailerEnd[1] = 0xCD;
         }},
        {"otherTrailerBytes 64", run64, "\"64\": \"ee",
         [](ImageParts& p) { p.trailerHead[64] = 0xEE; }},
        {"white space and field order", "{\n  \"format\": \"fwunpack image manifest 1\",\n",
         "{\"format\"\t:\"fwunpack image manifest 1\"\r\n,", [](ImageParts&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        std::string edited = text;
        Replace(&edited, c.from, c.to);
        ImageParts read, expected = original;
        std::string reason;
        ASSERT_TRUE(ParseManifest(edited, &read, &reason)) << reason;
        c.expect(expected);
        // The parsed parts have no payload of their own; copying it lets SameParts judge the
        // trailer fields and the stored region.
        read.payload = expected.payload;
        EXPECT_TRUE(SameParts(read, expected));
    }
    // patchBytes, in the trailer head at 48.
    std::string edited = text;
    // The field's opening is 15 characters long, so this is the position of its first hex digit.
    const std::size_t at = edited.find("\"patchBytes\": \"") + 15;
    edited.replace(at, 2, "5a");
    ImageParts read;
    std::string reason;
    ASSERT_TRUE(ParseManifest(edited, &read, &reason)) << reason;
    ImageParts expected = original;
    expected.trailerHead[48] = 0x5A;
    read.payload = expected.payload;
    EXPECT_TRUE(SameParts(read, expected));
}

TEST(Manifest, RefusalsNameTheFieldAndTheFault) {
    const std::string text = ManifestText(SomeParts());
    // The reason is searched for as a part of the message, so a row may give only its telling
    // piece. Lines and columns count from 1: in the row with flags twice, the line starts with two
    // spaces, the value 4 stands at column 12, and the second name opens at column 15. Several
    // rows work by length: dropping 5b leaves 15 patch bytes, and putting 00 before the table
    // makes 257.
    const struct {
        std::string from, to, reason;
    } cases[] = {
        {"\"flags\": 4,", "", "the manifest misses the field \"flags\""},
        {"\"flags\": 4,", "\"flags\": 4, \"flag\": 1,", "the manifest has an unknown field \"flag\""},
        {"\"flags\": 4,", "\"flags\": 4, \"flags\": 5,", "line 4, column 15: member \"flags\" appears twice"},
        {"\"flags\": 4", "\"flags\": 256", "field \"flags\" is 256, not a whole number from 0 to 255"},
        {"\"flags\": 4", "\"flags\": 4.0", "field \"flags\" is 4.0, not a whole number from 0 to 255"},
        {"\"flags\": 4", "\"flags\": -1", "field \"flags\" is -1, not a whole number"},
        {"\"flags\": 4", "\"flags\": \"4\"", "field \"flags\" is a string, not a number"},
        {"\"flags\": 4", "\"flags\": true", "field \"flags\" is a boolean, not a number"},
        {"\"flags\": 4", "\"flags\": null", "field \"flags\" is null, not a number"},
        {"\"storedRegion\": \"0102030405\"", "\"storedRegion\": 5",
         "field \"storedRegion\" is a number, not a string of hex digits"},
        {"\"cipherMark\": 259", "\"cipherMark\": 2e2", "field \"cipherMark\" is 2e2, not a whole number"},
        {"\"cipherMark\": 259", "\"cipherMark\": 99999999999999999999",
         "field \"cipherMark\" is 99999999999999999999, not a whole number from 0 to 65535"},
        {"\"patchAddress\": 867", "\"patchAddress\": 65536", "from 0 to 65535"},
        {"\"patchBytes\": \"5b", "\"patchBytes\": \"", "field \"patchBytes\" holds 15 bytes, not 16"},
        {"\"storedRegion\": \"01", "\"storedRegion\": \"0g",
         "field \"storedRegion\": character 2 is not a hex digit"},
        {"\"storedRegion\": \"01", "\"storedRegion\": \"1", "an odd number of hex digits (9)"},
        {"\"storedRegion\": \"01", "\"storedRegion\": \"010101010101010101010101010101",
         "field \"storedRegion\" holds 19 bytes, not 0 to 16"},
        {"\"table\": \"", "\"table\": \"00", "field \"table\" holds 257 bytes, not 256"},
        {"\"1008\"", "\"1009\"", "field \"otherTrailerBytes\" has an unknown field \"1009\""},
        {"\"0\": \"", "\"0\": \"00", "field \"otherTrailerBytes.0\" holds 10 bytes, not 9"},
        {"manifest 1", "manifest 2", "field \"format\" is not \"fwunpack image manifest 1\""},
        {"\n}\n", "\n},\n", "not valid JSON: line 16, column 2: unexpected text after the JSON value"},
        {"\"flags\": 4,", "\"flags\": 4", "not valid JSON: line 5, column 3: expected ',' or '}'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        std::string edited = text;
        Replace(&edited, c.from, c.to);
        // The target starts with known content and a copy is kept, because a refused manifest must
        // leave the caller's parts unchanged, even when the fault comes after fields that read
        // well.
        ImageParts parts = SomeParts(), before = parts;
        std::string reason;
        EXPECT_FALSE(ParseManifest(edited, &parts, &reason));
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        EXPECT_TRUE(SameParts(parts, before));
    }
    // These two are compared whole. A valid JSON value of the wrong kind gets the manifest's
    // words, while an empty text is already refused as JSON.
    std::string reason;
    ImageParts parts;
    EXPECT_FALSE(ParseManifest("[]", &parts, &reason));
    EXPECT_EQ(reason, "the manifest is an array, not an object");
    EXPECT_FALSE(ParseManifest("", &parts, &reason));
    EXPECT_EQ(reason, "not valid JSON: line 1, column 1: the text ends where a value should stand");
}

// What editors and habits from other formats do to a manifest: refused with
// the parser's words and a hint, or (a byte-order mark) taken.
TEST(Manifest, EditorsHabitsGetAHint) {
    const std::string text = ManifestText(SomeParts());
    // The position is where the parser stopped, not where the odd value began: in 0x04 the 0 at
    // column 12 is a complete number, so the fault is the x at column 13. The hint then gives the
    // decimal value to write, such as 255 for 0XfF.
    const struct {
        std::string from, to, reason;
    } cases[] = {
        {"\"flags\": 4,", "\"flags\": 0x04,",
         "line 4, column 13: expected ',' or '}' in an object; JSON numbers are decimal: write 4 for 0x04"},
        {"\"flags\": 4,", "\"flags\": 0XfF,", "; JSON numbers are decimal: write 255 for 0XfF"},
        {"\"flags\": 4,", "\"flags\": 004,",
         "expected ',' or '}' in an object; JSON numbers are decimal, without leading zeros: write 4 for 004"},
        {"\"flags\": 4,", "\"flags\": 00,", "JSON numbers are decimal, without leading zeros: write 0 for 00"},
        {"\"flags\": 4,", "\"flags\": 4, // the patch bit",
         "line 4, column 15: expected a member name in quotes; JSON has no comments: remove it"},
        {"\"flags\": 4,", "/* bits */ \"flags\": 4,", "; JSON has no comments: remove it"},
        {"\n  }\n}", ",\n  }\n}",
         "line 15, column 3: expected a member name in quotes; JSON allows no comma before '}': remove the "
         "last comma"},
        // Faults with no habit behind them get the parser's words alone.
        {"\"flags\": 4,", "\"flags\": 4 5,", "expected ',' or '}' in an object"},
        {"\"flags\": 4,", "\"flags\": 10x,", "expected ',' or '}' in an object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        std::string edited = text;
        Replace(&edited, c.from, c.to);
        ImageParts parts = SomeParts();
        std::string reason;
        EXPECT_FALSE(ParseManifest(edited, &parts, &reason));
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        // A hint only where one fits: every hint speaks of JSON.
        const bool hinted = c.reason.find("JSON ") != std::string::npos;
        // The semicolon matters in this search: it joins a hint to the parser's words, and those
        // words can mention JSON themselves, as in "expected a JSON value". A row's reason must
        // hold "JSON " only when it expects a hint.
        EXPECT_EQ(reason.find("; JSON ") != std::string::npos, hinted) << reason;
    }

    ImageParts parts;
    std::string reason;
    EXPECT_TRUE(ParseManifest("\xEF\xBB\xBF" + text, &parts, &reason)) << reason;
    // The target had no payload before parsing and gets none from the manifest, so the expected
    // parts drop theirs.
    EXPECT_TRUE(SameParts(parts, [] { ImageParts p = SomeParts(); p.payload.clear(); return p; }()));
    // Widens each character to 2 or 4 bytes by adding zeros. This is enough because the manifest
    // text is plain ASCII: '{' becomes 7B 00 in little-endian UTF-16 and 00 7B in big-endian.
    const auto encoded = [&text](int width, bool bigEndian) {
        std::string out;
        for (char c : text) {
            std::string unit(width, '\0');
            unit[bigEndian ? width - 1 : 0] = c;
            out += unit;
        }
        return out;
    };
    // Each encoding is tried without and with a byte-order mark. The UTF-32 little-endian mark FF
    // FE 00 00 begins with the UTF-16 mark FF FE, so a check that looked at two bytes alone would
    // name the wrong encoding. The marks with zeros are built with an explicit length, as a zero
    // would otherwise end the string.
    const struct {
        std::string text;
        const char* reason;
    } encodings[] = {
        {encoded(2, false), "saved as UTF-16; save it as UTF-8"},
        {encoded(2, true), "saved as UTF-16; save it as UTF-8"},
        {"\xFF\xFE" + encoded(2, false), "saved as UTF-16; save it as UTF-8"},
        {"\xFE\xFF" + encoded(2, true), "saved as UTF-16; save it as UTF-8"},
        {encoded(4, false), "saved as UTF-32; save it as UTF-8"},
        {encoded(4, true), "saved as UTF-32; save it as UTF-8"},
        {std::string("\xFF\xFE\0\0", 4) + encoded(4, false), "saved as UTF-32; save it as UTF-8"},
        {std::string("\0\0\xFE\xFF", 4) + encoded(4, true), "saved as UTF-32; save it as UTF-8"},
    };
    for (const auto& e : encodings) {
        EXPECT_FALSE(ParseManifest(e.text, &parts, &reason));
        EXPECT_EQ(reason, e.reason);
    }
}

TEST(Manifest, TableLacksNamesTheValuesNoEntryHolds) {
    std::array<uint8_t, 256> table;
    for (int v = 0; v < 256; ++v)
        table[v] = static_cast<uint8_t>(v);
    EXPECT_EQ(TableLacks(table.data()), "");
    // 0x40 now stands twice and 0x41 nowhere, which leaves exactly one value missing.
    table[0x41] = 0x40;
    EXPECT_EQ(TableLacks(table.data()), "not a permutation: it lacks 1 decoded value (0x41)");
    // With 0xFF in each entry the other 255 values are missing; the message gives the full count
    // but lists only the first sixteen.
    table.fill(0xFF);
    EXPECT_EQ(TableLacks(table.data()),
              "not a permutation: it lacks 255 decoded values (0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, "
              "0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, ...)");
}

TEST(JsonReader, TheGrammarAndItsLimits) {
    std::string reason;
    const auto value = ParseJson(
        " {\"a\": [1, -0.5e+3, true, false, null, {}], \"b\\u00e4\": \"\\\"\\\\\\/\\b\\f\\n\\r\\t\","
        " \"c\": \"\\ud83d\\ude00\xc3\xa4\"} ",
        &reason);
    ASSERT_TRUE(value) << reason;
    ASSERT_EQ(value->members.size(), 3u);
    const JsonValue& a = *value->Member("a");
    ASSERT_EQ(a.items.size(), 6u);
    // A number keeps its spelling instead of being converted, which is how a refused manifest
    // field can be quoted as typed, for example 4.0 or 2e2.
    EXPECT_EQ(a.items[1].text, "-0.5e+3");
    EXPECT_TRUE(a.items[2].boolean);
    EXPECT_EQ(a.items[4].kind, JsonValue::Kind::Null);
    EXPECT_EQ(value->Member("b\xc3\xa4")->text, "\"\\/\b\f\n\r\t");
    // The pair d83d de00 joins as 0x10000 + 0x3d * 0x400 + 0x200 = 0x1F600, four bytes in UTF-8;
    // the character after it was already UTF-8 and passes through.
    EXPECT_EQ(value->Member("c")->text, "\xf0\x9f\x98\x80\xc3\xa4");
    // Each end of the surrogate ranges and the characters beside them.
    const auto edges = ParseJson("\"\\ud7ff\\ue000\\ud800\\udc00\\udbff\\udfff\"", &reason);
    ASSERT_TRUE(edges) << reason;  // a pair at the very end too
    // U+D7FF and U+E000 lie just outside the surrogates and take three bytes each. The two pairs
    // give U+10000 and U+10FFFF, the lowest and highest characters a pair can name.
    EXPECT_EQ(edges->text, "\xed\x9f\xbf\xee\x80\x80\xf0\x90\x80\x80\xf4\x8f\xbf\xbf");

    // A number ends as soon as the grammar allows, so in 01 the 0 is the value and the 1 is excess
    // text. The surrogate rows cover a high half without a partner, a low half alone, and a high
    // half followed by something other than a low half.
    const struct {
        std::string text, reason;
    } refused[] = {
        {"[1,]", "line 1, column 4: expected a JSON value"},
        {"01", "unexpected text after the JSON value"},
        {"1.", "digits after its '.'"},
        {"\"\\ud83d\"", "unpaired surrogate"},
        {"\"\\udc00\"", "unpaired surrogate"},
        {"\"\\udbff\\ue000\"", "unpaired surrogate"},
        {"\"\\ud800\\udbff\"", "unpaired surrogate"},
        {"\"\\x\"", "unknown escape"},
        {"\"a\nb\"", "control character"},
        {"\"a\x1f" "b\"", "control character"},
        {"\"\xc3\"", "not valid UTF-8"},
        {"\"open", "a string is not closed"},
        {"{\"a\" 1}", "expected ':'"},
        {"\n\n  tru", "line 3, column 3: expected a JSON value"},
        {std::string(65, '[') + std::string(65, ']'), "nested more than 64 levels deep"},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(ParseJson(c.text, &reason)) << c.text;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.text << ": " << reason;
    }
    // The accepted side of the depth limit: 64 levels pass, while the 65 in the table above are
    // refused.
    EXPECT_TRUE(ParseJson(std::string(64, '[') + std::string(64, ']'), &reason)) << reason;
}

// A repeated name is found however far apart the two stand, and an object of
// many members is read in time that grows with its length, not its square
// (a manifest may be a megabyte of anything).
TEST(JsonReader, RepeatedNamesAmongManyMembers) {
    constexpr int kMembers = 200000;
    std::string text = "{";
    for (int i = 0; i < kMembers; ++i)
        text += "\"m" + std::to_string(i) + "\": 0,";
    // Copied while the text still ends in a comma, so one more member can follow. The repeated m7
    // stands almost 200000 members after the first.
    std::string repeated = text + "\"m7\": 1}";
    // Overwrites the last comma, since JSON allows none before the closing brace.
    text.back() = '}';
    std::string reason;
    // The clock covers both parses, the accepted text and the one with the repeated name.
    const auto start = std::chrono::steady_clock::now();
    const auto value = ParseJson(text, &reason);
    ASSERT_TRUE(value) << reason;
    EXPECT_EQ(value->members.size(), std::size_t{kMembers});
    EXPECT_FALSE(ParseJson(repeated, &reason));
    EXPECT_NE(reason.find("member \"m7\" appears twice"), std::string::npos) << reason;
    // Linear reading takes well under a second; a walk per member, minutes.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(PackRequest, DefaultsAndChoices) {
    PackOptions options;
    PackRequestError error;
    std::string reason;
    // An empty request is valid: it gives a random table, the mark 259 and no patch.
    ASSERT_TRUE(ResolvePackRequest(PackRequest{}, &options, &error, &reason));
    EXPECT_EQ(options.tableKind, TableKind::Random);
    EXPECT_EQ(options.cipherMark, 259);
    EXPECT_FALSE(options.patch);

    PackRequest request;
    // The largest seed that fits in 32 bits. The request below also takes the highest patch
    // address, so both upper limits are shown to be accepted.
    request.seed = 4294967295;
    request.plain = true;
    request.patchAddress = 0xFFFF;
    ASSERT_TRUE(ResolvePackRequest(request, &options, &error, &reason));
    EXPECT_EQ(options.seed, 4294967295u);
    EXPECT_EQ(options.cipherMark, 0);
    // There is no separate switch for the patch in the request; giving an address turns it on.
    EXPECT_TRUE(options.patch);
    EXPECT_EQ(options.patchAddress, 0xFFFF);
    EXPECT_EQ(DescribeTableChoice(options), "random permutation from seed 4294967295");

    // Starts from a fresh request, because the seed and the plain choice left from before would
    // conflict with the table and the cipher mark set next.
    request = PackRequest{};
    request.table = std::vector<uint8_t>(256, 7);
    request.cipherMark = 258;
    ASSERT_TRUE(ResolvePackRequest(request, &options, &error, &reason));
    EXPECT_EQ(options.tableKind, TableKind::Given);
    EXPECT_EQ(options.table[255], 7);
    EXPECT_EQ(options.cipherMark, 258);
    // All 256 entries are 7, so the table decodes to a single value. It is still accepted, and
    // only the description says that it is no permutation.
    EXPECT_EQ(DescribeTableChoice(options), "given, not a permutation (1 decoded value)");
}

TEST(PackRequest, RefusalsSayWhy) {
    // Builds a request inside the table below: each row sets only the fields that cause its
    // refusal, and the rest keep their defaults.
    const auto make = [](const std::function<void(PackRequest&)>& set) {
        PackRequest request;
        set(request);
        return request;
    };
    // The request fields can hold values outside the permitted range, so 4294967296, one past the
    // largest seed, and negative numbers reach the check and are quoted unchanged in the message.
    // Table sizes 255 and 257 enclose the one accepted length, and the row with 1 byte checks the
    // singular wording.
    const struct {
        PackRequest request;
        PackRequestError error;
        std::string reason;
    } cases[] = {
        {make([](PackRequest& r) { r.seed = 1; r.identityTable = true; }), PackRequestError::Conflict,
         "choose one table: a seed, the identity table or table data"},
        {make([](PackRequest& r) { r.identityTable = true; r.table = std::vector<uint8_t>(256); }),
         PackRequestError::Conflict, "choose one table"},
        {make([](PackRequest& r) { r.plain = true; r.cipherMark = 259; }), PackRequestError::Conflict,
         "choose one mark: plain or a cipher mark"},
        {make([](PackRequest& r) { r.seed = 4294967296; }), PackRequestError::OutOfRange,
         "seed 4294967296 is not from 0 to 4294967295"},
        {make([](PackRequest& r) { r.seed = -1; }), PackRequestError::OutOfRange, "seed -1"},
        {make([](PackRequest& r) { r.cipherMark = 65536; }), PackRequestError::OutOfRange,
         "cipher mark 65536 is not from 0 to 65535"},
        {make([](PackRequest& r) { r.patchAddress = -5; }), PackRequestError::OutOfRange,
         "patch address -5 is not from 0 to 65535"},
        {make([](PackRequest& r) { r.table = std::vector<uint8_t>(255); }),
         PackRequestError::TableSize, "table data of 255 bytes; a table is 256 bytes"},
        {make([](PackRequest& r) { r.table = std::vector<uint8_t>(1); }),
         PackRequestError::TableSize, "table data of 1 byte; a table is 256 bytes"},
        {make([](PackRequest& r) { r.table = std::vector<uint8_t>(257); }),
         PackRequestError::TableSize, "table data of 257 bytes; a table is 256 bytes"},
    };
    for (const auto& c : cases) {
        PackOptions options;
        // Starts as None, so the expected error can only come from the call itself.
        PackRequestError error = PackRequestError::None;
        std::string reason;
        EXPECT_FALSE(ResolvePackRequest(c.request, &options, &error, &reason)) << c.reason;
        EXPECT_EQ(error, c.error) << c.reason;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
}

}  // namespace
}  // namespace rvo::operations
