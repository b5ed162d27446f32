#pragma once

// A wake-up call for a thread that sleeps between passes, which any thread
// may give, the audio thread included: signal allocates nothing and never
// waits for the sleeper's mutex (an atomic flag, a try of the mutex and a
// notify of the condition variable). Signals given while the sleeper is busy
// collapse into one: its next wait returns at once.
//
// Threads: signal from any thread; wait from the one thread that sleeps on it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

class WakeSignal
{
public:
    void signal() noexcept
    {
        raised.store(true);
        // The sleeper looks at the flag under the mutex. Passing through the
        // mutex after raising the flag means the sleeper either has not
        // looked yet (and sees the flag) or sleeps already (and the notify
        // reaches it). When the mutex is held, the signal does not wait for
        // it: if the sleeper is the holder, between its look and its sleep
        // (a short window), the notify can miss it, and it finds the flag
        // when its timed wait ends.
        if (mutex.try_lock())
            mutex.unlock();
        condition.notify_one();
    }

    // Sleeps until a signal or until `timeoutMs` passed; true when it was
    // signalled. A signal that comes while the waiter is past its sleep is
    // kept for the next wait.
    bool wait(int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(mutex);
        condition.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return raised.load(); });
        return raised.exchange(false);
    }

private:
    std::mutex mutex;
    std::condition_variable condition;
    std::atomic<bool> raised{false};
};
