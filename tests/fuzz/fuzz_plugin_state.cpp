// Fuzzes the plug-in's state blobs and MIDI settings files. The first byte
// picks what the rest is: a raw state blob, the XML text of a state (wrapped
// as a blob), or the text of a settings file. Checks: nothing crashes; a blob
// that is refused leaves the instance exactly as it was; an accepted one
// leaves every parameter finite and in range; the MIDI settings stay inside
// their allowed values and a foreign settings element changes nothing; a
// document the XML reader accepts is read as JUCE's own reader reads it.

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "processor/plugin/midi_control.h"
#include "processor/plugin/strings_processor.h"
#include "processor/plugin/xml_text.h"

namespace
{

juce::File folder;
StringsProcessor* processor = nullptr;  // deleted at exit
MidiControl* fileMidi = nullptr;

juce::String snapshot()
{
    juce::MemoryBlock blob;
    processor->getStateInformation(blob);
    auto xml = juce::AudioProcessor::getXmlFromBinary(blob.getData(), static_cast<int>(blob.getSize()));
    if (xml == nullptr)
        std::abort();
    // The worker may still be applying an earlier restore: its patch text is
    // not part of what a refused blob must leave alone.
    xml->removeAttribute("b_patch");
    return xml->toString();
}

void checkMidi(const MidiControl& midi)
{
    const int channel = midi.channel.load();
    if (channel < 0 || channel > 16 || !MidiControl::isOfferedBendRange(midi.bendRange.load()))
        std::abort();
    const float tune = midi.tune.load();
    if (!std::isfinite(tune) || tune < 430.0f || tune > 450.0f)
        std::abort();
    for (const auto& [cc, id] : midi.getLearnMap())
        if (cc < 0 || cc >= MidiControl::kLearnableControllers || midi.findParameter(id) == nullptr)
            std::abort();
}

void checkParameters()
{
    for (auto* p : processor->getParameters())
    {
        const float v = p->getValue();
        if (!std::isfinite(v) || v < 0.0f || v > 1.0f)
            std::abort();
    }
}

void fuzzState(const void* data, int size)
{
    auto xml = xml_text::fromBinary(data, size);
    const bool refused = xml == nullptr || xml->getTagName() != StringsProcessor::kStateType;
    const juce::String before = snapshot();
    processor->setStateInformation(data, size);
    if (refused && snapshot() != before)
        std::abort();
    checkParameters();
    checkMidi(processor->getMidiControl());
}

// The same elements, attributes (the first of each name: JUCE's reader
// keeps later ones too) and texts, in the same order.
bool sameDocument(const juce::XmlElement& ours, const juce::XmlElement& juces)
{
    if (ours.getTagName() != juces.getTagName() || ours.getNumChildElements() != juces.getNumChildElements())
        return false;
    juce::StringArray names;
    for (int i = 0; i < juces.getNumAttributes(); ++i)
        names.addIfNotAlreadyThere(juces.getAttributeName(i));
    if (names.size() != ours.getNumAttributes())
        return false;
    for (int i = 0; i < names.size(); ++i)
        if (ours.getAttributeName(i) != names[i]
            || ours.getAttributeValue(i) != juces.getStringAttribute(names[i]))
            return false;
    for (int i = 0; i < ours.getNumChildElements(); ++i)
        if (!sameDocument(*ours.getChildElement(i), *juces.getChildElement(i)))
            return false;
    return true;
}

void checkReadAsJuceReadsIt(const std::string& text, const juce::XmlElement& ours)
{
    // Safe to hand to JUCE's reader: it passed the screen.
    const size_t length = std::strlen(text.c_str());
    const auto juces = juce::parseXML(juce::String::fromUTF8(text.data(), static_cast<int>(length)));
    if (juces == nullptr || !sameDocument(ours, *juces))
        std::abort();
}

void fuzzSettings(const std::string& text, bool throughFile)
{
    const juce::File file = folder.getChildFile("Settings.xml");
    if (throughFile)
    {
        // A new instance reads the file when it is built.
        file.replaceWithData(text.data(), text.size());
        MidiControl fresh(*processor, "", "", file);
        checkMidi(fresh);
        return;
    }
    auto element = xml_text::parse(text.data(), text.size());
    if (element == nullptr)
        return;
    checkReadAsJuceReadsIt(text, *element);
    const juce::String before = fileMidi->toXml()->toString();
    fileMidi->fromXml(*element, false);
    if (element->getTagName() != "MIDI_SETTINGS" && fileMidi->toXml()->toString() != before)
        std::abort();
    checkMidi(*fileMidi);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Never the user's own settings: HOME is a fresh temporary folder.
    char pattern[] = "/tmp/orvel-fuzz-state-XXXXXX";
    if (char* made = ::mkdtemp(pattern))
    {
        ::setenv("HOME", made, 1);
        ::unsetenv("XDG_CONFIG_HOME");
        folder = juce::File(made);
    }
    processor = new StringsProcessor();
    processor->setRateAndBufferSizeDetails(48000.0, 256);
    processor->prepareToPlay(48000.0, 256);
    fileMidi = new MidiControl(*processor, "", "", folder.getChildFile("Settings.xml"));
    // Registered after the process-wide tables were built, so it runs before
    // they are destroyed: the processor's threads stop while they still exist.
    std::atexit([] {
        delete fileMidi;
        delete processor;
        folder.deleteRecursively();
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t mode = data[0] % 4;
    const auto* rest = data + 1;
    const size_t restSize = size - 1;
    const std::string text(reinterpret_cast<const char*>(rest), restSize);
    switch (mode)
    {
        case 0:
            fuzzState(rest, static_cast<int>(restSize));
            break;
        case 1:
        {
            // The text as a state document in the binary wrapper.
            juce::MemoryBlock blob;
            blob.append("VC2!", 4);
            const auto length = static_cast<juce::uint32>(restSize + 1);
            blob.append(&length, 4);
            blob.append(text.c_str(), restSize + 1);
            fuzzState(blob.getData(), static_cast<int>(blob.getSize()));
            break;
        }
        case 2:
            fuzzSettings(text, false);
            break;
        default:
            fuzzSettings(text, true);
            break;
    }
    return 0;
}
