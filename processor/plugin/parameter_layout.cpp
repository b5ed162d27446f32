// The 27 host parameters: the sound table's 20 rows, the layer B preset choice,
// the mutate amount and the five mutate directions, in the order hosts see.

#include "processor/plugin/strings_processor.h"

#include "processor/core/param_spec.h"
#include "processor/core/preset_list.h"
#include "processor/core/value_from_text.h"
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

// A continuous parameter that reads its own value texts back (a host's text
// entry); text that is not one of its values keeps the value.
class TypedFloatParameter : public juce::AudioParameterFloat
{
public:
    TypedFloatParameter(const juce::String& id, const juce::String& name, float defaultValue,
                        juce::String (*toText)(float, int))
        : juce::AudioParameterFloat(juce::ParameterID{id, kVersionHint}, name,
                                    juce::NormalisableRange<float>(0.0f, 1.0f), defaultValue,
                                    juce::AudioParameterFloatAttributes().withStringFromValueFunction(toText)),
          rowId(id.toStdString())
    {
    }

private:
    float getValueForText(const juce::String& text) const override
    {
        float value = 0.0f;
        if (!value_text::continuousFromText(rowId, text.toStdString(), value))
            return static_cast<const juce::AudioProcessorParameter*>(this)->getValue();
        return convertTo0to1(value);
    }

    std::string rowId;
};

// A choice parameter that takes its choice texts back; text that names no
// choice keeps the value.
class TypedChoiceParameter : public juce::AudioParameterChoice
{
public:
    TypedChoiceParameter(const juce::String& id, const juce::String& name, const juce::StringArray& choiceTexts,
                         int defaultIndex)
        : juce::AudioParameterChoice(juce::ParameterID{id, kVersionHint}, name, choiceTexts, defaultIndex)
    {
        for (const auto& text : choiceTexts)
            names.push_back(text.toStdString());
    }

private:
    float getValueForText(const juce::String& text) const override
    {
        const int index = value_text::choiceFromText(names, text.toStdString());
        if (index < 0)
            return static_cast<const juce::AudioProcessorParameter*>(this)->getValue();
        return convertTo0to1(static_cast<float>(index));
    }

    std::vector<std::string> names;
};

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
        if (row.choices.empty())
        {
            layout.add(std::make_unique<TypedFloatParameter>(row.id, row.name, row.defaultValue,
                                                             &StringsProcessor::percentValueText));
        }
        else
        {
            const int defaultIndex = juce::roundToInt(float(row.choices.size() - 1) * row.defaultValue);
            layout.add(std::make_unique<TypedChoiceParameter>(row.id, row.name, toStringArray(row.choices), defaultIndex));
        }
    }

    // The layer B preset choice; this is the first use of the preset lists.
    const auto& presets = PresetList::current();
    juce::StringArray presetNames;
    for (const auto& entry : presets)
        presetNames.add(juce::String::fromUTF8(entry.name.c_str()));
    const int warmBlanket = PresetList::indexOfName(presets, "Warm Blanket");
    layout.add(std::make_unique<TypedChoiceParameter>("layer_b", "Layer B", presetNames, std::max(0, warmBlanket)));

    layout.add(std::make_unique<TypedFloatParameter>("b_amount", "Mutate amount", 0.3f,
                                                     &StringsProcessor::amountValueText));

    for (const char* word : {"bright", "len", "move", "aggr", "dirt"})
    {
        layout.add(std::make_unique<TypedChoiceParameter>(juce::String("dir_") + word, juce::String("Mutate ") + word,
                                                          juce::StringArray{"-", "off", "+"}, 1));
    }
    return layout;
}
