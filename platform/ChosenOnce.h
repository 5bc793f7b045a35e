// A value worked out on first use and kept for the life of the process,
// without a lock: a thread that finds it unset works it out itself and
// stores it. The work must give the same value every time, so threads that
// race on the first calls store equal values and at worst repeat the work.
// Being constant-initialised, a ChosenOnce at namespace scope needs no
// start-up code and no guard of the threads runtime, as a function-local
// static with a dynamic initialiser would.
#pragma once

#include <atomic>

namespace rvo::platform {

// T is a pointer or an integer whose value-initialised form (null, zero)
// means "not yet chosen": choose() never returns it.
template <typename T>
class ChosenOnce {
public:
    constexpr ChosenOnce() = default;
    ChosenOnce(const ChosenOnce&) = delete;
    ChosenOnce& operator=(const ChosenOnce&) = delete;

    // Relaxed order suffices: the value is all there is to see, and what it
    // points to (code, constant tables) never changes.
    template <typename Choose>
    T Get(Choose choose) {
        T value = value_.load(std::memory_order_relaxed);
        if (value == T{}) {
            value = choose();
            value_.store(value, std::memory_order_relaxed);
        }
        return value;
    }

private:
    std::atomic<T> value_{};
};

}  // namespace rvo::platform
