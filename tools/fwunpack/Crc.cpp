// fwunpack crc: CRC-16/CCITT-FALSE of whole files, and the check of a list
// of them, in the forms of sha256sum and sha256sum -c.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "image/Crc16.h"
#include "operations/FileReading.h"
#include "operations/JsonLine.h"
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

using operations::BytesToUtf16;
using operations::HexDigits;
using operations::JsonLine;
using operations::SystemReason;
using operations::ToUtf8;

constexpr char kHelp[] =
    "Usage: fwunpack crc [--start VALUE] [--json] [FILE]...\n"
    "  or:  fwunpack crc --check [--start VALUE] [--quiet | --status | --warn]\n"
    "                    [--strict] [--ignore-missing] [--json] [LIST]...\n"
    "\n"
    "Prints the CRC-16/CCITT-FALSE (polynomial 0x1021, initial value 0xffff, not\n"
    "reflected, no final XOR) of each FILE as four hex digits, two spaces and\n"
    "the name, in the list form of sha256sum: a name holding a backslash, a line\n"
    "feed or a carriage return is written with them as \\\\, \\n and \\r, and its line\n"
    "starts with a backslash. With no FILE, or when FILE is -, standard input is\n"
    "read. Files of any length are covered whole.\n"
    "\n"
    "  -c, --check       read the CRC-16 values and names from each LIST (a list\n"
    "                    crc printed; none or - is standard input) and check them:\n"
    "                    one line 'NAME: OK', 'NAME: FAILED' or 'NAME: FAILED open\n"
    "                    or read' per file, then warnings that count the failures\n"
    "                    and the improperly formatted lines on standard error\n"
    "  --start VALUE     continue from VALUE (0 to 0xffff, decimal or 0x hex)\n"
    "                    instead of 0xffff: the CRC of a first part, given here,\n"
    "                    continued over FILE equals the CRC of both parts together\n"
    "  --json            standard output is one JSON object (see below)\n"
    "\n"
    "With --check, as sha256sum -c takes them (of --quiet, --status and --warn the\n"
    "last one given counts):\n"
    "  --ignore-missing  say nothing of a listed file that does not exist; a LIST\n"
    "                    of which no file was verified fails\n"
    "  -q, --quiet       no line for a file that matched\n"
    "  --status          nothing on standard output, and no warnings: the exit\n"
    "                    status alone tells\n"
    "  --strict          fail when a LIST holds an improperly formatted line\n"
    "  -w, --warn        name each improperly formatted line\n"
    "\n"
    "JSON, of crc FILE...:\n"
    "  {\"results\": [{\"file\": NAME, \"status\": \"ok\", \"crc\": N, \"digest\": \"29b1\"}\n"
    "   or {\"file\": NAME, \"status\": \"failed\", \"error\": TEXT}, ...],\n"
    "   \"count\": N, \"succeeded\": N, \"failed\": N}\n"
    "of crc --check LIST...:\n"
    "  {\"lists\": [{\"list\": LIST, \"status\": \"ok\" or \"failed\", \"error\": TEXT\n"
    "   (when the list itself failed), \"results\": [{\"line\": N, \"file\": NAME or\n"
    "   null, \"status\": \"OK\", \"FAILED\", \"FAILED open or read\", \"missing\" or\n"
    "   \"improperly formatted\"}, ...], \"improperlyFormatted\": N, \"unread\": N,\n"
    "   \"mismatched\": N, \"verified\": N}, ...],\n"
    "   \"count\": N, \"succeeded\": N, \"failed\": N}\n"
    "\n"
    "Exit status: 0 when every FILE was read (with --check: every listed file read\n"
    "and matched), 1 otherwise, 2 for usage errors.\n";

// The names must match the strings that RunCrc and ReadCheckFlags pass to Has, Value and their
// comparisons; start is the one entry whose value is read.
constexpr OptionSpec kOptions[] = {
    {u"start", 0, true},
    {u"check", u'c', false, true},
    {u"json", 0, false, true},
    {u"ignore-missing", 0, false, true},
    {u"quiet", u'q', false, true},
    {u"status", 0, false, true},
    {u"strict", 0, false, true},
    {u"warn", u'w', false, true},
};

// Continues crc over everything stream holds; false on a read error.
bool CrcOfStream(std::FILE* stream, uint16_t* crc) {
    // Static, so the 64 KiB stay off the stack, but every call shares them: two calls must not
    // overlap. RunCrc takes its operands one after another, which keeps that rule.
    static uint8_t buffer[64 * 1024];
    std::size_t count;
    // A zero count ends the loop both at the end of the data and on an error, so the result has to
    // come from ferror. An empty stream leaves *crc as it came in.
    while ((count = std::fread(buffer, 1, sizeof buffer, stream)) > 0)
        *crc = Crc16Update(*crc, buffer, count);
    return !std::ferror(stream);
}

// The step that stopped a read. kMissing is kept apart from kOpen so that --ignore-missing can
// pass over it, and CheckList treats kRead and kDirectory alike as a list that opened.
enum class ReadFailure { kNone, kMissing, kOpen, kRead, kDirectory };

bool IsDirectory(const std::u16string& path) {
    // A failed lookup gives kInvalidAttributes, which has to be ruled out before the directory bit
    // is tested; a path that cannot be looked up thus counts as no directory.
    const uint32_t attributes = platform::GetAttributes(path.c_str());
    return attributes != platform::kInvalidAttributes && (attributes & platform::kAttributeDirectory) != 0;
}

// Runs read over the bytes of file (- is standard input). On failure the
// system's reason (empty when the stream gave none) and which step failed.
template <typename Read>
ReadFailure ReadWhole(const std::u16string& file, Read read, std::string* reason) {
    // Cleared so that an errno left by an earlier call is not taken for the reason of a failed
    // read below.
    errno = 0;
    // Owns a file opened by name and closes it on every return. For "-" it stays empty, so
    // standard input is left open for a later operand.
    platform::UniqueFile opened;
    std::FILE* stream = platform::BinaryStandardInput();
    if (file != u"-") {
        opened.reset(platform::OpenFile(file.c_str(), "rb"));
        if (!opened) {
            // A directory opens on POSIX and fails to read, as sha256sum
            // meets it; Windows refuses to open it. Both builds say the same.
            // The reason first: looking at the path sets errno again.
            const int code = errno;
            const std::string system = SystemReason();
            // EISDIR is set as the reason by hand because the system's own code for a refused open
            // can differ between platforms.
            if (IsDirectory(file)) {
                *reason = std::strerror(EISDIR);
                return ReadFailure::kDirectory;
            }
            *reason = system;
            // Uses the saved code, not errno, which IsDirectory may have changed by now. ENOENT
            // alone counts as missing; a file that exists but may not be opened gives kOpen.
            return code == ENOENT ? ReadFailure::kMissing : ReadFailure::kOpen;
        }
        stream = opened.get();
    }
    // The callback's false means a read error. An errno still at 0 leaves the reason empty, and
    // callers such as CrcOfFile then put in their own words.
    if (!read(stream)) {
        *reason = errno != 0 ? SystemReason() : std::string();
        // The error flag stays on a stream until cleared. With "crc - -" the second pass would
        // otherwise see the first one's error in ferror, even if its own reads went well. A named
        // file is closed on return and needs no such reset.
        if (file == u"-")
            std::clearerr(stream);
        return ReadFailure::kRead;
    }
    return ReadFailure::kNone;
}

// "fwunpack: crc: NAME: REASON", the name quoted as sha256sum quotes it.
void ReportCrcFailure(std::string_view name, std::string_view reason) {
    Err("fwunpack: crc: " + ShellQuoted(name) + ": " + std::string(reason) + "\n");
}

// The CRC of file, or what kept it from being read, reported unless it is
// a missing file that ignoreMissing passes over.
ReadFailure CrcOfFile(const std::u16string& file, uint16_t* crc, std::string* reason,
                      bool ignoreMissing = false) {
    // The lambda updates *crc in place, from the start value the caller put there. After a failure
    // it may hold the CRC of a part of the file and must not be used.
    const ReadFailure failure =
        ReadWhole(file, [crc](std::FILE* stream) { return CrcOfStream(stream, crc); }, reason);
    // A missing file that is passed over returns its failure without a message, so the caller
    // still has to test for kMissing.
    if (failure == ReadFailure::kNone || (ignoreMissing && failure == ReadFailure::kMissing))
        return failure;
    // Filled in before the report, so that the message on standard error and the "error" field of
    // ShowCrc's record carry the same words.
    if (reason->empty())
        *reason = "read error";
    ReportCrcFailure(ToUtf8(file), *reason);
    return failure;
}

// One Tally runs through all operands of a command: an entry is a file for plain crc and a list
// for --check.
struct Tally {
    std::vector<std::string> results;  // JSON objects
    // Goes up together with a pushed record, since Json takes succeeded as results minus failed: 3
    // records with 1 failed give 2 succeeded. A count without its record would make that
    // difference wrong.
    std::size_t failed = 0;

    std::string Json(std::string_view name) const {
        // The counts hold for --json runs. Without it ShowCrc prints good files instead of
        // recording them, and RunCrc does not call this.
        return JsonLine()
            .Array(name, results)
            .Number("count", static_cast<int64_t>(results.size()))
            .Number("succeeded", static_cast<int64_t>(results.size() - failed))
            .Number("failed", static_cast<int64_t>(failed))
            .Finish();
    }
};

// The line for one file, or its record for --json; false when it could not
// be read.
bool ShowCrc(const std::u16string& file, uint16_t start, bool json, Tally* tally) {
    // Each file begins again from start; the CRC of one operand is not carried into the next.
    uint16_t crc = start;
    std::string reason;
    JsonLine record;
    record.String("file", file);
    if (CrcOfFile(file, &crc, &reason) != ReadFailure::kNone) {
        // The record is kept without --json too, where it is never printed. CrcOfFile has already
        // put the reason on standard error.
        ++tally->failed;
        tally->results.push_back(record.String("status", "failed").String("error", reason).Text());
        return false;
    }
    // JSON gives the value twice, as a number and as four hex digits: a CRC of 0x29b1 becomes
    // "crc" 10673 and "digest" "29b1".
    if (json)
        tally->results.push_back(record.String("status", "ok")
                                     .Number("crc", crc)
                                     .String("digest", HexDigits(crc, 4))
                                     .Text());
    else
        Out(ListLine(crc, ToUtf8(file)));
    return true;
}

// Appends the whole stream to *text. After a read error the part read so far stays in it, and
// CheckList returns without parsing that part.
bool SlurpText(std::FILE* stream, std::string* text) {
    char buffer[16 * 1024];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, stream)) > 0)
        text->append(buffer, count);
    return !std::ferror(stream);
}

// What --check is asked to say, as sha256sum -c's flags set it.
struct CheckSettings {
    // The value each file's CRC starts from. Plain crc uses it as well, so it is read whether or
    // not --check is given.
    uint16_t start = 0xFFFF;
    bool json = false;
    bool ignoreMissing = false;
    // At most one of quiet, status and warn is true, because ReadCheckFlags sets the three
    // together.
    bool quiet = false;
    bool status = false;
    bool strict = false;
    bool warn = false;
};

// The counts of a single list; CheckList starts a new set for each one, so the warnings and the
// verdict of one list do not depend on another.
struct CheckCounts {
    uint64_t improper = 0;
    uint64_t unread = 0;
    uint64_t mismatched = 0;
    // Files that were read and matched. A mismatch does not count here, though the file was read.
    uint64_t verified = 0;
    // True once a line has parsed, whatever became of its file. It tells a list of unreadable
    // files from a text that is no checksum list.
    bool properLines = false;
};

// Checks one listed file, prints its verdict as sha256sum -c does, and
// returns the verdict for --json.
std::string CheckEntry(const ListEntry& entry, const CheckSettings& settings, CheckCounts* counts) {
    // Set before the file is touched, so that a list whose files are all missing is not called one
    // without proper lines.
    counts->properLines = true;
    // The name as the bytes crc printed, so a name that is not UTF-8 is
    // found as it was listed.
    const std::u16string file = BytesToUtf16(entry.name);
    // With --json standard output must hold nothing but the object, so the verdict lines are
    // dropped as they are for --status. The returned verdict does not depend on this.
    const bool speak = !settings.status && !settings.json;
    const std::string shown = ReportedName(entry.name);
    uint16_t crc = settings.start;
    std::string reason;
    const ReadFailure failure = CrcOfFile(file, &crc, &reason, settings.ignoreMissing);
    // No counter moves for a file that is passed over. If every listed file is, verified stays 0,
    // and that is what makes the list fail.
    if (failure == ReadFailure::kMissing && settings.ignoreMissing)
        return "missing";
    if (failure != ReadFailure::kNone) {
        // CrcOfFile has written the reason to standard error by now, with --status too; speak
        // governs just the line on standard output.
        ++counts->unread;
        if (speak)
            Out(shown + ": FAILED open or read\n");
        return "FAILED open or read";
    }
    if (crc != entry.crc) {
        ++counts->mismatched;
        if (speak)
            Out(shown + ": FAILED\n");
        return "FAILED";
    }
    ++counts->verified;
    // --quiet drops the OK lines alone; the two FAILED lines above do not look at it.
    if (speak && !settings.quiet)
        Out(shown + ": OK\n");
    return "OK";
}

void WarnCount(uint64_t count, std::string_view singular, std::string_view plural) {
    // A count of 0 says nothing, and 1 takes the singular: "WARNING: 1 line is improperly
    // formatted", but "WARNING: 3 lines are improperly formatted".
    if (count != 0)
        Err("fwunpack: crc: WARNING: " + std::to_string(count) + " " +
            std::string(count == 1 ? singular : plural) + "\n");
}

// The warnings at the end of a list, as sha256sum -c gives them.
void WarnAtEnd(const std::string& listName, const CheckCounts& counts, const CheckSettings& settings) {
    // Tested ahead of --status, so this message appears even then. The return leaves out the count
    // of improper lines, which would be every line that was not ignored.
    if (!counts.properLines) {
        Err("fwunpack: crc: " + ShellQuoted(listName) + ": no properly formatted checksum lines found\n");
        return;
    }
    if (settings.status)
        return;
    WarnCount(counts.improper, "line is improperly formatted", "lines are improperly formatted");
    WarnCount(counts.unread, "listed file could not be read", "listed files could not be read");
    WarnCount(counts.mismatched, "computed checksum did NOT match", "computed checksums did NOT match");
    // Explains a failure the three counts may not show: when every listed file is missing and
    // passed over, they can all be 0 and yet the list fails.
    if (settings.ignoreMissing && counts.verified == 0)
        Err("fwunpack: crc: " + ShellQuoted(listName) + ": no file was verified\n");
}

// Checks every file list names; false when one could not be read or did
// not match, the list could not be read or holds no list line, or (with
// --strict) holds an improperly formatted one.
bool CheckList(const std::u16string& list, const CheckSettings& settings, Tally* tally) {
    const bool fromStdin = list == u"-";
    // For messages only; the JSON record keeps the operand as given, "-" included.
    const std::string listName = fromStdin ? "standard input" : ToUtf8(list);
    JsonLine record;
    record.String("list", list);
    std::string text, reason;
    const ReadFailure failure =
        ReadWhole(list, [&text](std::FILE* stream) { return SlurpText(stream, &text); }, &reason);
    // A list that cannot be read is one failed entry without "results", and RunCrc still goes on
    // to the next list.
    if (failure != ReadFailure::kNone) {
        // sha256sum names a list that opened but could not be read so.
        const bool opened = failure == ReadFailure::kRead || failure == ReadFailure::kDirectory;
        const std::string error = opened ? "read error" : reason;
        ReportCrcFailure(listName, error);
        ++tally->failed;
        tally->results.push_back(record.String("status", "failed").String("error", error).Text());
        return false;
    }
    CheckCounts counts;
    std::vector<std::string> verdicts;
    uint64_t lineNumber = 0;
    // A last line without a line feed is taken too: in "a\nb" the second find fails, end becomes 3
    // and begin 4, which ends the loop. A text ending in a line feed yields no empty line after
    // it.
    for (std::size_t begin = 0; begin < text.size();) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos)
            end = text.size();
        std::string_view line(text.data() + begin, end - begin);
        begin = end + 1;
        // Counted before ignored lines are skipped, so that the numbers in warnings and JSON are
        // those of the list as a text file.
        ++lineNumber;
        // Takes lists with CRLF line ends. No name is cut short in a list crc printed, because a
        // carriage return in a name is written there as \r.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Ignored lines get no verdict and do not count as improper, so they cannot fail a list
        // under --strict.
        if (IsIgnoredListLine(line))
            continue;
        JsonLine verdict;
        verdict.Number("line", static_cast<int64_t>(lineNumber));
        const auto entry = ParseListLine(line);
        // Standard input cannot be both the list and a listed file.
        if (entry && !(fromStdin && entry->name == "-")) {
            const std::string status = CheckEntry(*entry, settings, &counts);
            verdicts.push_back(verdict.String("file", BytesToUtf16(entry->name)).String("status", status).Text());
            continue;
        }
        // Reached by a line that does not parse and by "-" in a list read from standard input.
        // Neither sets properLines.
        ++counts.improper;
        if (settings.warn)
            Err("fwunpack: crc: " + ShellQuoted(listName) + ": " + std::to_string(lineNumber) +
                ": improperly formatted CRC-16 checksum line\n");
        verdicts.push_back(verdict.Null("file").String("status", "improperly formatted").Text());
    }
    WarnAtEnd(listName, counts, settings);
    // verified > 0 is needed on its own: with --ignore-missing and three missing files, unread and
    // mismatched are both 0, and without this test the list would pass with nothing checked.
    // Improper lines count against the list just under --strict.
    const bool ok = counts.properLines && counts.verified > 0 && counts.unread == 0 &&
                    counts.mismatched == 0 && (!settings.strict || counts.improper == 0);
    // Adds one for the list, however many of its files failed; the numbers per file are in the
    // record below.
    if (!ok)
        ++tally->failed;
    tally->results.push_back(record.String("status", ok ? "ok" : "failed")
                                 .Array("results", verdicts)
                                 .Number("improperlyFormatted", static_cast<int64_t>(counts.improper))
                                 .Number("unread", static_cast<int64_t>(counts.unread))
                                 .Number("mismatched", static_cast<int64_t>(counts.mismatched))
                                 .Number("verified", static_cast<int64_t>(counts.verified))
                                 .Text());
    return ok;
}

// --quiet, --status and --warn as sha256sum takes them: the last one counts.
void ReadCheckFlags(const ParsedArgs& parsed, CheckSettings* settings) {
    // Each of the three flags overwrites all three settings, so the loop relies on options being
    // in the order they were given: --quiet --warn ends with warn alone set.
    for (const auto& [name, value] : parsed.options) {
        if (name == u"quiet" || name == u"status" || name == u"warn") {
            settings->quiet = name == u"quiet";
            settings->status = name == u"status";
            settings->warn = name == u"warn";
        }
    }
    settings->ignoreMissing = parsed.Has(u"ignore-missing");
    settings->strict = parsed.Has(u"strict");
}

// sha256sum's refusal of a check flag without --check, in its order.
std::string FlagWithoutCheck(const CheckSettings& settings) {
    // The first match is the one named: --strict together with --ignore-missing complains of
    // --ignore-missing. --json is absent because plain crc takes it too.
    const char* flag = settings.ignoreMissing ? "--ignore-missing"
                       : settings.status      ? "--status"
                       : settings.warn        ? "--warn"
                       : settings.quiet       ? "--quiet"
                       : settings.strict      ? "--strict"
                                              : nullptr;
    return flag == nullptr ? std::string()
                           : std::string("the ") + flag + " option is meaningful only when verifying checksums";
}

}  // namespace

int RunCrc(std::span<const std::u16string> args) {
    // ParseCommand returns nothing when the run is to end there and leaves the status to return in
    // exitStatus.
    int exitStatus = kExitOk;
    const auto parsed = ParseCommand("crc", args, kOptions, kHelp, &exitStatus);
    if (!parsed)
        return exitStatus;
    const bool check = parsed->Has(u"check");
    CheckSettings settings;
    // Read even without --check, since FlagWithoutCheck finds misplaced flags in these settings.
    ReadCheckFlags(*parsed, &settings);
    settings.json = parsed->Has(u"json");
    if (!check) {
        const std::string misplaced = FlagWithoutCheck(settings);
        if (!misplaced.empty())
            return UsageError("crc", misplaced);
    }
    if (const std::u16string* value = parsed->Value(u"start")) {
        const auto number = ParseInteger(*value);
        // The range is tested before the cast to 16 bits, which would otherwise turn 0x10000 into
        // 0 without a word.
        if (!number || *number < 0 || *number > 0xFFFF)
            return UsageError("crc", "--start needs a value from 0 to 0xffff");
        settings.start = static_cast<uint16_t>(*number);
    }
    std::vector<std::u16string> operands = parsed->operands;
    if (operands.empty())
        operands.emplace_back(u"-");
    bool allGood = true;
    Tally tally;
    // The call stands left of && so that it runs for every operand; with allGood first, one
    // failure would skip the rest.
    for (const std::u16string& operand : operands)
        allGood = (check ? CheckList(operand, settings, &tally)
                         : ShowCrc(operand, settings.start, settings.json, &tally)) &&
                  allGood;
    // Printed once after the last operand, failures included, so that standard output is a single
    // JSON object.
    if (settings.json)
        Out(tally.Json(check ? "lists" : "results"));
    return allGood ? kExitOk : kExitFailure;
}

}  // namespace rvo::fwunpack
