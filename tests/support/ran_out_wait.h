#pragma once

// A bounded wait that ran out ends the waiting of the waits after it in the
// same test: those look once and fail, saying they were not waited for. A
// test whose awaited thing never comes then fails within one bound, with its
// own messages, instead of adding bound to bound until ctest ends it.
//
// The note belongs to the running gtest test (and its start), so a wait that
// ran out in one test of a program never cuts the waits of the next test, nor
// those of the same test run again.
//
// Threads: any.

#include <gtest/gtest.h>

#include <mutex>
#include <string>

namespace ran_out_wait
{

namespace detail
{

struct Note
{
    std::mutex lock;
    const ::testing::TestInfo* test = nullptr;
    ::testing::TimeInMillis testStart = 0;
    bool set = false;
    std::string what;
};

inline Note& note()
{
    static Note n;
    return n;
}

// Whether `n` was noted in the running test; `n.lock` held.
inline bool inRunningTest(const Note& n)
{
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return n.set && n.test == test && (test == nullptr || n.testStart == test->result()->start_timestamp());
}

} // namespace detail

// Notes that the running test's wait for `what` ran out. The first such wait
// of a test is the one later messages name.
inline void noteRanOut(const std::string& what)
{
    auto& n = detail::note();
    std::lock_guard<std::mutex> hold(n.lock);
    if (detail::inRunningTest(n))
        return;
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    n.set = true;
    n.test = test;
    n.testStart = test == nullptr ? 0 : test->result()->start_timestamp();
    n.what = what;
}

// Whether a wait of the running test has run out: later waits look once.
inline bool earlierRanOut()
{
    auto& n = detail::note();
    std::lock_guard<std::mutex> hold(n.lock);
    return detail::inRunningTest(n);
}

// The message of a wait for `what` that looked once instead of waiting.
inline std::string notWaited(const std::string& what)
{
    auto& n = detail::note();
    std::lock_guard<std::mutex> hold(n.lock);
    const std::string earlier = detail::inRunningTest(n) ? n.what : std::string("(none)");
    return "not waited: " + what + " (an earlier wait of this test ran out: " + earlier + ")";
}

} // namespace ran_out_wait
