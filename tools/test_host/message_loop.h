#pragma once

// The host's message loop, run by the checks themselves: timers, X events
// and the plug-in's run loop are served while a check waits; closing an
// editor the safe way; a screenshot of the whole screen.
//
// Threads: the main thread only.

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace juce
{
// JUCE's own step of the message loop (not in its public headers).
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace test_host
{

// Runs the message loop for a while.
void runFor(int milliseconds);

// Runs everything that is already waiting (X events, posted messages), and
// what those post in turn, until nothing is left.
void runPending();

// Runs the message loop until `done` holds; false when `timeoutMs` passes
// first.
bool runUntil(const std::function<bool()>& done, int timeoutMs);

// Closes an editor the way a host must with JUCE's X11 embedding: that
// embedding answers a ConfigureNotify of the plug-in's window with a posted
// callback holding a plain pointer to itself, so a callback still queued when
// the window is deleted runs on freed memory. The queue is run dry first;
// events that arrive later find no window and are dropped.
void closeEditor(std::unique_ptr<juce::AudioProcessorEditor>& editor);

// A PNG of the whole screen (ImageMagick's import), with the loop running
// meanwhile so the X server keeps answering.
bool takeScreenshot(const juce::File& file);

} // namespace test_host
