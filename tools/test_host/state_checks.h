#pragma once

// Host checks of the plug-in's state blob and MIDI controllers, through the
// real VST3 bundle: controllers mapped in the MIDI settings move their
// parameters; a saved state reopens in a new instance with every parameter,
// the MIDI settings (the settings file untouched) and a restored layer B patch
// (bit-identical render); an older state's "layer_b" maps by name; a corrupt,
// foreign or deeply nested blob leaves the instance unchanged, one of 1 MB
// full of references is read at once, and a deeply nested settings file
// leaves a new instance with the default settings.
//
// Each returns the number of failed checks (each printed on one line).
// Threads: the main thread only, after a juce::ScopedJuceInitialiser_GUI.

#include <juce_core/juce_core.h>

namespace test_host
{

int checkMidiControllers(const juce::String& bundle);
int checkStateRoundTrip(const juce::String& bundle);
int checkLegacyState(const juce::String& bundle);
int checkRefusedStates(const juce::String& bundle);

} // namespace test_host
