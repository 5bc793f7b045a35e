// Many files in one call: each on one of several threads, what each prints
// shown in the order of the command line, and a progress line on a terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace rvo::fwunpack {

struct BatchSettings {
    std::string_view command;  // names the progress line
    unsigned threads = 1;
    bool progress = false;     // draw the progress line (a terminal, not --quiet)
};

// Does one item; returns whether it succeeded and adds the bytes it read to
// *bytes. Runs on a worker thread with its console output captured.
using BatchWork = std::function<bool(std::size_t item, uint64_t* bytes)>;

// Runs work for items 0 to count - 1 on settings.threads threads. Each item's
// output is printed once it and every item before it are done, so the output
// is the same for any number of threads. The progress line (items done, of
// count, bytes, elapsed time, rate) appears on standard error once the run
// has taken a second, is redrawn in place and is removed at the end. Returns
// how many items failed.
std::size_t RunBatch(std::size_t count, const BatchSettings& settings, const BatchWork& work);

// The number of threads when none is asked for: the processor's cores.
unsigned DefaultThreads();

// The value of -j: a whole number from 1 to 1024, or nothing.
std::optional<unsigned> ParseThreads(std::u16string_view text);

}  // namespace rvo::fwunpack
