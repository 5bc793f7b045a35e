// SIGINT, SIGTERM and SIGHUP noted, not acted on, so that the run stops
// between its steps; a second one ends the process at once.
#include "platform/Interrupts.h"

#include <csignal>

#include <atomic>

namespace rvo::platform {
namespace {

std::atomic<int> interruptSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

void OnInterrupt(int signal) {
    if (interruptSignal.exchange(signal) == 0)
        return;
    // The second: as if no handler had been there.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

void WatchInterrupts() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a read that waits on a terminal or a pipe gives up with
    // EINTR, so an interrupt also ends a run that waits for its input.
    action.sa_flags = 0;
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

bool InterruptReceived() { return interruptSignal.load() != 0; }

int InterruptedExitStatus() { return 128 + interruptSignal.load(); }

void RunFinished() {}

}  // namespace rvo::platform
