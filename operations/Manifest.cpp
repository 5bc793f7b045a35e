/*
 * Turns an ImageParts, all but its payload, into JSON text and back. Writing goes from
 * ManifestValues, which builds a tree of values, to Render, which prints it. Reading goes from
 * ParseManifest, which deals with encodings and syntax faults, to ReadManifest, which a caller
 * holding a tree can also enter directly. ReadManifest checks the set of members before it reads
 * any of them, because the readers below look members up without a null test. It fills a copy of
 * the parts and hands that over only at the end, so a failed read leaves the caller's parts as
 * they were.
 */
#include "operations/Manifest.h"

#include <algorithm>
#include <bitset>

#include "operations/JsonReader.h"
#include "operations/NumberText.h"
#include "operations/TextConversion.h"
#include "packer/TrailerLayout.h"

namespace rvo::operations {

// The offsets, sizes and field names here are written by hand, while the code takes its own from
// the trailer constants, kOtherRuns and kFields. A change to any of those has to be repeated in
// this text.
const char kManifestHelp[] =
    "The manifest DIR/image.json is one JSON object with exactly these fields,\n"
    "in any order, each once. Trailer offsets count from the trailer's first\n"
    "byte; the trailer head (offsets 0 to 751) is given decoded, the rest as\n"
    "stored. Editing a field changes exactly the trailer bytes it names.\n"
    "  format             string \"fwunpack image manifest 1\"\n"
    "  cipherMark         number 0 to 65535; trailer bytes 1011-1012; 259 or\n"
    "                     more: the table applies, 258 or less: stored plain\n"
    "  flags              number 0 to 255; trailer byte 9; bit 2 (4) is the\n"
    "                     patch bit, the others travel unread\n"
    "  patchAddress       number 0 to 65535; trailer bytes 46-47; where the\n"
    "                     16-byte patch region starts in the payload\n"
    "  patchBytes         hex of 16 bytes; trailer bytes 48-63; the saved patch\n"
    "                     bytes. With the patch bit set, those whose place lies\n"
    "                     inside payload.bin are taken from payload.bin instead\n"
    "                     (edit the payload to change them), the others from here\n"
    "  storedRegion       hex of 0 to 16 bytes; no trailer bytes: what the packed\n"
    "                     payload stores at the patch region, for the part inside\n"
    "                     the payload. A shorter one is filled from payload.bin\n"
    "                     itself; bytes past the payload's end are dropped\n"
    "  table              hex of 256 bytes; trailer bytes 752-1007; entry v is\n"
    "                     the decoded value of encoded byte v. A table that is\n"
    "                     not a permutation must still hold every value the\n"
    "                     image needs\n"
    "  otherTrailerBytes  object of hex; the bytes the format leaves\n"
    "                     uninterpreted, kept verbatim: \"0\" 9 bytes from offset\n"
    "                     0, \"10\" 36 from 10, \"64\" 688 from 64, \"1008\" 3 from\n"
    "                     1008, \"1013\" 11 from 1013\n"
    "Numbers are plain decimal JSON integers (no 0x, no leading zeros); hex is\n"
    "a string of two digits per byte, in either case. The file is UTF-8 (a\n"
    "byte-order mark is skipped) and plain JSON: no comments, no trailing\n"
    "commas.\n";

namespace {

// The uninterpreted trailer bytes: the runs between the named fields, by
// trailer offset.
struct Run {
    // The JSON key of the run. It is a literal, not derived from offset, so the two must be kept
    // equal by hand.
    const char* name;
    uint32_t offset;
    uint32_t length;
};

// Each run starts where one named field ends and stops where the next begins, so its length is a
// difference. With the offsets the help gives, "64" starts at 48 + 16 = 64 and holds 752 - 64 =
// 688 bytes. That run ends just where the encoded part begins, so none crosses from trailerHead
// into trailerEnd; ManifestValues relies on this when it reads a run through one pointer.
constexpr Run kOtherRuns[] = {
    {"0", 0, trailer::kFlags},
    {"10", trailer::kFlags + trailer::kFlagsLength, trailer::kPatchAddress - (trailer::kFlags + trailer::kFlagsLength)},
    {"64", trailer::kPatchBytes + trailer::kPatchLength,
     trailer::kEncodedBytes - (trailer::kPatchBytes + trailer::kPatchLength)},
    {"1008", trailer::kCipherTable + trailer::kCipherTableLength,
     trailer::kCipherMark - (trailer::kCipherTable + trailer::kCipherTableLength)},
    {"1013", trailer::kCipherMark + trailer::kCipherMarkLength,
     trailer::kSize - (trailer::kCipherMark + trailer::kCipherMarkLength)},
};

// The names ReadManifest demands, no more and no fewer. A field that ManifestValues writes but
// this list lacks would be refused as unknown on reading, and one read without being listed could
// be a null dereference when absent.
constexpr const char* kFields[] = {"format",       "cipherMark",   "flags", "patchAddress",
                                   "patchBytes",   "storedRegion", "table", "otherTrailerBytes"};

// Trailer byte offset, in the head or the plain end, where the parts keep it.
uint8_t* TrailerByte(ImageParts& parts, uint32_t offset) {
    // The end part is indexed from its own start: trailer offset 1008 is trailerEnd[1008 - 752],
    // which is entry 256.
    return offset < trailer::kEncodedBytes ? &parts.trailerHead[offset]
                                           : &parts.trailerEnd[offset - trailer::kEncodedBytes];
}

const uint8_t* TrailerByte(const ImageParts& parts, uint32_t offset) {
    return offset < trailer::kEncodedBytes ? &parts.trailerHead[offset]
                                           : &parts.trailerEnd[offset - trailer::kEncodedBytes];
}

// Adds the quotes only and escapes nothing, so as JSON it suits only text without quotes,
// backslashes or control characters.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }


std::string FieldName(const std::string& field) { return "field \"" + field + "\""; }

// Returns false in every case, so that a reader can set the reason and leave in one statement. The
// reason pointer must not be null.
bool Fail(std::string* reason, std::string text) {
    *reason = std::move(text);
    return false;
}

// A whole number from 0 to max, written as a plain JSON integer.
bool ReadNumber(const JsonValue& object, const char* field, uint32_t max, uint32_t* value,
                std::string* reason) {
    // Not null, since CheckMembers has already found the field.
    const JsonValue* member = object.Member(field);
    if (member->kind != JsonValue::Kind::Number)
        return Fail(reason, FieldName(field) + " is " + JsonKindName(member->kind) +
                                ", not a number");
    const std::string& text = member->text;
    uint64_t number = 0;
    for (char c : text) {
        // Testing number before the multiplication keeps it at or below max, so times ten plus
        // nine fits easily in 64 bits however long the literal is. A sign, a point or an exponent
        // stops here too: 1e3 is refused although its value is whole.
        if (c < '0' || c > '9' || number > max) {
            // One more than max marks the refusal for the test after the loop. The sum is made in
            // 64 bits because a max of 0xFFFFFFFF would wrap to 0 in 32.
            number = uint64_t{max} + 1;
            break;
        }
        number = number * 10 + static_cast<uint64_t>(c - '0');
    }
    // Also catches a literal whose last digit takes it over: with max 255, "256" leaves the loop
    // normally with number at 256.
    if (number > max)
        return Fail(reason, FieldName(field) + " is " + text + ", not a whole number from 0 to " +
                                std::to_string(max));
    *value = static_cast<uint32_t>(number);
    return true;
}

// Hex digits of minBytes to maxBytes bytes.
bool ReadHex(const JsonValue& value, const std::string& field, std::size_t minBytes,
             std::size_t maxBytes, std::vector<uint8_t>* bytes, std::string* reason) {
    if (value.kind != JsonValue::Kind::String)
        return Fail(reason, FieldName(field) + " is " + JsonKindName(value.kind) +
                                ", not a string of hex digits");
    const std::string& text = value.text;
    // The cast keeps bytes from 0x80 up from reaching HexDigitValue as negative numbers where char
    // is signed.
    auto digit = [](char c) { return HexDigitValue(static_cast<unsigned char>(c)); };
    // The digits are checked before the length, so a stray space or 0x prefix is named by its
    // place instead of as a wrong count. The place counts bytes, which here equals characters,
    // since all before the first bad one are ASCII digits.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (digit(text[i]) < 0)
            return Fail(reason, FieldName(field) + ": character " + std::to_string(i + 1) +
                                    " is not a hex digit");
    if (text.size() % 2 != 0)
        return Fail(reason, FieldName(field) + ": an odd number of hex digits (" +
                                std::to_string(text.size()) + "); each byte takes two");
    const std::size_t count = text.size() / 2;
    // Equal bounds mean a fixed size, and the message then gives one number instead of a range.
    if (count < minBytes || count > maxBytes) {
        const std::string wanted = minBytes == maxBytes
                                       ? std::to_string(minBytes)
                                       : std::to_string(minBytes) + " to " + std::to_string(maxBytes);
        return Fail(reason, FieldName(field) + " holds " + std::to_string(count) + " bytes, not " +
                                wanted);
    }
    // The output is touched only once all checks have passed. The length is even by now, so text[i
    // + 1] below stays inside the string; "7a" gives 7 * 16 + 10 = 122.
    bytes->clear();
    for (std::size_t i = 0; i < text.size(); i += 2)
        bytes->push_back(static_cast<uint8_t>(digit(text[i]) * 16 + digit(text[i + 1])));
    return true;
}

bool ReadHexField(const JsonValue& object, const char* field, std::size_t minBytes,
                  std::size_t maxBytes, std::vector<uint8_t>* bytes, std::string* reason) {
    return ReadHex(*object.Member(field), field, minBytes, maxBytes, bytes, reason);
}

// Exactly the expected members, each once (the reader refuses repeats).
bool CheckMembers(const JsonValue& object, const std::string& where,
                  const std::vector<std::string>& names, std::string* reason) {
    if (object.kind != JsonValue::Kind::Object)
        return Fail(reason, where + " is " + JsonKindName(object.kind) + ", not an object");
    // Unknown names are looked for before missing ones, so a misspelt field is reported as it was
    // written and not as the absence of the right name.
    for (const JsonMember& member : object.members)
        if (std::find(names.begin(), names.end(), member.name) == names.end())
            return Fail(reason, where + " has an unknown field \"" + member.name + "\"");
    for (const std::string& name : names)
        if (object.Member(name) == nullptr)
            return Fail(reason, where + " misses the field \"" + name + "\"");
    return true;
}

// Writes each run into parts as soon as it has been read, so a fault in a later run leaves the
// earlier ones already changed. ReadManifest therefore passes its working copy.
bool ReadOtherRuns(const JsonValue& object, ImageParts* parts, std::string* reason) {
    const JsonValue& runs = *object.Member("otherTrailerBytes");
    std::vector<std::string> names;
    for (const Run& run : kOtherRuns)
        names.emplace_back(run.name);
    if (!CheckMembers(runs, FieldName("otherTrailerBytes"), names, reason))
        return false;
    for (const Run& run : kOtherRuns) {
        std::vector<uint8_t> bytes;
        // Minimum and maximum are both the run's length, which is what makes bytes[i] valid for
        // the whole copy below.
        if (!ReadHex(*runs.Member(run.name), std::string("otherTrailerBytes.") + run.name,
                     run.length, run.length, &bytes, reason))
            return false;
        for (uint32_t i = 0; i < run.length; ++i)
            *TrailerByte(*parts, run.offset + i) = bytes[i];
    }
    return true;
}

JsonValue StringValue(std::string text) {
    JsonValue value;
    value.kind = JsonValue::Kind::String;
    value.text = std::move(text);
    return value;
}

JsonValue NumberValue(uint32_t number) {
    JsonValue value;
    value.kind = JsonValue::Kind::Number;
    value.text = std::to_string(number);
    return value;
}

// A count of 0 gives an empty string, which is how an empty storedRegion is written; ReadManifest
// accepts it back because its minimum there is 0.
JsonValue HexValue(const uint8_t* bytes, std::size_t count) { return StringValue(HexBytes(bytes, count)); }

// The manifest's values as text, one member a line, nested objects
// indented. Its strings (the format and hex digits) need no escapes.
void Render(const JsonValue& value, int depth, std::string* text) {
    // Values other than objects go on the current line: strings in quotes, numbers as their
    // literal. ManifestValues builds no arrays, booleans or nulls, and this has no form for them.
    if (value.kind != JsonValue::Kind::Object) {
        *text += value.kind == JsonValue::Kind::String ? Quoted(value.text) : value.text;
        return;
    }
    const std::string indent(2 * static_cast<std::size_t>(depth), ' ');
    *text += "{\n";
    // The last member is recognised by its address, so the loop must go by reference; with a copy
    // the test would not match and a comma would precede the closing brace, which JSON forbids.
    for (const JsonMember& member : value.members) {
        *text += indent + "  " + Quoted(member.name) + ": ";
        Render(member.value, depth + 1, text);
        *text += &member == &value.members.back() ? "\n" : ",\n";
    }
    *text += indent + "}";
}

// The encoding a manifest was saved in when it is not UTF-8, told by its
// byte-order mark or, without one, by the zero bytes around its opening
// brace; empty for UTF-8.
std::string OtherEncoding(std::string_view text) {
    // A text shorter than the mark simply compares unequal, as substr cuts at the end. The marks
    // need the sv suffix: as plain C strings they would end at their first zero byte.
    const auto startsWith = [text](std::string_view bytes) { return text.substr(0, bytes.size()) == bytes; };
    using namespace std::string_view_literals;
    // UTF-32 has to be tried first, because its little-endian forms begin with the UTF-16 ones: FF
    // FE 00 00 starts with FF FE, and a brace with three zeros starts with a brace and one.
    if (startsWith("\xFF\xFE\0\0"sv) || startsWith("\0\0\xFE\xFF"sv) || startsWith("{\0\0\0"sv) ||
        startsWith("\0\0\0{"sv))
        return "UTF-32";
    if (startsWith("\xFF\xFE"sv) || startsWith("\xFE\xFF"sv) || startsWith("{\0"sv) || startsWith("\0{"sv))
        return "UTF-16";
    return {};
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// What the text at the parser's fault most likely meant, for a person who
// wrote it as other formats allow: "" when nothing fits.
std::string Hint(std::string_view text, std::size_t at) {
    // A zero character stands for a neighbour outside the text, so a fault at the very start or
    // end matches none of the cases below.
    const char here = at < text.size() ? text[at] : '\0';
    const char before = at > 0 ? text[at - 1] : '\0';
    // True when the zero before the fault begins its number. In 10x the character two back is 1,
    // so the zero belongs to a longer number and no hint about prefixes or leading zeros is given.
    const bool numberStart = at < 2 || !(IsDigit(text[at - 2]) || text[at - 2] == '.');
    // A hex number, with the fault at its x. For 0x103 the digits add up to 259, and the quoted
    // part starts one character back to take in the zero.
    if ((here == 'x' || here == 'X') && before == '0' && numberStart) {
        std::size_t end = at + 1;
        uint64_t value = 0;
        // At most eight digits are taken, so value stays within 32 bits.
        while (end < text.size() && HexDigitValue(static_cast<unsigned char>(text[end])) >= 0 && end < at + 9)
            value = value * 16 + static_cast<uint64_t>(HexDigitValue(static_cast<unsigned char>(text[end++])));
        return "JSON numbers are decimal: write " + std::to_string(value) + " for " +
               std::string(text.substr(at - 1, end - at + 1));
    }
    // A number with leading zeros, with the fault at its second digit. For 0259 written is the
    // whole run of digits and first is 1, giving 259; a run of zeros alone has no such position
    // and becomes 0.
    if (IsDigit(here) && before == '0' && numberStart) {
        std::size_t end = at;
        while (end < text.size() && IsDigit(text[end]))
            ++end;
        const std::string written(text.substr(at - 1, end - at + 1));
        const std::size_t first = written.find_first_not_of('0');
        return "JSON numbers are decimal, without leading zeros: write " +
               (first == std::string::npos ? std::string("0") : written.substr(first)) + " for " + written;
    }
    if (here == '/' && at + 1 < text.size() && (text[at + 1] == '/' || text[at + 1] == '*'))
        return "JSON has no comments: remove it";
    if (here == '#')
        return "JSON has no comments: remove it";
    if (here == '}' || here == ']') {
        // Steps back over the white space JSON allows, so a comma at the end of the line above the
        // bracket is found as well.
        std::size_t back = at;
        while (back > 0 && std::string_view(" \t\r\n").find(text[back - 1]) != std::string_view::npos)
            --back;
        if (back > 0 && text[back - 1] == ',')
            return std::string("JSON allows no comma before '") + here + "': remove the last comma";
    }
    return {};
}

}  // namespace

// A table has 256 entries, so it holds all 256 values only if none repeats; each repeat leaves
// some value out. That makes looking for absent values enough to test for a permutation.
// ReadManifest does not call this, so a table with gaps is read without complaint.
std::string TableLacks(const uint8_t* table) {
    std::bitset<256> held;
    for (int v = 0; v < 256; ++v)
        held.set(table[v]);
    std::string values;
    std::size_t listed = 0;
    constexpr std::size_t kListed = 16;
    for (int v = 0; v < 256; ++v) {
        // listed goes up only for absent values, because a held one ends the condition before the
        // increment. The first 16 absent values pass and later ones are skipped; 17 absent ones
        // give 16 values and the dots.
        if (held.test(v) || listed++ >= kListed)
            continue;
        values += (values.empty() ? "" : ", ") + Hex(static_cast<uint32_t>(v), 2);
    }
    const std::size_t missing = 256 - held.count();
    if (missing == 0)
        return {};
    return "not a permutation: it lacks " + CountOf(missing, "decoded value") + " (" + values +
           (missing > kListed ? ", ..." : "") + ")";
}

JsonValue ManifestValues(const ImageParts& parts) {
    JsonValue runs;
    runs.kind = JsonValue::Kind::Object;
    // The pointer is to the run's first byte and HexValue reads on from there, which needs the run
    // to lie within one of the two arrays.
    for (const Run& run : kOtherRuns)
        runs.members.push_back({run.name, HexValue(TrailerByte(parts, run.offset), run.length)});
    JsonValue manifest;
    manifest.kind = JsonValue::Kind::Object;
    // This order is the order of the text. The names must match kFields, or the result could not
    // be read back.
    manifest.members = {
        {"format", StringValue(std::string(kManifestFormat))},
        {"cipherMark", NumberValue(parts.CipherMark())},
        {"flags", NumberValue(parts.Flags())},
        {"patchAddress", NumberValue(parts.PatchAddress())},
        {"patchBytes", HexValue(parts.PatchBytes(), trailer::kPatchLength)},
        {"storedRegion", HexValue(parts.storedRegion.data(), parts.storedRegion.size())},
        {"table", HexValue(parts.Table(), trailer::kCipherTableLength)},
        {"otherTrailerBytes", std::move(runs)},
    };
    return manifest;
}

std::string ManifestText(const ImageParts& parts) {
    std::string text;
    Render(ManifestValues(parts), 0, &text);
    return text + "\n";
}

bool ParseManifest(std::string_view text, ImageParts* parts, std::string* reason) {
    // Done before parsing, so that the user hears which encoding to change instead of a syntax
    // fault at some zero byte.
    const std::string encoding = OtherEncoding(text);
    if (!encoding.empty())
        return Fail(reason, "saved as " + encoding + "; save it as UTF-8");
    // A byte-order mark says only that the text is UTF-8, which it must be.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    // at counts from after any byte-order mark, and Hint is given the same shortened text, so the
    // two agree.
    std::string jsonReason;
    std::size_t at = 0;
    const std::optional<JsonValue> document = ParseJson(text, &jsonReason, &at);
    if (!document) {
        const std::string hint = Hint(text, at);
        return Fail(reason, "not valid JSON: " + jsonReason + (hint.empty() ? "" : "; " + hint));
    }
    return ReadManifest(*document, parts, reason);
}

bool ReadManifest(const JsonValue& document, ImageParts* parts, std::string* reason) {
    if (!CheckMembers(document, "the manifest", {std::begin(kFields), std::end(kFields)}, reason))
        return false;
    // The format is checked before any other value is read, so a manifest of another format is
    // refused as that and not for a detail of some field.
    const JsonValue& format = *document.Member("format");
    if (format.kind != JsonValue::Kind::String || format.text != kManifestFormat)
        return Fail(reason, FieldName("format") + " is not \"" + std::string(kManifestFormat) + "\"");

    // The copy brings along the payload, which the manifest does not hold. All reading goes into
    // it, and parts is assigned only after the last step that can fail.
    ImageParts result = *parts;
    uint32_t cipherMark = 0, flags = 0, patchAddress = 0;
    std::vector<uint8_t> patchBytes, table;
    // The chain stops at the first fault, so reason describes one field, the earliest in this
    // order.
    if (!ReadNumber(document, "cipherMark", 0xFFFF, &cipherMark, reason) ||
        !ReadNumber(document, "flags", 0xFF, &flags, reason) ||
        !ReadNumber(document, "patchAddress", 0xFFFF, &patchAddress, reason) ||
        !ReadHexField(document, "patchBytes", 16, 16, &patchBytes, reason) ||
        !ReadHexField(document, "storedRegion", 0, 16, &result.storedRegion, reason) ||
        !ReadHexField(document, "table", trailer::kCipherTableLength, trailer::kCipherTableLength, &table, reason) ||
        !ReadOtherRuns(document, &result, reason))
        return false;
    // The casts lose nothing, as ReadNumber has held each value to the range of its type.
    result.SetCipherMark(static_cast<uint16_t>(cipherMark));
    result.SetFlags(static_cast<uint8_t>(flags));
    result.SetPatchAddress(static_cast<uint16_t>(patchAddress));
    // Both copies trust the sizes ReadHexField enforced. The table's place is counted from the
    // start of trailerEnd, not of the trailer.
    std::copy(patchBytes.begin(), patchBytes.end(), result.trailerHead.begin() + trailer::kPatchBytes);
    std::copy(table.begin(), table.end(), result.trailerEnd.begin() + trailer::kEndCipherTable);
    *parts = std::move(result);
    return true;
}

}  // namespace rvo::operations
