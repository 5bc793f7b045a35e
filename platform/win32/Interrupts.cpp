// The console's control events noted, not acted on, so that the run stops
// between its steps; a second one ends the process at once.
#include "platform/Interrupts.h"

#include <windows.h>

#include <atomic>

namespace rvo::platform {
namespace {

std::atomic<bool> interrupted{false};
std::atomic<bool> finished{false};

// The system ends the process a few seconds after a close, logoff or
// shutdown event's handler returns, or once it has waited 5 seconds: the
// handler waits, up to then, for the run to have cleaned up.
constexpr DWORD kCloseWaitMilliseconds = 4500;

BOOL WINAPI OnControlEvent(DWORD event) {
    if (interrupted.exchange(true))
        ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        for (DWORD waited = 0; !finished.load() && waited < kCloseWaitMilliseconds; waited += 10)
            Sleep(10);
    return TRUE;
}

}  // namespace

void WatchInterrupts() { SetConsoleCtrlHandler(OnControlEvent, TRUE); }

bool InterruptReceived() { return interrupted.load(); }

int InterruptedExitStatus() { return static_cast<int>(STATUS_CONTROL_C_EXIT); }

void RunFinished() { finished = true; }

}  // namespace rvo::platform
