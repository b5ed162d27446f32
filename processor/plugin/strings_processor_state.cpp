// The state blob the host keeps in its project: the parameter state as XML in
// JUCE's binary XML wrapper, marked with the ordering of the "layer_b" choices,
// with the mutated layer B patch text while one is current and a copy of the
// MIDI settings.

#include "processor/plugin/strings_processor.h"

#include "processor/core/preset_list.h"
#include "processor/plugin/layer_b_worker.h"
#include "processor/plugin/number_text.h"
#include "processor/plugin/xml_text.h"

#include <vector>

namespace
{

// "layer_b" values of states with this mark or newer index the current preset
// list; older states index the legacy list.
constexpr int kPresetListVersion = 2;

constexpr const char* kMidiSettingsTag = "MIDI_SETTINGS";

// Every stored value is read here, by a reader that cannot overflow however
// long the digits or the exponent, and handed on as a number, so the
// parameter state never reads the stored text itself. A value that is not a
// finite number in its parameter's range would be taken as it is and reach
// the engines: it reads as the default. The parameter state finds a
// parameter's value by its "id" in any child, so every child is looked at.
void repairParameterValues(juce::ValueTree& state, juce::AudioProcessorValueTreeState& parameters)
{
    static const juce::Identifier idKey("id");
    static const juce::Identifier valueKey("value");
    for (auto child : state)
    {
        auto* parameter = parameters.getParameter(child.getProperty(idKey).toString());
        if (parameter == nullptr || !child.hasProperty(valueKey))
            continue;
        const juce::var& stored = child.getProperty(valueKey);
        const auto& range = parameter->getNormalisableRange();
        double value = 0.0;
        if (!stored.isString() || !number_text::parse(stored.toString(), value) || value < range.start
            || value > range.end)
            value = parameter->convertFrom0to1(parameter->getDefaultValue());
        child.setProperty(valueKey, value, nullptr);
    }
}

} // namespace

void StringsProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    std::unique_ptr<juce::XmlElement> xml = parameters.copyState().createXml();
    if (xml == nullptr)
        return;
    // The layer B patch text travels only while a mutated or restored patch
    // is current, or a restore is still on its way to the worker (saving
    // right after a restore must not lose it); a preset chosen but not yet
    // selected by the worker wins over both. A copy left on the state tree
    // by an earlier restore is not written back as it is.
    xml->removeAttribute("b_patch");
    const std::string patchText = worker->patchTextForState();
    if (!patchText.empty())
        xml->setAttribute("b_patch", juce::String::fromUTF8(patchText.data(), static_cast<int>(patchText.size())));
    xml->setAttribute("b_list", kPresetListVersion);
    xml->addChildElement(midiControl.toXml().release());
    copyXmlToBinary(*xml, destData);
}

void StringsProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // JUCE's binary XML wrapper, read without handing broken UTF-8 to the
    // XML parser.
    std::unique_ptr<juce::XmlElement> xml = xml_text::fromBinary(data, sizeInBytes);
    // Tag names compare exactly: the parameter state refuses a root whose
    // name differs only in case, so such a blob must change nothing at all.
    if (xml == nullptr || xml->getTagName() != parameters.state.getType().toString())
        return;

    // This instance takes the saved MIDI settings; the settings file, shared
    // by every instance on the machine, stays as it is. They are not
    // parameters and never enter the parameter state.
    std::vector<juce::XmlElement*> settings;
    for (auto* child : xml->getChildIterator())
        if (child->getTagName() == kMidiSettingsTag)
            settings.push_back(child);
    if (!settings.empty())
        midiControl.fromXml(*settings.front(), false);
    for (auto* child : settings)
        xml->removeChildElement(child, true);

    if (number_text::intAttribute(*xml, "b_list", 0) < kPresetListVersion)
    {
        for (auto* param : xml->getChildWithTagNameIterator("PARAM"))
            if (param->getStringAttribute("id") == "layer_b")
                param->setAttribute("value", PresetList::mapLegacyIndex(number_text::intAttribute(*param, "value", 0)));
    }

    const juce::String patchText = xml->getStringAttribute("b_patch");
    juce::ValueTree state = juce::ValueTree::fromXml(*xml);
    repairParameterValues(state, parameters);
    parameters.replaceState(state);

    // Without a patch text the state plays its preset as stored, whatever
    // was loaded before: a mutated or restored patch of the same preset is
    // replaced, and a preset already current as stored is left alone.
    const int index = juce::roundToInt(layerBParameter->convertFrom0to1(layerBParameter->getValue()));
    if (patchText.isNotEmpty())
        worker->post({BWorker::restore, index, patchText.toStdString()});
    else if (!worker->playsPresetAsStored(index))
        worker->post({BWorker::select, index, {}});
}
