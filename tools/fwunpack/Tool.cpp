// The top level: which command runs, the tool's help and version.
#include <string_view>

#include "interface/RvoVersion.h"
#include "operations/TextConversion.h"
#include "platform/Interrupts.h"
#include "tools/fwunpack/Commands.h"
#include "tools/fwunpack/Console.h"
#include "tools/fwunpack/Program.h"
#include "tools/fwunpack/Report.h"

namespace rvo::fwunpack {
namespace {

constexpr char kHelp[] =
    "Usage: fwunpack COMMAND [ARGUMENTS]\n"
    "\n"
    "Turns packed firmware images back into plain images, and makes them again.\n"
    "\n"
    "Commands:\n"
    "  info IMAGE...              show the trailer and the decode's CRC-16 values\n"
    "  decode IMAGE -o OUTPUT     write the plain payload (-d DIR: many images)\n"
    "  hex2bin SOURCE [OUTPUT]    convert Intel HEX to BIN, or read a BIN file\n"
    "  crc FILE...                CRC-16/CCITT-FALSE of files\n"
    "  unpack IMAGE -o DIR        write the payload and a manifest, to edit (-d DIR:\n"
    "                             many images)\n"
    "  repack DIR -o IMAGE        make the packed image from an unpacked DIR\n"
    "  pack PAYLOAD -o IMAGE      make a fresh packed image of a payload\n"
    "\n"
    "An IMAGE, PAYLOAD or OUTPUT named - is standard input or output (./- is a\n"
    "file named -).\n"
    "\n"
    "  -h, --help [COMMAND]       this text, or the help of COMMAND (as\n"
    "                             'fwunpack help COMMAND' and 'fwunpack COMMAND\n"
    "                             --help' show it)\n"
    "  --version                  the version\n"
    "\n"
    "Exit status: 0 on success, 1 when something asked for failed, 2 for usage\n"
    "errors.\n";

// A command's name as typed and the function that runs it. run gets the arguments after the name
// and returns the exit status.
struct Command {
    std::u16string_view name;
    int (*run)(std::span<const std::u16string>);
};

// FindCommand searches this table for both running and help, so a new entry is enough to make a
// command known. The list in kHelp is separate text and has to be changed with it.
constexpr Command kCommands[] = {
    {u"info", RunInfo},
    {u"decode", RunDecode},
    {u"hex2bin", RunHexToBin},
    {u"crc", RunCrc},
    {u"unpack", RunUnpack},
    {u"repack", RunRepack},
    {u"pack", RunPack},
};

}  // namespace

// An empty result means the command is over and must return *exitStatus: kExitOk after help, the
// usage status after a bad argument. On success *exitStatus is left as the caller set it.
std::optional<ParsedArgs> ParseCommand(std::string_view command, std::span<const std::u16string> args,
                                       std::span<const OptionSpec> options, std::string_view help,
                                       int* exitStatus) {
    // Tested before ParseArgs, so a request for help is answered even when the other arguments
    // would not parse.
    if (WantsHelp(args)) {
        Out(help);
        *exitStatus = kExitOk;
        return std::nullopt;
    }
    std::string error;
    auto parsed = ParseArgs(args, options, &error);
    if (!parsed)
        *exitStatus = UsageError(command, error);
    return parsed;
}

namespace {

const Command* FindCommand(std::u16string_view name) {
    for (const Command& command : kCommands)
        if (command.name == name)
            return &command;
    return nullptr;
}

// fwunpack --help [COMMAND] and fwunpack help [COMMAND].
int ShowHelp(std::span<const std::u16string> args) {
    if (args.empty()) {
        Out(kHelp);
        return kExitOk;
    }
    if (args.size() > 1)
        return UsageError("", ExtraOperand(args[1]));
    const Command* command = FindCommand(args.front());
    if (command == nullptr)
        return UsageError("", "unknown command '" + operations::ToUtf8(args.front()) + "'");
    // Runs the command as if --help had been typed after its name, so its help text stays with the
    // command. The array must outlive the call, because the span only points to it.
    const std::u16string help[] = {u"--help"};
    return command->run(std::span<const std::u16string>(help));
}

}  // namespace

// Picks what to run from the first argument alone; options of a command are left to that command.
// An unknown word that starts with - is reported as a misplaced option, any other as an unknown
// command.
int RunTool(std::span<const std::u16string> args) {
    if (args.empty())
        return UsageError("", "no command given");
    const std::u16string& first = args.front();
    if (first == u"--help" || first == u"-h" || first == u"help")
        return ShowHelp(args.subspan(1));
    if (first == u"--version") {
        if (args.size() > 1)
            return UsageError("", ExtraOperand(args[1]));
        // RVO_VERSION_STRING must be a string literal, as it is joined to its neighbours at
        // compile time.
        Out("fwunpack " RVO_VERSION_STRING "\n");
        return kExitOk;
    }
    if (const Command* command = FindCommand(first))
        return command->run(args.subspan(1));
    if (first.starts_with(u"-"))
        return UsageError("", UnknownOption(first) + " before the command");
    return UsageError("", "unknown command '" + operations::ToUtf8(first) + "'");
}

// The two setup calls come before RunTool so that they cover all of the command's work.
int RunProgram(std::span<const std::u16string> args) {
    ReserveStandardDescriptors();
    platform::WatchInterrupts();
    // FinishOutput receives the command's status and returns the one to go on with, because a
    // failed write to standard output is reported only at this point.
    int status = FinishOutput(RunTool(args));
    // An interrupt overrides whatever the command returned, even success.
    if (platform::InterruptReceived())
        status = platform::InterruptedExitStatus();
    platform::RunFinished();
    return status;
}

}  // namespace rvo::fwunpack
