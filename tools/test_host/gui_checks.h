#pragma once

// Host checks that drive the plug-in's real editor with synthesized mouse and
// keyboard input on the tests' X display:
//
// learn: a right click on the "tone" knob, "MIDI Learn" chosen from the
//   plug-in's learn menu, then a controller sent through processBlock: the
//   controller now moves "tone" (jump takeover), the assignment is in the MIDI
//   settings file; "Forget" from the same menu removes it again.
// flow:  a layer B preset chosen in the picker, MUTATE, UNDO, MUTATE, RESET,
//   UNDO, a user preset saved under a typed name, and that preset loaded from
//   the preset list of a fresh instance's editor; the offline render after
//   each step is compared sample for sample with what the step promises.
//
// Each returns the number of failed checks (each printed on one line);
// `screenshot`, when not empty, receives a PNG of the screen at one step.
// Threads: the main thread only, after a juce::ScopedJuceInitialiser_GUI and
// x11_guard::install().

#include <juce_core/juce_core.h>

namespace test_host
{

int checkMidiLearnThroughEditor(const juce::String& bundle, const juce::File& screenshot);
int checkLayerBFlowThroughEditor(const juce::String& bundle, const juce::File& screenshot);

} // namespace test_host
