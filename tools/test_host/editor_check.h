#pragma once

// The plug-in's editor through the VST3 hosting, on a real X display: opened,
// resized, closed and opened again many times, its scale carried from one
// opening to the next, and a screenshot of the screen with the window on it.
//
// Threads: the main thread only (it runs the message loop itself).

#include <juce_audio_processors/juce_audio_processors.h>

namespace test_host
{

// Number of failed checks; each failure prints one line. `screenshot`, when
// not empty, receives a PNG of the whole screen while the editor shows.
// `theme`, when not empty, is saved as the user's theme first (the checks
// hold for whichever theme the user saved).
int checkEditor(const juce::String& bundle, int openings, const juce::File& screenshot, const juce::String& theme);

} // namespace test_host
