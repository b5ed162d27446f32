#pragma once

// Properties that must hold for any user preset file applied to the host
// parameters: a text that is not XML or has another root changes nothing; in
// an accepted file, every parameter ends at its stored value (after the
// panel's fixer) clamped into its range, or at its default when the file has
// no readable, finite value for it, whatever it held before. Shared by the libFuzzer
// target and the seeded test in the editor tests.

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <string>
#include <vector>

#include "editor/strings_panel.h"
#include "editor/user_preset_file.h"
#include "processor/plugin/strings_processor.h"

namespace user_preset_checks
{

// The host parameters alone, without the processor's threads.
class ParameterHost : public juce::AudioProcessor
{
public:
    ParameterHost()
        : juce::AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true)),
          state(*this, nullptr, StringsProcessor::kStateType, StringsProcessor::createParameterLayout())
    {
    }

    const juce::String getName() const override { return "host"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

    juce::AudioProcessorValueTreeState state;
};

inline std::vector<juce::RangedAudioParameter*> ranged(juce::AudioProcessor& p)
{
    std::vector<juce::RangedAudioParameter*> out;
    for (auto* parameter : p.getParameters())
        if (auto* r = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            out.push_back(r);
    return out;
}

// Applies `text` as a preset file; returns an empty string when every
// property holds, else what failed.
inline std::string check(ParameterHost& host, const std::string& text)
{
    const auto parameters = ranged(host);
    // A fixed starting point away from the defaults.
    for (size_t i = 0; i < parameters.size(); ++i)
        parameters[i]->setValueNotifyingHost(parameters[i]->convertTo0to1(
            parameters[i]->getNormalisableRange().convertFrom0to1(static_cast<float>((i * 37) % 100) / 100.0f)));
    std::vector<float> before;
    for (auto* p : parameters)
        before.push_back(p->getValue());

    const juce::String rootTag = juce::String(StringsProcessor::kStateType) + "_PRESET";
    const auto xml = user_preset_file::parse(text.data(), text.size());
    const bool accepted = xml != nullptr && xml->hasTagName(rootTag);
    if (xml != nullptr)
    {
        const auto result =
            user_preset_file::applyToParameters(*xml, rootTag, host, &StringsPanel::fixPresetValue);
        if (result.accepted != accepted)
            return "accepted a file of another root";
        (void)user_preset_file::extraText(*xml);
    }

    for (size_t i = 0; i < parameters.size(); ++i)
    {
        auto* p = parameters[i];
        const float v = p->getValue();
        if (!std::isfinite(v) || v < 0.0f || v > 1.0f)
            return "value outside 0..1: " + p->getParameterID().toStdString();
        if (!accepted)
        {
            if (v != before[i])
                return "a rejected file changed " + p->getParameterID().toStdString();
            continue;
        }
        const juce::XmlElement* first = nullptr;
        for (auto* child : xml->getChildWithTagNameIterator("PARAM"))
            if (child->getStringAttribute("id") == p->getParameterID())
            {
                first = child;
                break;
            }
        double plain = 0.0;
        float expected = p->getDefaultValue();
        if (first != nullptr && user_preset_file::readPlainValue(*first, plain))
        {
            plain = StringsPanel::fixPresetValue(p->getParameterID(), plain, *xml);
            if (std::isfinite(plain))
            {
                const auto& range = p->getNormalisableRange();
                expected = p->convertTo0to1(static_cast<float>(
                    std::min(std::max(plain, double(range.start)), double(range.end))));
            }
        }
        // A choice parameter holds the nearest choice.
        expected = p->convertTo0to1(p->convertFrom0to1(expected));
        if (std::abs(v - expected) > 1e-6f)
            return "not the stored value nor the default: " + p->getParameterID().toStdString();
    }
    return {};
}

} // namespace user_preset_checks
