// PrintConsole: to the sink a program set, else to standard output.
#include <atomic>

#include "platform/Platform.h"
#include "platform/StandardOutput.h"

namespace rvo::platform {
namespace {

std::atomic<const ConsoleSink*> currentSink{nullptr};

}  // namespace

const ConsoleSink* SetConsoleSink(const ConsoleSink* sink) {
    return currentSink.exchange(sink);
}

bool PrintConsole(const char16_t* text, std::size_t length) {
    if (const ConsoleSink* sink = currentSink.load())
        return sink->write(sink->context, text, length);
    return PrintToStandardOutput(text, length);
}

}  // namespace rvo::platform
