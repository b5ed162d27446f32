#pragma once

// Checks of what hosts do at the edges: a panic of thousands of note offs at
// one sample, a long bypass full of releases, an offline bounce after
// playing, and text typed into the host's parameter fields.
//
// Threads: the main thread only, after a juce::ScopedJuceInitialiser_GUI.

#include <juce_core/juce_core.h>

namespace test_host
{

// A chord held, then a note off for every key on 16 channels at one sample
// (and, in another render, 150 note on/off pairs before the chord's note offs
// at one sample): the chord dies away, at mix 0 and at mix 1. Returns the
// failures.
int checkPanic(const juce::String& bundle);

// A chord held before a bypass is released within it, after hundreds of other
// notes' releases: it has died away after the bypass. Returns the failures.
int checkBypassFlood(const juce::String& bundle);

// An offline bounce made after playing live equals, from its first sample,
// the bounce of a fresh instance given the same state (mix 1 and 0.5).
// Returns the failures.
int checkBounceAfterPlaying(const juce::String& bundle);

// Every parameter's texts, typed into the host's field, give its value back;
// text that is no value keeps the value. Returns the failures.
int checkTypedText(const juce::String& bundle);

} // namespace test_host
