// Many files in one call: each on one of several threads, what each prints
// shown in the order of the command line, and a progress line on a terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/fwunpack/Args.h"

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
// has taken a second, is redrawn in place and is removed at the end. An
// interrupt (platform/Interrupts.h) stops the run once the items begun are
// done; no other is begun.
struct BatchOutcome {
    std::size_t failed = 0;
    std::size_t finished = 0;  // items done, failed ones included
};
BatchOutcome RunBatch(std::size_t count, const BatchSettings& settings, const BatchWork& work);

// A command's many-image form, IMAGE... -d DIR [-j N] [--quiet], checked.
struct Batch {
    BatchSettings settings;
    std::vector<std::u16string> outputs;  // DIR/NAME<suffix> of each operand
};

// Checks -j N (1 to 1024; default: the processor's cores) and that no two
// operands map to one output (usage errors), then that DIR is a directory
// (a failure); all before anything is read or written. NAME is an operand's
// file name without its last extension (a name that only starts with a dot
// has none), compared without case on Windows. Nothing, with the exit
// status in *exitStatus, when the batch cannot run.
std::optional<Batch> PrepareBatch(std::string_view command, const ParsedArgs& parsed,
                                  std::u16string_view suffix, int* exitStatus);

// The exit status of a batch: 0 when nothing failed, else a count of the
// failures on standard error and 1; for an interrupted run, how many
// images finished.
int FinishBatch(std::string_view command, const BatchOutcome& outcome, std::size_t count);

}  // namespace rvo::fwunpack
