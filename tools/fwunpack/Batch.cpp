#include "tools/fwunpack/Batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "operations/TextConversion.h"
#include "platform/Interrupts.h"
#include "platform/Platform.h"
#include "platform/ReplaceFile.h"
#include "tools/fwunpack/Console.h"
#include "tools/fwunpack/Report.h"

namespace rvo::fwunpack {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kQuietStart = std::chrono::seconds(1);
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr unsigned kMaxThreads = 1024;

struct Slot {
    bool done = false;
    bool ok = false;
    std::vector<OutputPiece> output;
};

// What the workers share with the thread that prints.
struct Shared {
    explicit Shared(std::size_t count) : slots(count) {}

    std::mutex lock;
    std::condition_variable changed;
    std::vector<Slot> slots;
    std::size_t done = 0;
    uint64_t bytes = 0;
    unsigned working = 0;  // workers that have not stopped
    std::atomic<std::size_t> next{0};
};

// Takes items in order until none is left or the run is interrupted; an
// item begun is finished, so an interrupt leaves nothing half-made.
void Work(Shared& shared, const BatchWork& work) {
    for (std::size_t item;
         !platform::InterruptReceived() && (item = shared.next.fetch_add(1)) < shared.slots.size();) {
        uint64_t bytes = 0;
        bool ok;
        std::vector<OutputPiece> output;
        {
            OutputCapture capture;
            ok = work(item, &bytes);
            output = capture.Take();
        }
        const std::lock_guard<std::mutex> hold(shared.lock);
        Slot& slot = shared.slots[item];
        slot.done = true;
        slot.ok = ok;
        slot.output = std::move(output);
        shared.bytes += bytes;
        // The printing thread looks every kRedrawEvery anyway; waking it for
        // each image would cost two context switches an image.
        if (++shared.done == shared.slots.size())
            shared.changed.notify_one();
    }
    const std::lock_guard<std::mutex> hold(shared.lock);
    --shared.working;
    shared.changed.notify_one();
}

std::string ProgressText(std::string_view command, std::size_t done, std::size_t count,
                         uint64_t bytes, double seconds) {
    const double megabytes = static_cast<double>(bytes) / 1e6;
    char text[160];
    std::snprintf(text, sizeof text, "%.*s: %zu/%zu images, %.1f MB, %.1f s, %.1f MB/s",
                  static_cast<int>(command.size()), command.data(), done, count, megabytes,
                  seconds, seconds > 0 ? megabytes / seconds : 0.0);
    return text;
}

// The line on standard error, drawn over itself with a carriage return and
// cut to fit the terminal: a line that wraps would leave a row behind at
// every redraw. The last column stays free, where some terminals wrap.
class ProgressLine {
public:
    void Draw(std::string text) {
        const unsigned columns = ErrTerminalColumns();
        if (columns > 1 && text.size() > columns - 1)
            text.resize(columns - 1);
        std::string line(1, '\r');
        line += text;
        if (text.size() < shown)
            line.append(shown - text.size(), ' ');
        Err(line);
        shown = text.size();
    }

    void Clear() {
        if (shown == 0)
            return;
        std::string blank(shown + 2, ' ');
        blank.front() = '\r';
        blank.back() = '\r';
        Err(blank);
        shown = 0;
    }

private:
    std::size_t shown = 0;
};

// The file name of path with its last extension replaced by suffix; a name
// that only starts with a dot has no extension.
std::u16string OutputName(const std::u16string& path, std::u16string_view suffix) {
    const auto separator = std::find_if(path.rbegin(), path.rend(), platform::IsPathSeparator);
    std::u16string name(separator.base(), path.end());
    const std::size_t dot = name.find_last_of(u'.');
    if (dot != std::u16string::npos && dot > 0)
        name.resize(dot);
    return name.append(suffix);
}

// Why a made name would not be a file of its own in DIR, as the file
// system takes it; empty when it would be.
std::string NameProblem(const std::u16string& name) {
    if (name.empty() || name == u"." || name == u"..")
        return "names no file of its own in the directory (\".\" and \"..\" are the directory and "
               "its parent)";
    if (!platform::KeepsItsForm(name))
        return "ends in a dot or a space, which Windows drops from a file name";
    return {};
}

// DIR/NAME<suffix> for each input, or a usage error naming the first two
// inputs that would share one output.
std::optional<std::vector<std::u16string>> OutputPaths(std::string_view command,
                                                       const std::vector<std::u16string>& inputs,
                                                       const std::u16string& directory,
                                                       std::u16string_view suffix, int* exitStatus) {
    std::map<std::u16string, std::size_t> owners;
    std::vector<std::u16string> outputs;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (inputs[i] == u"-") {
            *exitStatus = UsageError(command, "standard input (-) has no file name to make "
                                              "DIR/NAME from; give it with -o");
            return std::nullopt;
        }
        const std::u16string name = OutputName(inputs[i], suffix);
        if (const std::string problem = NameProblem(name); !problem.empty()) {
            *exitStatus = UsageError(command, operations::ToUtf8(inputs[i]) + ": the name made from it, '" +
                                                  operations::ToUtf8(name) + "', " + problem);
            return std::nullopt;
        }
        const auto [owner, added] = owners.emplace(platform::FileNameKey(name), i);
        if (!added) {
            *exitStatus = UsageError(command, operations::ToUtf8(inputs[owner->second]) + " and " +
                                                   operations::ToUtf8(inputs[i]) + " would both be written to " +
                                                   operations::ToUtf8(platform::JoinPath(directory, name)));
            return std::nullopt;
        }
        outputs.push_back(platform::JoinPath(directory, name));
    }
    return outputs;
}

// Whether a file can be made in directory, tried once with a staging file
// that goes at once, so that a DIR no image can be written to is one
// message rather than one for each image.
bool CanWriteIn(std::string_view command, const std::u16string& directory) {
    char16_t staging[platform::kStagingPathUnits];
    const std::u16string inside = directory + u"/probe";
    std::FILE* probe = platform::CreateTempFileBeside(inside.c_str(), staging, platform::kStagingPathUnits);
    if (probe == nullptr) {
        ReportFailure(command, directory,
                      "cannot write in the directory: " + platform::ErrorText(platform::LastErrorCode()));
        return false;
    }
    platform::FinishWrite(probe);
    platform::RemoveFile(staging);
    return true;
}

unsigned DefaultThreads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : std::min(cores, kMaxThreads);
}

std::optional<unsigned> ParseThreads(std::u16string_view text) {
    const std::optional<int64_t> value = ParseInteger(text);
    if (!value || *value < 1 || *value > kMaxThreads)
        return std::nullopt;
    return static_cast<unsigned>(*value);
}

}  // namespace

std::optional<Batch> PrepareBatch(std::string_view command, const ParsedArgs& parsed,
                                  std::u16string_view suffix, int* exitStatus) {
    const std::u16string& directory = *parsed.Value(u"directory");
    if (directory == u"-") {
        *exitStatus = UsageError(command, "-d takes a directory, not standard output (-)");
        return std::nullopt;
    }
    Batch batch;
    batch.settings.command = command;
    batch.settings.threads = DefaultThreads();
    if (const std::u16string* jobs = parsed.Value(u"jobs")) {
        const std::optional<unsigned> asked = ParseThreads(*jobs);
        if (!asked) {
            *exitStatus = UsageError(command, "-j takes a whole number from 1 to 1024");
            return std::nullopt;
        }
        batch.settings.threads = *asked;
    }
    auto outputs = OutputPaths(command, parsed.operands, directory, suffix, exitStatus);
    if (!outputs)
        return std::nullopt;
    batch.outputs = std::move(*outputs);
    const uint32_t attributes = platform::GetAttributes(directory.c_str());
    if (attributes == platform::kInvalidAttributes ||
        (attributes & platform::kAttributeDirectory) == 0) {
        // Nothing there, or no way to look: the system says which.
        ReportFailure(command, directory,
                      attributes == platform::kInvalidAttributes
                          ? "not a directory: " + platform::ErrorText(platform::LastErrorCode())
                          : "not a directory");
        *exitStatus = kExitFailure;
        return std::nullopt;
    }
    if (!CanWriteIn(command, directory)) {
        *exitStatus = kExitFailure;
        return std::nullopt;
    }
    batch.settings.progress = !parsed.Has(u"quiet") && ErrIsTerminal();
    return batch;
}

int FinishBatch(std::string_view command, const BatchOutcome& outcome, std::size_t count) {
    const std::size_t failed = outcome.failed;
    if (outcome.finished < count) {
        Err("fwunpack: " + std::string(command) + ": interrupted: " + std::to_string(outcome.finished - failed) +
            " of " + std::to_string(count) + " images finished" +
            (failed != 0 ? ", " + std::to_string(failed) + " failed" : "") + "; no other was begun\n");
        return kExitFailure;
    }
    if (failed == 0)
        return kExitOk;
    Err("fwunpack: " + std::string(command) + ": " + std::to_string(failed) + " of " +
        std::to_string(count) + " images failed\n");
    return kExitFailure;
}

BatchOutcome RunBatch(std::size_t count, const BatchSettings& settings, const BatchWork& work) {
    Shared shared(count);
    const unsigned threads =
        static_cast<unsigned>(std::min<std::size_t>(std::max(settings.threads, 1u), count));
    shared.working = threads;
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back(Work, std::ref(shared), std::cref(work));

    const Clock::time_point start = Clock::now();
    ProgressLine progress;
    std::size_t printed = 0, failed = 0;
    std::unique_lock<std::mutex> hold(shared.lock);
    // Until every item is printed, or the workers stopped (interrupted) and
    // every item they did is.
    while (printed < count && (shared.working > 0 || shared.slots[printed].done)) {
        shared.changed.wait_for(hold, kRedrawEvery, [&] { return shared.done == count || shared.working == 0; });
        // What the images done in order printed, runs of one stream joined,
        // so that a thousand summaries go out in one write.
        std::vector<OutputPiece> ready;
        for (; printed < count && shared.slots[printed].done; ++printed) {
            failed += shared.slots[printed].ok ? 0 : 1;
            for (OutputPiece& piece : shared.slots[printed].output) {
                if (!ready.empty() && ready.back().toErr == piece.toErr)
                    ready.back().text += piece.text;
                else
                    ready.push_back(std::move(piece));
            }
        }
        const std::size_t done = shared.done;
        const uint64_t bytes = shared.bytes;
        hold.unlock();
        if (!ready.empty())
            progress.Clear();
        Replay(ready);
        const auto elapsed = Clock::now() - start;
        if (settings.progress && elapsed >= kQuietStart && printed < count)
            progress.Draw(ProgressText(settings.command, done, count, bytes,
                                       std::chrono::duration<double>(elapsed).count()));
        hold.lock();
    }
    hold.unlock();
    progress.Clear();
    for (std::thread& worker : workers)
        worker.join();
    return {failed, printed};
}

}  // namespace rvo::fwunpack
