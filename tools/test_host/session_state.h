#pragma once

// What the host checks read and write on a loaded instance: the plug-in's own
// state document inside the host's VST3 state, the machine's MIDI settings
// file, controller messages sent through processBlock, and the offline render
// (a bounce) whose samples the checks compare.
//
// Threads: the main thread only, after a juce::ScopedJuceInitialiser_GUI.

#include "plugin_session.h"

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <memory>
#include <utility>

namespace test_host
{

constexpr double kCheckRate = 48000.0;
constexpr int kCheckBlock = 256;

// Sleeps the calling (main) thread.
void waitMs(int ms);

// The MIDI settings file under the current HOME.
juce::File settingsFile();
// A file's text, or "(no file)".
juce::String fileText(const juce::File& file);

// The plug-in's own state document inside the host's VST3 state.
std::unique_ptr<juce::XmlElement> pluginState(PluginSession& session);
// Hands the plug-in these bytes (or this document) as its state, the way a
// host reopening a project does.
void setPluginStateBytes(PluginSession& session, const juce::MemoryBlock& blob);
void setPluginState(PluginSession& session, const juce::XmlElement& xml);

// A parameter's normalised value; -1 when there is no such parameter.
float valueOf(PluginSession& session, const char* id);

// Processes empty blocks, with the message loop running between them, until
// the parameter holds `expected` (the plug-in moves parameters from its
// controller queue on a 60 Hz timer); false when `timeoutMs` passes first.
bool waitForValue(PluginSession& session, const char* id, float expected, int timeoutMs);

// Processes one block with these (controller, value) messages on channel 1.
void sendControllers(PluginSession& session, std::initializer_list<std::pair<int, int>> controllers);

// An offline render of a chord (four notes held for a second, 1.6 s in all)
// after preparing again for non-realtime rendering, in which the plug-in
// waits for its patch work before the first sample.
StereoAudio bounce(PluginSession& session);
// The same render taken twice, the second one kept. Host parameter changes
// reach the plug-in with its next block, where they glide (as a new layer B
// patch's level does): the first render delivers every change made since the
// last block, so the second starts from the settled sound whatever came
// before.
StereoAudio settledBounce(PluginSession& session);
// Same samples, and not empty.
bool identical(const StereoAudio& a, const StereoAudio& b);
double rms(const StereoAudio& a);
// The level of the last `seconds` of a render at the checks' rate.
double tailRms(const StereoAudio& a, double seconds);

} // namespace test_host
