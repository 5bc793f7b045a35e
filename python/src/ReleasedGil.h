// The GIL let go while the library works, and taken back after it.
#pragma once

#include <Python.h>

namespace rvo::python {

// Lets the GIL go for its lifetime. Every library call of the module goes
// through it, so threads that call the module in a loop decode in parallel.
//
// Taking the GIL back is where such threads lose their time: a thread that
// finds it held sleeps on the interpreter's condition variable and waits
// to be woken, which costs as much as a decode, although the holder lets
// it go again within a microsecond or two (the rest of its call, the
// loop, the next call). So a thread coming back first queues behind the
// other threads of this module that have just come back: it spins on a
// flag that such a thread holds from taking the GIL back to letting it go
// in its next call, and takes the GIL once that flag is free, when the GIL
// is free too. The flag is only a hint and guards nothing (the GIL does):
// a holder that keeps it longer than a short call takes is running other
// Python code, and a thread that has spun for long enough takes the GIL
// the interpreter's way, sleeping until it is free.
class ReleasedGil {
public:
    ReleasedGil();
    ~ReleasedGil();
    ReleasedGil(const ReleasedGil&) = delete;
    ReleasedGil& operator=(const ReleasedGil&) = delete;

private:
    PyThreadState* state_;
};

}  // namespace rvo::python
