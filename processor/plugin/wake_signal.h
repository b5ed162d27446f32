#pragma once

// A wake-up call for a thread that sleeps between passes, which any thread
// may give, the audio thread included: signal takes no lock, allocates
// nothing and never blocks (an atomic flag, and a post of a POSIX semaphore
// when the flag was down). Signals given while the sleeper is busy collapse
// into one: its next wait returns at once.
//
// Threads: signal from any thread; wait from the one thread that sleeps on it.

#include <atomic>
#include <cerrno>
#include <ctime>

#include <semaphore.h>

class WakeSignal
{
public:
    WakeSignal() { sem_init(&semaphore, 0, 0); }
    ~WakeSignal() { sem_destroy(&semaphore); }
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    void signal() noexcept
    {
        if (!raised.exchange(true))
            sem_post(&semaphore);
    }

    // Sleeps until a signal or until `timeoutMs` passed; true when it was
    // signalled. A signal that comes while the waiter is past its sleep is
    // kept for the next wait.
    bool wait(int timeoutMs) noexcept
    {
        timespec deadline{};
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += timeoutMs / 1000;
        deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
        if (deadline.tv_nsec >= 1000000000L)
        {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
        while (sem_clockwait(&semaphore, CLOCK_MONOTONIC, &deadline) != 0 && errno == EINTR)
        {
        }
        // A post that lands after a timed-out wait stays on the semaphore:
        // the next wait then returns at once, which costs one extra pass.
        return raised.exchange(false);
    }

private:
    sem_t semaphore;
    std::atomic<bool> raised{false};
};
