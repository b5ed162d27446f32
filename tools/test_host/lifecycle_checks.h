#pragma once

// Checks of the plug-in's life in a host: many instances created, played and
// destroyed in one process while their layer B work is under way, and
// offline renders (bounces) that repeat exactly.
//
// Threads: the main thread only, after a juce::ScopedJuceInitialiser_GUI.

#include <juce_core/juce_core.h>

namespace test_host
{

// 30 create-play-destroy cycles, each destroyed while a level measurement
// (a layer B preset change or a restored patch) runs: every destruction ends
// within a second and no thread is left behind. Returns the failures.
int checkLifecycles(const juce::String& bundle);

// Two offline renders of the same set-up, started at once after loading, are
// identical. Returns the failures.
int checkOfflineBounce(const juce::String& bundle);

} // namespace test_host
