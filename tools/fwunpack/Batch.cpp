#include "Batch.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "Args.h"
#include "Console.h"

namespace rvo::fwunpack {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kQuietStart = std::chrono::seconds(1);
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr unsigned kMaxThreads = 1024;

struct Slot {
    bool done = false;
    bool ok = false;
    std::vector<ConsolePiece> output;
};

// What the workers share with the thread that prints.
struct Shared {
    explicit Shared(std::size_t count) : slots(count) {}

    std::mutex lock;
    std::condition_variable changed;
    std::vector<Slot> slots;
    std::size_t done = 0;
    uint64_t bytes = 0;
    std::atomic<std::size_t> next{0};
};

void Work(Shared& shared, const BatchWork& work) {
    for (std::size_t item; (item = shared.next.fetch_add(1)) < shared.slots.size();) {
        uint64_t bytes = 0;
        bool ok;
        std::vector<ConsolePiece> output;
        {
            ConsoleCapture capture;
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

// The line on standard error, drawn over itself with a carriage return.
class ProgressLine {
public:
    void Draw(const std::string& text) {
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

}  // namespace

std::size_t RunBatch(std::size_t count, const BatchSettings& settings, const BatchWork& work) {
    Shared shared(count);
    const unsigned threads =
        static_cast<unsigned>(std::min<std::size_t>(std::max(settings.threads, 1u), count));
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back(Work, std::ref(shared), std::cref(work));

    const Clock::time_point start = Clock::now();
    ProgressLine progress;
    std::size_t printed = 0, failed = 0;
    std::unique_lock<std::mutex> hold(shared.lock);
    while (printed < count) {
        shared.changed.wait_for(hold, kRedrawEvery, [&] { return shared.done == count; });
        // What the images done in order printed, runs of one stream joined,
        // so that a thousand summaries go out in one write.
        std::vector<ConsolePiece> ready;
        for (; printed < count && shared.slots[printed].done; ++printed) {
            failed += shared.slots[printed].ok ? 0 : 1;
            for (ConsolePiece& piece : shared.slots[printed].output) {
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
    return failed;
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

}  // namespace rvo::fwunpack
