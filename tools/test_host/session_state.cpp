/*
 * Helpers the host checks use on a loaded instance. The plug-in's own state is read and written by
 * unwrapping and rewrapping the host's VST3 state: binary XML whose IComponent child holds the
 * plug-in's bytes in base64. waitForValue processes empty blocks until a parameter arrives.
 * sendControllers injects controller messages. bounce re-prepares the plug-in for non-realtime
 * rendering and renders a fixed chord. rms, tailRms and identical measure or compare the resulting
 * samples.
 */
#include "session_state.h"

#include "message_loop.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace test_host
{
namespace
{

// Aliases of the header's constants, so every block here matches the checks' 48 kHz rate and
// 256-sample block.
constexpr double kRate = kCheckRate;
constexpr int kBlock = kCheckBlock;

} // namespace

// A plain sleep: unlike waitForValue, it neither processes blocks nor runs the message loop.
void waitMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

juce::File settingsFile()
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Application Support/BRELL AUDIO/Orvel Strings/Settings.xml");
}

juce::String fileText(const juce::File& file)
{
    // The placeholder lets checks compare text before and after even when the file is absent both
    // times.
    return file.existsAsFile() ? file.loadFileAsString() : juce::String("(no file)");
}

// The plug-in's own state document inside the host's VST3 state.
std::unique_ptr<juce::XmlElement> pluginState(PluginSession& session)
{
    juce::MemoryBlock hostBlob;
    session.plugin().getStateInformation(hostBlob);
    // Two layers of binary XML: the host's document, then the plug-in's bytes decoded from its
    // IComponent text. Either layer failing gives nullptr.
    auto head = juce::AudioProcessor::getXmlFromBinary(hostBlob.getData(), static_cast<int>(hostBlob.getSize()));
    if (head == nullptr)
        return nullptr;
    auto* component = head->getChildByName("IComponent");
    juce::MemoryBlock blob;
    if (component == nullptr || !blob.fromBase64Encoding(component->getAllSubText()))
        return nullptr;
    return juce::AudioProcessor::getXmlFromBinary(blob.getData(), static_cast<int>(blob.getSize()));
}

// Hands the plug-in these bytes as its state, the way a host reopening a
// project does.
void setPluginStateBytes(PluginSession& session, const juce::MemoryBlock& blob)
{
    // This builds the same IComponent wrapper that pluginState unwraps, so the two are inverses.
    juce::XmlElement head("VST3PluginState");
    head.createNewChildElement("IComponent")->addTextElement(blob.toBase64Encoding());
    juce::MemoryBlock hostBlob;
    juce::AudioProcessor::copyXmlToBinary(head, hostBlob);
    session.plugin().setStateInformation(hostBlob.getData(), static_cast<int>(hostBlob.getSize()));
}

void setPluginState(PluginSession& session, const juce::XmlElement& xml)
{
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary(xml, blob);
    setPluginStateBytes(session, blob);
}

float valueOf(PluginSession& session, const char* id)
{
    auto* p = session.findParameter(id);
    // -1 lies outside the normalised range 0 to 1, so a missing parameter never matches an
    // expected value.
    return p == nullptr ? -1.0f : p->getValue();
}

bool waitForValue(PluginSession& session, const char* id, float expected, int timeoutMs)
{
    return runUntil(
        [&] {
            // The tolerance absorbs float rounding of values such as 64/127.
            if (std::fabs(valueOf(session, id) - expected) < 1e-5f)
                return true;
            juce::AudioBuffer<float> buffer(2, kBlock);
            juce::MidiBuffer none;
            session.plugin().processBlock(buffer, none);
            return false;
        },
        timeoutMs);
}

// Processes one block with these controller messages on channel 1.
void sendControllers(PluginSession& session, std::initializer_list<std::pair<int, int>> controllers)
{
    juce::AudioBuffer<float> buffer(2, kBlock);
    buffer.clear();
    juce::MidiBuffer midi;
    int position = 0;
    for (const auto& [cc, value] : controllers)
        midi.addEvent(juce::MidiMessage::controllerEvent(1, cc, value), position++);
    session.plugin().processBlock(buffer, midi);
}

// Renders offline (the plug-in may wait for patch work under way) after the
// worker has had time to apply a restore.
StereoAudio bounce(PluginSession& session)
{
    // The non-realtime flag is set between release and prepare, so the new preparation sees it.
    // The 800 ms sleep lets the worker apply a restore first.
    session.plugin().releaseResources();
    session.plugin().setNonRealtime(true);
    session.plugin().prepareToPlay(kRate, kBlock);
    waitMs(800);
    std::vector<NoteEvent> events;
    for (int note : {48, 55, 60, 64})
    {
        // Note-ons at 0.02 s and note-offs (velocity 0) at 1.0 s leave 0.6 s of release tail in
        // the 1.6 s render.
        events.push_back({0.02, note, 100});
        events.push_back({1.0, note, 0});
    }
    return session.render(events, 1.6);
}

StereoAudio settledBounce(PluginSession& session)
{
    // This first render only delivers pending parameter changes; its samples are discarded.
    bounce(session);
    return bounce(session);
}

bool identical(const StereoAudio& a, const StereoAudio& b)
{
    // An empty render never counts as identical, not even to another empty one.
    return !a.left.empty() && a.left == b.left && a.right == b.right;
}

double rms(const StereoAudio& a)
{
    double sum = 0.0;
    for (size_t i = 0; i < a.left.size(); ++i)
        sum += double(a.left[i]) * a.left[i] + double(a.right[i]) * a.right[i];
    // The sum covers both channels, so it is divided by twice the length. Example: left all 0.5
    // and right all 0 gives sqrt(0.25N / 2N) ≈ 0.354.
    return a.left.empty() ? 0.0 : std::sqrt(sum / double(2 * a.left.size()));
}

double tailRms(const StereoAudio& a, double seconds)
{
    // For example, 0.5 s gives 24,000 samples at 48 kHz; a shorter render is measured whole. Since
    // n never exceeds the length, the start index cannot underflow.
    const size_t n = std::min(a.left.size(), static_cast<size_t>(seconds * kCheckRate));
    double sum = 0.0;
    for (size_t i = a.left.size() - n; i < a.left.size(); ++i)
        sum += double(a.left[i]) * a.left[i] + double(a.right[i]) * a.right[i];
    // This guard avoids dividing by zero for an empty render or zero seconds.
    return n == 0 ? 0.0 : std::sqrt(sum / double(2 * n));
}

} // namespace test_host
