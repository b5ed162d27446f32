#pragma once

// The test host's checks: each failed check prints one "FAIL:" line and is
// counted, and a command returns the count as its failures.
//
// Threads: the main thread only.

#include <juce_core/juce_core.h>

#include <cstdio>

namespace test_host
{

struct CheckReport
{
    int failures = 0;

    void operator()(bool ok, const juce::String& what)
    {
        if (!ok)
        {
            ++failures;
            std::printf("FAIL: %s\n", what.toRawUTF8());
        }
    }
};

} // namespace test_host
