// The state blob the host keeps in its project: the parameter state as XML in
// JUCE's binary XML wrapper, marked with the ordering of the "layer_b" choices.

#include "processor/plugin/strings_processor.h"

#include "processor/core/preset_list.h"

namespace
{

// "layer_b" values of states with this mark or newer index the current preset
// list; older states index the legacy list.
constexpr int kPresetListVersion = 2;

} // namespace

void StringsProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    std::unique_ptr<juce::XmlElement> xml = parameters.copyState().createXml();
    if (xml == nullptr)
        return;
    // The layer B patch text travels only while a mutated patch is current;
    // a copy restored onto the state tree earlier is not written back.
    xml->removeAttribute("b_patch");
    xml->setAttribute("b_list", kPresetListVersion);
    copyXmlToBinary(*xml, destData);
}

void StringsProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    std::unique_ptr<juce::XmlElement> xml = getXmlFromBinary(data, sizeInBytes);
    if (xml == nullptr || !xml->hasTagName(parameters.state.getType()))
        return;

    // MIDI settings are not parameters: they never enter the parameter state.
    xml->deleteAllChildElementsWithTagName("MIDI_SETTINGS");

    if (xml->getIntAttribute("b_list", 0) < kPresetListVersion)
    {
        for (auto* param : xml->getChildWithTagNameIterator("PARAM"))
            if (param->getStringAttribute("id") == "layer_b")
                param->setAttribute("value", PresetList::mapLegacyIndex(param->getIntAttribute("value")));
    }

    parameters.replaceState(juce::ValueTree::fromXml(*xml));
}
