#pragma once

// Ends one of the plug-in's own threads without ever killing it. JUCE's
// stopThread kills a thread that outlasts its timeout, but a killed thread
// that is not at a cancellation point runs on over the memory its owner is
// about to free. So the wait goes on past the timeout instead: the caller has
// already asked the thread to exit, and every long step of our threads polls
// that request, so the wait beyond the timeout only covers a step that cannot
// be cut short (the first build of the wavetable banks, for one).
//
// Threads: the thread that owns `thread` (never `thread` itself), after it
// asked the thread to exit and woke it.

#include <juce_core/juce_core.h>

// True when the thread ended within `timeoutMs`, false when it took longer
// (it has ended either way).
inline bool waitForThreadWithoutKilling(juce::Thread& thread, int timeoutMs)
{
    if (thread.waitForThreadToExit(timeoutMs))
        return true;
    thread.waitForThreadToExit(-1);
    return false;
}
