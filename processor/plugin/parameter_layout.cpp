// The 27 host parameters: the sound table's 20 rows, the layer B preset choice,
// the mutate amount and the five mutate directions, in the order hosts see.

#include "processor/plugin/strings_processor.h"

#include "processor/core/param_spec.h"
#include "processor/core/preset_list.h"
#include "processor/core/value_text.h"

namespace
{

constexpr int kVersionHint = 1;

juce::StringArray toStringArray(const std::vector<std::string>& texts)
{
    juce::StringArray result;
    for (const auto& text : texts)
        result.add(juce::String::fromUTF8(text.c_str()));
    return result;
}

} // namespace

juce::String StringsProcessor::percentValueText(float value, int)
{
    return juce::String(value_text::percentOf(value));
}

juce::String StringsProcessor::amountValueText(float value, int)
{
    return juce::String(value_text::percentOf(value)) + " %";
}

juce::AudioProcessorValueTreeState::ParameterLayout StringsProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& row : ParamSpec::getTable())
    {
        const juce::ParameterID id{row.id, kVersionHint};
        if (row.choices.empty())
        {
            layout.add(std::make_unique<juce::AudioParameterFloat>(
                id, row.name, juce::NormalisableRange<float>(0.0f, 1.0f), row.defaultValue,
                juce::AudioParameterFloatAttributes().withStringFromValueFunction(&StringsProcessor::percentValueText)));
        }
        else
        {
            const int defaultIndex = juce::roundToInt(float(row.choices.size() - 1) * row.defaultValue);
            layout.add(std::make_unique<juce::AudioParameterChoice>(id, row.name, toStringArray(row.choices), defaultIndex));
        }
    }

    // The layer B preset choice; this is the first use of the preset lists.
    const auto& presets = PresetList::current();
    juce::StringArray presetNames;
    for (const auto& entry : presets)
        presetNames.add(juce::String::fromUTF8(entry.name.c_str()));
    const int warmBlanket = PresetList::indexOfName(presets, "Warm Blanket");
    layout.add(std::make_unique<juce::AudioParameterChoice>(juce::ParameterID{"layer_b", kVersionHint}, "Layer B",
                                                            presetNames, std::max(0, warmBlanket)));

    layout.add(std::make_unique<juce::AudioParameterFloat>(
        juce::ParameterID{"b_amount", kVersionHint}, "Mutate amount", juce::NormalisableRange<float>(0.0f, 1.0f), 0.3f,
        juce::AudioParameterFloatAttributes().withStringFromValueFunction(&StringsProcessor::amountValueText)));

    for (const char* word : {"bright", "len", "move", "aggr", "dirt"})
    {
        layout.add(std::make_unique<juce::AudioParameterChoice>(
            juce::ParameterID{juce::String("dir_") + word, kVersionHint}, juce::String("Mutate ") + word,
            juce::StringArray{"-", "off", "+"}, 1));
    }
    return layout;
}
