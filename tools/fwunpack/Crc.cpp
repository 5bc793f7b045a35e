// fwunpack crc: CRC-16/CCITT-FALSE of whole files, in the form of sha256sum.
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "Args.h"
#include "Commands.h"
#include "Console.h"
#include "Crc16.h"
#include "Format.h"
#include "Platform.h"
#include "Report.h"
#include "Text.h"

namespace rvo::fwunpack {
namespace {

constexpr char kHelp[] =
    "Usage: fwunpack crc [--start VALUE] FILE...\n"
    "\n"
    "Prints the CRC-16/CCITT-FALSE (polynomial 0x1021, initial value 0xffff, not\n"
    "reflected, no final XOR) of each FILE as four hex digits, two spaces and\n"
    "the name. FILE - is standard input. Files of any length are covered whole.\n"
    "\n"
    "  --start VALUE  continue from VALUE (0 to 0xffff, decimal or 0x hex)\n"
    "                 instead of 0xffff: the CRC of a first part, given here,\n"
    "                 continued over FILE equals the CRC of both parts together\n"
    "\n"
    "Exit status: 0 when every FILE was read, 1 otherwise, 2 for usage errors.\n";

constexpr OptionSpec kOptions[] = {{u"start", 0, true}};

struct FileCloser {
    void operator()(std::FILE* stream) const { std::fclose(stream); }
};

// Continues crc over everything stream holds; false on a read error.
bool CrcOfStream(std::FILE* stream, uint16_t* crc) {
    static uint8_t buffer[64 * 1024];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, stream)) > 0)
        *crc = Crc16Update(*crc, buffer, count);
    return !std::ferror(stream);
}

std::FILE* StandardInput() {
#ifdef _WIN32
    // Bytes as they are: no CR LF folding, no end at 0x1A.
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    return stdin;
}

// Prints the line for one file; false after reporting why it could not.
bool ShowCrc(const std::u16string& file, uint16_t start) {
    uint16_t crc = start;
    errno = 0;
    if (file == u"-") {
        if (!CrcOfStream(StandardInput(), &crc)) {
            ReportFailure("crc", file, "cannot read: " + SystemReason());
            return false;
        }
    } else {
        const std::unique_ptr<std::FILE, FileCloser> stream(platform::OpenFile(file.c_str(), "rb"));
        if (!stream) {
            ReportFailure("crc", file, "cannot open: " + SystemReason());
            return false;
        }
        if (!CrcOfStream(stream.get(), &crc)) {
            ReportFailure("crc", file, "cannot read: " + SystemReason());
            return false;
        }
    }
    Out(HexDigits(crc, 4) + "  " + ToUtf8(file) + "\n");
    return true;
}

}  // namespace

int RunCrc(std::span<const std::u16string> args) {
    int exitStatus = kExitOk;
    const auto parsed = ParseCommand("crc", args, kOptions, kHelp, &exitStatus);
    if (!parsed)
        return exitStatus;
    if (parsed->operands.empty())
        return UsageError("crc", "no FILE given (- reads standard input)");
    uint16_t start = 0xFFFF;
    if (const std::u16string* value = parsed->Value(u"start")) {
        const auto number = ParseInteger(*value);
        if (!number || *number < 0 || *number > 0xFFFF)
            return UsageError("crc", "--start needs a value from 0 to 0xffff");
        start = static_cast<uint16_t>(*number);
    }
    bool allRead = true;
    for (const std::u16string& file : parsed->operands)
        allRead = ShowCrc(file, start) && allRead;
    return allRead ? kExitOk : kExitFailure;
}

}  // namespace rvo::fwunpack
