// The wake-up of the layer B worker: a signal given before the
// wait, while waiting or in a burst wakes exactly one wait, and a wait
// without a signal sleeps its full time.

#include <gtest/gtest.h>

#include "processor/plugin/wake_signal.h"

#include <chrono>
#include <thread>

namespace
{

using Clock = std::chrono::steady_clock;

// A wait that a signal must end: far longer than a loaded machine keeps a
// signalled thread from running, so only a wait that missed its signal
// lasts half of it.
constexpr int kLongWaitMs = 20000;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

TEST(WakeSignal, EachBurstOfSignalsWakesOneWait)
{
    struct Case
    {
        const char* what;
        int signals;   // given before the first wait
        bool first;    // what the first wait returns
    };
    const Case cases[] = {
        {"no signal", 0, false},
        {"one signal", 1, true},
        {"a burst of signals", 5, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        WakeSignal wake;
        for (int i = 0; i < c.signals; ++i)
            wake.signal();
        // A kept signal ends the wait at once: its wait may be long, and a
        // wait that slept through it would show as one that took most of it.
        auto start = Clock::now();
        EXPECT_EQ(wake.wait(c.first ? kLongWaitMs : 40), c.first);
        if (c.first)
            EXPECT_LT(msSince(start), kLongWaitMs / 2.0) << "a signal given earlier is kept for the wait";
        else
            EXPECT_GE(msSince(start), 39.0) << "without a signal the wait lasts its full time";
        // The burst is spent: the next wait sleeps its full time.
        start = Clock::now();
        EXPECT_FALSE(wake.wait(40));
        EXPECT_GE(msSince(start), 39.0);
    }
}

TEST(WakeSignal, SignalFromAnotherThreadEndsALongWait)
{
    WakeSignal wake;
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        const auto start = Clock::now();
        std::thread signaller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            wake.signal();
        });
        EXPECT_TRUE(wake.wait(kLongWaitMs));
        signaller.join();
        EXPECT_LT(msSince(start), kLongWaitMs / 2.0) << "the signal ended the wait";
    }
}
