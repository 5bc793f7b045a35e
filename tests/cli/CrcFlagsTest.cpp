// fwunpack crc and crc --check with the flags of sha256sum -c: verdicts,
// messages and exit statuses, and the same run of sha256sum on the same
// files where it is installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/cli/JsonDocument.h"
#include "tests/support/RunTool.h"
#include "tests/support/TestFiles.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace rvo::test {
namespace {

// Runs the fwunpack tool as a child program on small lists and files and compares its exit status,
// standard output, standard error and JSON with what is expected. One table of flag cases drives
// two tests: the first holds the results to literal values, the second to a real sha256sum run on
// the same lines. For that, a fixture writes each list twice, once with CRC-16 and once with
// SHA-256 digests, over the same named files. The comparison half is built only outside Windows;
// it goes through a shell and rewords sha256sum's messages before comparing, and its tests skip
// themselves where the program is not installed.
std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The lines a list may hold; each becomes a line of a CRC-16 list and the
// same line of a SHA-256 list.
enum class Line { Good, Changed, Missing, Dangling, Improper, Comment, StdinName };

// Files the lists name: good matches, changed does not, missing is gone.
class CrcLists {
public:
    // The expected results depend on these contents: "123456789" has the CRC-16 29b1, and
    // "changed" is listed under a digest that is not its own. The file missing must never be
    // written here, since two kinds of line rely on its absence.
    CrcLists() {
        WriteFile(dir_.File(u"good"), Bytes("123456789"));
        WriteFile(dir_.File(u"changed"), Bytes("changed"));
        std::error_code error;
        // The error_code overload reports a failed link instead of throwing. Without the link the
        // name dangling does not exist at all, which the cases expect to end the same way, as a
        // file that cannot be opened.
        std::filesystem::create_symlink(FromUtf16(dir_.File(u"missing")), FromUtf16(dir_.File(u"dangling")), error);
    }

    std::string Name(const char16_t* file) const { return Utf8(dir_.File(file)); }

    // The list of lines with CRC-16 digests (sha false) or SHA-256 ones.
    std::string List(const std::vector<Line>& lines, bool sha) const {
        // A digest of the right length for the list's kind, so that the line counts as properly
        // formatted. For SHA-256 it matches none of the files, which is why the Good line below
        // spells out its own digest; for CRC-16 it is the digest of good.
        const std::string good = sha ? std::string(64, '0') : "29b1";
        std::string text;
        for (Line line : lines) {
            switch (line) {
            case Line::Good:
                text += (sha ? "15e2b0d3c33891ebb0f1ef609ec419420c20e320ce94c65fbc8c3312448eb225" : "29b1") +
                        std::string("  ") + Name(u"good") + "\n";
                break;
            case Line::Changed: text += good + "  " + Name(u"changed") + "\n"; break;
            case Line::Missing: text += good + "  " + Name(u"missing") + "\n"; break;
            case Line::Dangling: text += good + "  " + Name(u"dangling") + "\n"; break;
            case Line::Improper: text += "not a list line\n"; break;
            // One enumerator gives two lines of text, a comment and an empty line. The table
            // expects neither to count as improperly formatted, but a list of nothing else still
            // fails, as no checksum line is found.
            case Line::Comment: text += "# a comment\n\n"; break;
            // The name - stands for standard input. It is a usable line in a list read from a
            // file, but counts as improperly formatted when the list itself comes from standard
            // input.
            case Line::StdinName: text += good + "  -\n"; break;
            }
        }
        return text;
    }

    // Writing under a name used before replaces that list, so a loop can reuse crc.list as long as
    // each run ends before the next call. The returned path is the one to pass to the tool.
    std::u16string WriteList(const std::vector<Line>& lines, const char16_t* name, bool sha) const {
        WriteFile(dir_.File(name), Bytes(List(lines, sha)));
        return dir_.File(name);
    }

private:
    TempDir dir_;
};

// One run of the check: the flags come before the list's name, and status is the exit status
// wanted from fwunpack. The standard error text is not held here, because the sha256sum comparison
// covers it.
struct FlagCase {
    std::vector<std::string> flags;
    std::vector<Line> lines;
    int status;
    std::vector<std::string> out;  // lines on standard output, names as NAME(file)
};

// Rows differ in small ways that matter. With --ignore-missing, a good line beside a missing one
// gives 0, but a missing line alone gives 1, because nothing was verified. An improper line gives
// 1 only with --strict or when no proper line is left.
const FlagCase kFlagCases[] = {
    {{}, {Line::Good, Line::Comment}, 0, {"good: OK"}},
    {{}, {Line::Good, Line::Improper}, 0, {"good: OK"}},
    {{"--strict"}, {Line::Good, Line::Improper}, 1, {"good: OK"}},
    {{"--warn"}, {Line::Good, Line::Improper}, 0, {"good: OK"}},
    {{"-w", "--strict"}, {Line::Improper, Line::Good}, 1, {"good: OK"}},
    {{"--quiet"}, {Line::Good, Line::Changed}, 1, {"changed: FAILED"}},
    {{"-q"}, {Line::Good}, 0, {}},
    {{"--status"}, {Line::Good, Line::Changed, Line::Missing, Line::Improper}, 1, {}},
    {{"--status"}, {Line::Good, Line::Improper}, 0, {}},
    {{"--status", "--strict"}, {Line::Good, Line::Improper}, 1, {}},
    // Of --quiet, --status and --warn the last one counts.
    {{"--status", "--warn"}, {Line::Good, Line::Improper}, 0, {"good: OK"}},
    {{"--warn", "--status"}, {Line::Good, Line::Improper}, 0, {}},
    {{"--status", "--quiet"}, {Line::Good, Line::Changed}, 1, {"changed: FAILED"}},
    {{}, {Line::Good, Line::Missing}, 1, {"good: OK", "missing: FAILED open or read"}},
    {{"--ignore-missing"}, {Line::Good, Line::Missing}, 0, {"good: OK"}},
    {{"--ignore-missing"}, {Line::Missing}, 1, {}},
    {{"--ignore-missing", "--status"}, {Line::Missing}, 1, {}},
    {{"--ignore-missing"}, {Line::Changed, Line::Missing}, 1, {"changed: FAILED"}},
    // A link to nothing cannot be opened as a file that is not there.
    {{"--ignore-missing"}, {Line::Good, Line::Dangling}, 0, {"good: OK"}},
    {{}, {Line::Dangling}, 1, {"dangling: FAILED open or read"}},
    {{}, {Line::Improper}, 1, {}},
    {{"--status"}, {Line::Comment}, 1, {}},
};

// Turns the short names of the table into the full paths the tool prints. "missing: FAILED open or
// read" is split at its first colon into the name missing and the rest, and the name goes through
// Name(). Each entry must therefore hold a colon, and its name must be plain ASCII, since
// characters are widened one by one.
std::string Expected(const CrcLists& lists, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += lists.Name(std::u16string(line.begin(), line.begin() + line.find(':')).c_str()) +
                line.substr(line.find(':')) + "\n";
    return text;
}

TEST(FwunpackCrcFlags, VerdictsAndStatusesAsSha256sumGivesThem) {
    const CrcLists lists;
    for (const FlagCase& c : kFlagCases) {
        const std::u16string list = lists.WriteList(c.lines, u"crc.list", false);
        std::vector<std::string> args = {"crc", "--check"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        args.push_back(Utf8(list));
        const ToolRun run = RunFwunpack(args);
        // Many rows share the same list file, so the flags and the number of lines identify the
        // failing row.
        const std::string label = ::testing::PrintToString(c.flags) + " " + std::to_string(c.lines.size());
        EXPECT_EQ(run.status, c.status) << label << run.err;
        EXPECT_EQ(run.out, Expected(lists, c.out)) << label;
    }
}

TEST(FwunpackCrcFlags, CheckFlagsWithoutCheckAreUsageErrors) {
    const struct {
        std::vector<std::string> flags;
        // The long spelling that the message must use, even when the short one was given: -w is
        // reported as --warn. In the rows with several flags the named one is also the last, so
        // they do not tell whether order or a fixed rank decides.
        const char* named;
    } cases[] = {
        {{"--quiet"}, "--quiet"},
        {{"-w"}, "--warn"},
        {{"--strict", "--status"}, "--status"},
        {{"--quiet", "--strict", "--ignore-missing"}, "--ignore-missing"},
        {{"--status", "--warn"}, "--warn"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"crc"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        args.push_back("-");
        const ToolRun run = RunFwunpack(args, std::string("x"));
        EXPECT_EQ(run.status, 2) << c.named;
        // rfind with position 0 can match only at the start, so this tests for a prefix and leaves
        // whatever follows the first line open.
        EXPECT_EQ(run.err.rfind(std::string("fwunpack: crc: the ") + c.named +
                                    " option is meaningful only when verifying checksums\n",
                                0),
                  0u)
            << run.err;
        // The operand - and the input "x" would give a digest, so empty output shows that the
        // flags are refused before anything is printed.
        EXPECT_EQ(run.out, "");
    }
}

TEST(FwunpackCrcFlags, NoOperandReadsStandardInput) {
    const ToolRun crc = RunFwunpack({"crc"}, std::string("123456789"));
    EXPECT_EQ(crc.status, 0) << crc.err;
    EXPECT_EQ(crc.out, "29b1  -\n");

    const CrcLists lists;
    // A list on standard input cannot name standard input as a file.
    const ToolRun check = RunFwunpack({"crc", "-c"}, lists.List({Line::Good, Line::StdinName}, false));
    // The second line is improper here, yet the status stays 0: one good line was verified and
    // --strict is not given.
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(check.out, lists.Name(u"good") + ": OK\n");
    EXPECT_EQ(check.err, "fwunpack: crc: WARNING: 1 line is improperly formatted\n");

    const ToolRun empty = RunFwunpack({"crc", "--check"}, std::string());
    // An empty list is a failure, not a success with nothing to do.
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.err, "fwunpack: crc: 'standard input': no properly formatted checksum lines found\n");
}

TEST(FwunpackCrcFlags, JsonCarriesEveryLinesVerdictAndTheCounts) {
    const CrcLists lists;
    const std::u16string list =
        lists.WriteList({Line::Good, Line::Improper, Line::Changed, Line::Missing}, u"crc.list", false);
    // --quiet is given on purpose: it must not drop the OK verdict from the JSON, where four
    // results are expected below. The second list does not exist, so one run covers both shapes of
    // list record.
    const ToolRun run = RunFwunpack({"crc", "--check", "--json", "--quiet", Utf8(list),
                                     Utf8(u"no such list")});
    EXPECT_EQ(run.status, 1);
    std::string error;
    const auto doc = ParseJsonDocument(run.out, &error);
    ASSERT_TRUE(doc) << error << "\n" << run.out;
    ASSERT_TRUE(HasExactly(*doc, {"lists", "count", "succeeded", "failed"})) << run.out;
    EXPECT_EQ((*doc)["count"].Int(), 2);
    // These counts are of lists, not of lines. The first list fails through its changed and
    // missing lines although one line matched, and the second cannot be opened, which gives 0 and
    // 2.
    EXPECT_EQ((*doc)["succeeded"].Int(), 0);
    EXPECT_EQ((*doc)["failed"].Int(), 2);
    const Json& first = (*doc)["lists"].items.at(0);
    ASSERT_TRUE(HasExactly(first, {"list", "status", "results", "improperlyFormatted", "unread",
                                   "mismatched", "verified"}))
        << run.out;
    EXPECT_EQ(first["list"].Str(), Utf8(list));
    EXPECT_EQ(first["status"].Str(), "failed");
    EXPECT_EQ(first["improperlyFormatted"].Int(), 1);
    EXPECT_EQ(first["unread"].Int(), 1);
    EXPECT_EQ(first["mismatched"].Int(), 1);
    // The four lines fall into four separate counts of 1. Only the matching line is verified; the
    // changed one, though its checksum was computed, is counted as mismatched.
    EXPECT_EQ(first["verified"].Int(), 1);
    const struct {
        int64_t line;
        // Null means that the record must hold a JSON null, as an improper line has no file name
        // to give.
        const char16_t* file;
        const char* status;
    } verdicts[] = {{1, u"good", "OK"},
                    {2, nullptr, "improperly formatted"},
                    {3, u"changed", "FAILED"},
                    {4, u"missing", "FAILED open or read"}};
    const Json& results = first["results"];
    // Must stop the test on a mismatch, because the loop below indexes the results by the size of
    // verdicts.
    ASSERT_EQ(results.items.size(), std::size(verdicts));
    for (std::size_t i = 0; i < std::size(verdicts); ++i) {
        const Json& verdict = results.items[i];
        EXPECT_TRUE(HasExactly(verdict, {"line", "file", "status"}));
        EXPECT_EQ(verdict["line"].Int(), verdicts[i].line);
        if (verdicts[i].file == nullptr)
            EXPECT_TRUE(verdict["file"].IsNull());
        else
            EXPECT_EQ(verdict["file"].Str(), lists.Name(verdicts[i].file));
        EXPECT_EQ(verdict["status"].Str(), verdicts[i].status);
    }
    const Json& second = (*doc)["lists"].items.at(1);
    EXPECT_TRUE(HasExactly(second, {"list", "status", "error"})) << run.out;
    EXPECT_EQ(second["status"].Str(), "failed");
    EXPECT_EQ(second["error"].Str(), "No such file or directory");
    // The messages on standard error stay as they are.
    EXPECT_NE(run.err.find("WARNING: 1 computed checksum did NOT match"), std::string::npos) << run.err;
}

TEST(FwunpackCrcFlags, JsonOfFilesGivesTheRecordsOfTheList) {
    const TempDir dir;
    WriteFile(dir.File(u"digits"), Bytes("123456789"));
    // The missing file stands between two readable inputs, so the test also shows that a failure
    // does not end the run: standard input is still digested, giving two successes, one failure
    // and status 1.
    const ToolRun run = RunFwunpack({"crc", "--json", Utf8(dir.File(u"digits")), Utf8(dir.File(u"gone")), "-"},
                                    std::string("1234"));
    EXPECT_EQ(run.status, 1);
    std::string error;
    const auto doc = ParseJsonDocument(run.out, &error);
    ASSERT_TRUE(doc) << error << "\n" << run.out;
    ASSERT_TRUE(HasExactly(*doc, {"results", "count", "succeeded", "failed"})) << run.out;
    EXPECT_EQ((*doc)["count"].Int(), 3);
    EXPECT_EQ((*doc)["succeeded"].Int(), 2);
    EXPECT_EQ((*doc)["failed"].Int(), 1);
    const auto& results = (*doc)["results"].items;
    ASSERT_EQ(results.size(), 3u);
    EXPECT_TRUE(HasExactly(results[0], {"file", "status", "crc", "digest"}));
    EXPECT_EQ(results[0]["file"].Str(), Utf8(dir.File(u"digits")));
    // The same checksum is given twice, as a number, 10673 in decimal, and as the hexadecimal text
    // 29b1.
    EXPECT_EQ(results[0]["crc"].Int(), 0x29b1);
    EXPECT_EQ(results[0]["digest"].Str(), "29b1");
    EXPECT_TRUE(HasExactly(results[1], {"file", "status", "error"}));
    EXPECT_EQ(results[1]["status"].Str(), "failed");
    EXPECT_EQ(results[2]["file"].Str(), "-");
    EXPECT_EQ(results[2]["digest"].Str(), "5349");
}

#ifndef _WIN32
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    // An empty search text is found at every position, so the loop would never end. AsCrc relies
    // on this guard when there is no list name to exchange.
    if (from.empty())
        return text;
    // The step past the inserted text keeps a replacement that contains the search text from being
    // replaced again, as happens in Quoted, where a quote becomes a sequence with three quotes in
    // it.
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

struct ShellRun {
    int status = -1;
    std::string out, err;
};

std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Makes one shell word of any text. Nothing is special inside single quotes except the quote
// itself, so each one closes the word, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'.
std::string Quoted(const std::string& word) {
    std::string quoted(1, '\'');
    return quoted.append(Replaced(word, "'", "'\\''")).append(1, '\'');
}

// The command is read by the shell as it stands, so callers must pass their operands through
// Quoted first. Output goes to two files in a directory of its own, which are read back while
// scratch still exists.
ShellRun Shell(const std::string& command) {
    const TempDir scratch;
    const std::string out = (scratch.Path() / "out").string(), err = (scratch.Path() / "err").string();
    const int status = std::system((command + " >" + Quoted(out) + " 2>" + Quoted(err)).c_str());
    ShellRun run;
    // std::system returns a wait status here, not an exit status. The exit code is defined only
    // for a normal exit; anything else becomes -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = Slurp(out);
    run.err = Slurp(err);
    return run;
}

bool HaveSha256sum() { return Shell("command -v sha256sum").status == 0; }

// What sha256sum says, in the words fwunpack crc uses for itself: its own
// name, the checksum's type and the lists' names.
std::string AsCrc(std::string text, const std::string& shaList, const std::string& crcList) {
    // Turns, for example, "sha256sum: WARNING: 1 line is improperly formatted" into the same
    // message starting with "fwunpack: crc: ". The colon and space in the search text keep other
    // mentions of the program's name as they are.
    text = Replaced(text, "sha256sum: ", "fwunpack: crc: ");
    text = Replaced(text, "SHA256", "CRC-16");
    return Replaced(text, shaList, crcList);
}

TEST(FwunpackCrcFlags, EveryFlagCaseMatchesSha256sum) {
    if (!HaveSha256sum())
        GTEST_SKIP() << "no sha256sum to compare with; the statuses are checked above";
    // Both lists of a row name the files of this one fixture, so the verdicts on standard output
    // can be compared without any rewording.
    const CrcLists lists;
    for (const FlagCase& c : kFlagCases) {
        const std::u16string crcList = lists.WriteList(c.lines, u"crc.list", false);
        const std::u16string shaList = lists.WriteList(c.lines, u"sha.list", true);
        std::vector<std::string> args = {"crc", "--check"};
        std::string shaCommand = "sha256sum --check";
        for (const std::string& flag : c.flags) {
            args.push_back(flag);
            // sha256sum has no -q; fwunpack takes it for --quiet.
            shaCommand += " " + (flag == "-q" ? std::string("--quiet") : flag);
        }
        args.push_back(Utf8(crcList));
        const ToolRun crc = RunFwunpack(args);
        const ShellRun sha = Shell(shaCommand + " " + Quoted(Utf8(shaList)));
        const std::string label = shaCommand;
        EXPECT_EQ(crc.status, sha.status) << label;
        EXPECT_EQ(crc.out, sha.out) << label;
        EXPECT_EQ(crc.err, AsCrc(sha.err, Utf8(shaList), Utf8(crcList))) << label;
    }
    // Standard input as the list, with a line that names standard input.
    const std::string crcText = lists.List({Line::Good, Line::StdinName, Line::Missing}, false);
    // The same three lines as crcText, but written to a file, since the shell feeds them to
    // sha256sum by redirection.
    const std::u16string shaList = lists.WriteList({Line::Good, Line::StdinName, Line::Missing}, u"sha.list", true);
    const ToolRun crc = RunFwunpack({"crc", "-c", "-w"}, crcText);
    const ShellRun sha = Shell("sha256sum -c -w < " + Quoted(Utf8(shaList)));
    EXPECT_EQ(crc.status, sha.status);
    EXPECT_EQ(crc.out, sha.out);
    // Neither program is told a list name when it reads standard input, so only the program name
    // and checksum type need exchanging.
    EXPECT_EQ(crc.err, AsCrc(sha.err, "", ""));
}

TEST(FwunpackCrcFlags, FailuresAndRefusalsAreWordedAsSha256sumWordsThem) {
    if (!HaveSha256sum())
        GTEST_SKIP() << "no sha256sum to compare with";
    const TempDir dir;
    WriteFile(dir.File(u"list"), Bytes("not a list line\n"));
    // Ends in a slash, so it serves both as a prefix for names and, alone, as a directory given
    // where a file is wanted. The names used without it need their special character at the very
    // start of the word.
    const std::string d = dir.Path().string() + "/";
    // Names that sha256sum quotes in its messages, each its own way.
    const std::vector<std::vector<std::string>> commands = {
        {d + "a b", d + "it's", d + "x\"y", d + "$x", d + "tab\there", d + "new\nline", d + "plain",
         d + "a#b~", "#at-start", "~at-start", "{", d + "{x}"},
        {"--check", d + "no such", d + "list", d},
        {d},
        {"--quiet", d + "x"},
        {"--ignore-missing", "--status", d + "x"},
    };
    for (const auto& words : commands) {
        std::vector<std::string> args = {"crc"};
        std::string shaCommand = "sha256sum";
        for (const std::string& word : words) {
            args.push_back(word);
            // Quoting makes the shell hand over the same words that fwunpack gets directly; a bare
            // #at-start would begin a shell comment and vanish.
            shaCommand.append(1, ' ').append(Quoted(word));
        }
        const ToolRun crc = RunFwunpack(args);
        const ShellRun sha = Shell(shaCommand);
        // A usage error is 2 for every fwunpack command; sha256sum gives 1.
        const bool usage = sha.err.find("\nTry ") != std::string::npos;
        EXPECT_EQ(crc.status, usage ? 2 : sha.status) << shaCommand;
        // Below, standard error is compared only up to the line that starts with "Try ". Where
        // there is none, find gives npos and substr keeps the whole text, so ordinary failures are
        // compared in full.
        EXPECT_EQ(crc.out, sha.out) << shaCommand;
        // A usage error's second line points to each program's own help.
        EXPECT_EQ(crc.err.substr(0, crc.err.find("\nTry ")),
                  AsCrc(sha.err, "", "").substr(0, AsCrc(sha.err, "", "").find("\nTry ")))
            << shaCommand;
    }
}
#endif

}  // namespace
}  // namespace rvo::test
