// A command whose output could not be written must not report success: each
// command, with standard output full, closed or a broken pipe, exits 1 and
// says why on standard error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/RunTool.h"
#include "tests/support/TestFiles.h"

namespace rvo::test {
namespace {

std::string SamplePath(const char* name) { return TestProgramDirectory() + "/" + name; }

TEST(FwunpackOutputErrors, EveryCommandExitsWith1WhenItsOutputIsLost) {
    const TempDir dir;
    const std::vector<std::vector<std::string>> commands = {
        {"--help"},
        {"--version"},
        {"info", "--help"},
        {"info", SamplePath("sample.pkg")},
        {"info", "--json", SamplePath("sample.pkg")},
        {"crc", SamplePath("sample.pkg"), SamplePath("sample.hex")},
        {"crc", "-"},
        {"hex2bin", SamplePath("sample.hex"), "--probe"},
        {"hex2bin", SamplePath("sample.hex"), "--probe", "--json"},
        {"decode", SamplePath("sample.pkg"), "-o", Utf8(dir.File(u"out.bin"))},
    };
    for (BrokenStdout how : {BrokenStdout::kUnwritable, BrokenStdout::kClosed, BrokenStdout::kBrokenPipe}) {
        for (const auto& args : commands) {
            const std::string shown = args[0] + " " + args.back() + " (" +
                                      std::to_string(static_cast<int>(how)) + ")";
            const ToolRun run = RunFwunpackWithBrokenStdout(args, how, std::string("123456789"));
            EXPECT_EQ(run.status, 1) << shown;
            EXPECT_NE(run.err.find("fwunpack: write error on standard output: "), std::string::npos)
                << shown << ": " << run.err;
            std::error_code error;
            std::filesystem::remove(dir.Path() / "out.bin", error);
        }
    }
}

// The error at exit adds to a failure, and leaves a usage error its status.
TEST(FwunpackOutputErrors, FailuresAndUsageErrorsKeepTheirStatus) {
    const ToolRun failed = RunFwunpackWithBrokenStdout(
        {"crc", SamplePath("sample.pkg"), SamplePath("missing.bin")}, BrokenStdout::kUnwritable);
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.err.find("missing.bin"), std::string::npos) << failed.err;
    EXPECT_NE(failed.err.find("write error on standard output"), std::string::npos) << failed.err;
    const ToolRun usage = RunFwunpackWithBrokenStdout({"crc", "--bogus"}, BrokenStdout::kUnwritable);
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.err.find("write error"), std::string::npos) << usage.err;
}

// A command that writes nothing to standard output has nothing to lose.
TEST(FwunpackOutputErrors, NoOutputNoError) {
    const ToolRun run = RunFwunpackWithBrokenStdout({"info", "--bogus"}, BrokenStdout::kClosed);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.find("write error"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace rvo::test
