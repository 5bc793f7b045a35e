// fwunpack crc: CRC-16/CCITT-FALSE of whole files, and the check of a list
// of them, in the forms of sha256sum and sha256sum -c.
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include "image/Crc16.h"
#include "operations/FileReading.h"
#include "operations/NumberText.h"
#include "operations/TextConversion.h"
#include "platform/Platform.h"
#include "tools/fwunpack/Args.h"
#include "tools/fwunpack/ChecksumList.h"
#include "tools/fwunpack/Commands.h"
#include "tools/fwunpack/Console.h"
#include "tools/fwunpack/Report.h"

namespace rvo::fwunpack {
namespace {

constexpr char kHelp[] =
    "Usage: fwunpack crc [--start VALUE] FILE...\n"
    "  or:  fwunpack crc --check [--start VALUE] LIST...\n"
    "\n"
    "Prints the CRC-16/CCITT-FALSE (polynomial 0x1021, initial value 0xffff, not\n"
    "reflected, no final XOR) of each FILE as four hex digits, two spaces and\n"
    "the name, in the list form of sha256sum: a name holding a backslash, a line\n"
    "feed or a carriage return is written with them as \\\\, \\n and \\r, and its line\n"
    "starts with a backslash. FILE - is standard input. Files of any length are\n"
    "covered whole.\n"
    "\n"
    "  -c, --check    read the CRC-16 values and names from each LIST (a list crc\n"
    "                 printed; - is standard input) and check them: one line\n"
    "                 'NAME: OK', 'NAME: FAILED' or 'NAME: FAILED open or read'\n"
    "                 per file, then warnings that count the failures and the\n"
    "                 improperly formatted lines on standard error\n"
    "  --start VALUE  continue from VALUE (0 to 0xffff, decimal or 0x hex)\n"
    "                 instead of 0xffff: the CRC of a first part, given here,\n"
    "                 continued over FILE equals the CRC of both parts together\n"
    "\n"
    "Exit status: 0 when every FILE was read (with --check: every listed file read\n"
    "and matched), 1 otherwise, 2 for usage errors.\n";

constexpr OptionSpec kOptions[] = {{u"start", 0, true}, {u"check", u'c', false}};

// Continues crc over everything stream holds; false on a read error.
bool CrcOfStream(std::FILE* stream, uint16_t* crc) {
    static uint8_t buffer[64 * 1024];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, stream)) > 0)
        *crc = Crc16Update(*crc, buffer, count);
    return !std::ferror(stream);
}

// Runs read over the bytes of file (- is standard input); false with the
// reason when the file cannot be opened or read.
template <typename Read>
bool ReadWhole(const std::u16string& file, Read read, std::string* reason) {
    errno = 0;
    platform::UniqueFile opened;
    std::FILE* stream = platform::BinaryStandardInput();
    if (file != u"-") {
        opened.reset(platform::OpenFile(file.c_str(), "rb"));
        if (!opened) {
            *reason = "cannot open: " + operations::SystemReason();
            return false;
        }
        stream = opened.get();
    }
    if (!read(stream)) {
        *reason = "cannot read: " + operations::SystemReason();
        return false;
    }
    return true;
}

bool CrcOfFile(const std::u16string& file, uint16_t* crc, std::string* reason) {
    return ReadWhole(file, [crc](std::FILE* stream) { return CrcOfStream(stream, crc); }, reason);
}

// Prints the line for one file; false after reporting why it could not.
bool ShowCrc(const std::u16string& file, uint16_t start) {
    uint16_t crc = start;
    std::string reason;
    if (!CrcOfFile(file, &crc, &reason)) {
        ReportFailure("crc", file, reason);
        return false;
    }
    Out(ListLine(crc, operations::ToUtf8(file)));
    return true;
}

bool SlurpText(std::FILE* stream, std::string* text) {
    char buffer[16 * 1024];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, stream)) > 0)
        text->append(buffer, count);
    return !std::ferror(stream);
}

struct CheckCounts {
    uint64_t checked = 0;
    uint64_t improper = 0;
    uint64_t unread = 0;
    uint64_t mismatched = 0;
};

// Checks one listed file and prints its line.
void CheckEntry(const ListEntry& entry, uint16_t start, CheckCounts* counts) {
    ++counts->checked;
    const std::string shown = ReportedName(entry.name);
    uint16_t crc = start;
    std::string reason;
    // The name as the bytes crc printed, so a name that is not UTF-8 is
    // found as it was listed.
    const std::u16string file = operations::BytesToUtf16(entry.name);
    if (!CrcOfFile(file, &crc, &reason)) {
        ReportFailure("crc", file, reason);
        Out(shown + ": FAILED open or read\n");
        ++counts->unread;
        return;
    }
    if (crc != entry.crc) {
        Out(shown + ": FAILED\n");
        ++counts->mismatched;
        return;
    }
    Out(shown + ": OK\n");
}

void WarnCount(uint64_t count, std::string_view noun, std::string_view singular,
               std::string_view plural) {
    if (count != 0)
        Err("fwunpack: crc: WARNING: " + operations::CountOf(count, noun) + " " +
            std::string(count == 1 ? singular : plural) + "\n");
}

// Checks every file list names; false when one could not be read or did
// not match, or the list itself could not be read or holds no list line.
bool CheckList(const std::u16string& list, uint16_t start) {
    std::string text, reason;
    if (!ReadWhole(list, [&text](std::FILE* stream) { return SlurpText(stream, &text); }, &reason)) {
        ReportFailure("crc", list, reason);
        return false;
    }
    CheckCounts counts;
    for (std::size_t begin = 0; begin < text.size();) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos)
            end = text.size();
        std::string_view line(text.data() + begin, end - begin);
        begin = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (IsIgnoredListLine(line))
            continue;
        if (const auto entry = ParseListLine(line))
            CheckEntry(*entry, start, &counts);
        else
            ++counts.improper;
    }
    if (counts.checked == 0) {
        ReportFailure("crc", list, "no properly formatted checksum lines found");
        return false;
    }
    WarnCount(counts.improper, "line", "is improperly formatted", "are improperly formatted");
    WarnCount(counts.unread, "listed file", "could not be read", "could not be read");
    WarnCount(counts.mismatched, "computed checksum", "did NOT match", "did NOT match");
    return counts.unread == 0 && counts.mismatched == 0;
}

}  // namespace

int RunCrc(std::span<const std::u16string> args) {
    int exitStatus = kExitOk;
    const auto parsed = ParseCommand("crc", args, kOptions, kHelp, &exitStatus);
    if (!parsed)
        return exitStatus;
    const bool check = parsed->Has(u"check");
    if (parsed->operands.empty())
        return UsageError("crc", check ? "no LIST given (- reads standard input)"
                                       : "no FILE given (- reads standard input)");
    uint16_t start = 0xFFFF;
    if (const std::u16string* value = parsed->Value(u"start")) {
        const auto number = ParseInteger(*value);
        if (!number || *number < 0 || *number > 0xFFFF)
            return UsageError("crc", "--start needs a value from 0 to 0xffff");
        start = static_cast<uint16_t>(*number);
    }
    bool allGood = true;
    for (const std::u16string& operand : parsed->operands)
        allGood = (check ? CheckList(operand, start) : ShowCrc(operand, start)) && allGood;
    return allGood ? kExitOk : kExitFailure;
}

}  // namespace rvo::fwunpack
