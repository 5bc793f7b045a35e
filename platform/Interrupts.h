// A run that the user interrupts (Ctrl-C, SIGTERM, SIGHUP; on Windows the
// console's Ctrl-C, Ctrl-Break and close) stops at the next point where
// nothing is half-made, rather than where the signal finds it: a program
// that watches for interrupts asks InterruptReceived between its steps. A
// second interrupt ends the process at once, as the system would have.
#pragma once

namespace rvo::platform {

// Installs the handlers, for the whole process. The library never does.
void WatchInterrupts();

// Whether an interrupt has come since WatchInterrupts.
bool InterruptReceived();

// The exit status of an interrupted run: 128 + the signal's number (130
// for SIGINT), as a shell shows a process the signal ended; on Windows
// STATUS_CONTROL_C_EXIT, as the console reports a run that Ctrl-C ended.
int InterruptedExitStatus();

// Tells a handler that waits for the run (Windows: the console's close,
// after which the system ends the process) that it has finished.
void RunFinished();

}  // namespace rvo::platform
