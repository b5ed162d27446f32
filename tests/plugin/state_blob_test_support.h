#pragma once

// Helpers for tests that read or write a StringsProcessor's state blob as
// XML, as a host saving and reopening a project would. Message thread only,
// like the processor's own state calls.

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

#include "processor/plugin/strings_processor.h"

namespace plugin_test
{

// The processor's saved state, read back as XML (null when it does not parse).
inline std::unique_ptr<juce::XmlElement> stateXml(StringsProcessor& p)
{
    juce::MemoryBlock blob;
    p.getStateInformation(blob);
    return juce::AudioProcessor::getXmlFromBinary(blob.getData(), static_cast<int>(blob.getSize()));
}

// Hands `xml` to the processor as a host restoring a project would.
inline void setState(StringsProcessor& p, const juce::XmlElement& xml)
{
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary(xml, blob);
    p.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
}

} // namespace plugin_test
