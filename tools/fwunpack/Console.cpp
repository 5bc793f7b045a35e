/*
 * Sends text to the standard streams, or into the innermost OutputCapture of the calling thread.
 * The first failed write to standard output stores its error text, which stops later writes there
 * and is turned into an exit status by FinishOutput, so that call belongs after the last Out or
 * Replay.
 */
#include "tools/fwunpack/Console.h"

#include <cstdlib>
#include <string>

#include "platform/Platform.h"
#include "tools/fwunpack/ExitStatus.h"

namespace rvo::fwunpack {
namespace {

// Why standard output failed; empty while it has not.
std::string outputFailure;

// Where Out and Err put their text on this thread instead, if anywhere.
thread_local OutputCapture* capture = nullptr;

bool Write(platform::StandardStream stream, std::string_view text) {
    return platform::WriteStandardStream(stream, text.data(), text.size());
}

}  // namespace

bool Out(std::string_view text) {
    // Tested before outputFailure, which has no lock: a capturing thread returns without touching
    // it.
    if (capture != nullptr) {
        capture->Keep(false, text);
        return true;
    }
    if (!outputFailure.empty())
        return false;
    if (Write(platform::StandardStream::kOutput, text))
        return true;
    outputFailure = platform::ErrorText(platform::LastErrorCode());
    return false;
}

void Err(std::string_view text) {
    if (capture != nullptr)
        capture->Keep(true, text);
    else
        Write(platform::StandardStream::kError, text);
}

bool ErrIsTerminal() { return platform::IsTerminal(platform::StandardStream::kError); }

unsigned ErrTerminalColumns() { return platform::TerminalColumns(platform::StandardStream::kError); }

// Captures nest: the destructor restores outer, so they must end in reverse order, on the thread
// that made them.
OutputCapture::OutputCapture() : outer(capture) { capture = this; }

OutputCapture::~OutputCapture() { capture = outer; }

void OutputCapture::Keep(bool toErr, std::string_view text) {
    // Joins only neighbours of one stream, which keeps the order between the two streams.
    if (!pieces.empty() && pieces.back().toErr == toErr)
        pieces.back().text.append(text);
    else
        pieces.push_back({toErr, std::string(text)});
}

void Replay(const std::vector<OutputPiece>& pieces) {
    for (const OutputPiece& piece : pieces) {
        if (piece.toErr)
            Err(piece.text);
        else
            Out(piece.text);
    }
}

void ReserveStandardDescriptors() {
    // _Exit runs no exit handlers or static destructors.
    if (!platform::ReserveStandardDescriptors())
        std::_Exit(kExitFailure);
}

int FinishOutput(int status) {
    if (outputFailure.empty())
        return status;
    Err("fwunpack: write error on standard output: " + outputFailure + "\n");
    return status == kExitOk ? kExitFailure : status;
}

}  // namespace rvo::fwunpack
