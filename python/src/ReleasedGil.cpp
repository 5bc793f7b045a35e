#include "python/src/ReleasedGil.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace rvo::python {
namespace {

// A holder that took the flag longer ago than this is doing something else
// than the short stretch between two calls.
constexpr int64_t kHeldBriefly = 20'000;  // ns
// How long a thread spins for the flag before it takes the GIL without it.
constexpr int64_t kSpinLimit = 50'000;  // ns

// When the module thread that holds the flag took it (steady clock, ns);
// 0 when no one does.
std::atomic<int64_t> flagTakenAt{0};
// What this thread stored there, to let go of its own flag only.
thread_local int64_t ownStamp = 0;

int64_t Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// With one CPU the holder cannot run while another thread spins.
bool SpinningPays() {
    static const bool pays = std::thread::hardware_concurrency() > 1;
    return pays;
}

// Waits until the flag is free (or held too long) and takes it, or gives up
// after kSpinLimit. Reading the clock between two looks at the flag is the
// pause that keeps the spin from hammering its cache line.
void TakeFlag() {
    if (!SpinningPays())
        return;
    const int64_t start = Now();
    for (int64_t now = start; now - start < kSpinLimit; now = Now()) {
        int64_t holder = flagTakenAt.load(std::memory_order_relaxed);
        if ((holder == 0 || now - holder > kHeldBriefly) &&
            flagTakenAt.compare_exchange_weak(holder, now, std::memory_order_acquire)) {
            ownStamp = now;
            return;
        }
    }
}

// Lets the flag go, unless another thread has taken it over meanwhile.
void LetFlagGo() {
    if (ownStamp == 0)
        return;
    int64_t expected = ownStamp;
    flagTakenAt.compare_exchange_strong(expected, 0, std::memory_order_release);
    ownStamp = 0;
}

}  // namespace

ReleasedGil::ReleasedGil() : state_(PyEval_SaveThread()) { LetFlagGo(); }

ReleasedGil::~ReleasedGil() {
    TakeFlag();
    PyEval_RestoreThread(state_);
}

}  // namespace rvo::python
