// The state blob's copy of the MIDI settings (applied to this instance only,
// never written to the shared settings file), stored parameter values that are
// not finite or out of range, and blobs that are refused as a whole.

#include <gtest/gtest.h>

#include <limits>

#include "plugin/midi_control_test_support.h"
#include "plugin/processor_test_support.h"

using namespace plugin_test;

namespace
{

juce::MemoryBlock stateBlob(StringsProcessor& p)
{
    juce::MemoryBlock blob;
    p.getStateInformation(blob);
    return blob;
}

std::unique_ptr<juce::XmlElement> stateXml(StringsProcessor& p)
{
    const auto blob = stateBlob(p);
    return juce::AudioProcessor::getXmlFromBinary(blob.getData(), static_cast<int>(blob.getSize()));
}

void setState(StringsProcessor& p, const juce::XmlElement& xml)
{
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary(xml, blob);
    p.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
}

// Everything a saved state holds, as text, for "nothing changed" checks.
juce::String snapshot(StringsProcessor& p)
{
    auto xml = stateXml(p);
    return xml == nullptr ? juce::String() : xml->toString();
}

juce::String settingsFileText(StringsProcessor& p)
{
    const auto file = p.getMidiControl().getSettingsFile();
    return file.existsAsFile() ? file.loadFileAsString() : juce::String("(none)");
}

void configureMidi(MidiControl& midi)
{
    midi.fromXml(*midi_test::settingsXml(R"(channel="5" bend="7" tune="442.5" takeover="pickup")",
                                         R"(<CC cc="21" param="mix"/><CC cc="74" param="tone"/>)"),
                 false);
}

} // namespace

TEST(StringsProcessorStateSettings, MidiSettingsTravelWithTheStateButNotIntoTheFile)
{
    StringsProcessor source;
    configureMidi(source.getMidiControl());
    const auto xml = stateXml(source);
    ASSERT_NE(xml, nullptr);
    auto* settings = xml->getChildByName("MIDI_SETTINGS");
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(xml->getChildElement(xml->getNumChildElements() - 1), settings);

    // Another instance, with settings of its own on disk (removed again at
    // the end, so later instances in this process start from the defaults).
    StringsProcessor target;
    struct RemoveFile
    {
        juce::File file;
        ~RemoveFile() { file.deleteFile(); }
    } removeFile{target.getMidiControl().getSettingsFile()};
    target.getMidiControl().fromXml(*midi_test::settingsXml(R"(channel="2")", R"(<CC cc="1" param="bow"/>)"), true);
    const juce::String fileBefore = settingsFileText(target);
    ASSERT_NE(fileBefore, "(none)");

    setState(target, *xml);
    auto& midi = target.getMidiControl();
    EXPECT_EQ(midi.channel.load(), 5);
    EXPECT_EQ(midi.bendRange.load(), 7);
    EXPECT_EQ(midi.tune.load(), 442.5f);
    EXPECT_EQ(midi.takeover.load(), 1);
    EXPECT_EQ(midi.getLearnMap(), source.getMidiControl().getLearnMap());
    EXPECT_EQ(settingsFileText(target), fileBefore);
    // The settings are not part of the parameter state.
    EXPECT_FALSE(target.getParameterState().state.getChildWithName("MIDI_SETTINGS").isValid());

    // Saved again, the state carries the restored settings once.
    const auto again = stateXml(target);
    ASSERT_NE(again, nullptr);
    int copies = 0;
    for (auto* child : again->getChildWithTagNameIterator("MIDI_SETTINGS"))
    {
        ++copies;
        EXPECT_TRUE(child->isEquivalentTo(settings, false));
    }
    EXPECT_EQ(copies, 1);
}

TEST(StringsProcessorStateSettings, StateWithoutMidiSettingsKeepsTheCurrentOnes)
{
    StringsProcessor source;
    setParameter(source, "tone", 0.2f);
    auto xml = stateXml(source);
    ASSERT_NE(xml, nullptr);
    xml->deleteAllChildElementsWithTagName("MIDI_SETTINGS");

    StringsProcessor target;
    configureMidi(target.getMidiControl());
    const auto before = target.getMidiControl().toXml();
    setState(target, *xml);
    EXPECT_TRUE(target.getMidiControl().toXml()->isEquivalentTo(before.get(), false));
    EXPECT_EQ(target.getParameterState().getParameter("tone")->getValue(), 0.2f);
}

TEST(StringsProcessorStateSettings, RefusedBlobsChangeNothing)
{
    StringsProcessor source;
    configureMidi(source.getMidiControl());
    setParameter(source, "tone", 0.1f);
    const auto good = stateXml(source);
    ASSERT_NE(good, nullptr);

    StringsProcessor target;
    setParameter(target, "tone", 0.9f);
    const juce::String before = snapshot(target);
    const juce::String fileBefore = settingsFileText(target);

    // A user preset document, another plug-in's state and a renamed root,
    // all carrying parameters and MIDI settings.
    for (const char* tag : {"ORVEL_STRINGS_PRESET", "OTHER_PLUGIN", "orvel_strings"})
    {
        auto foreign = std::make_unique<juce::XmlElement>(*good);
        foreign->setTagName(tag);
        setState(target, *foreign);
        EXPECT_EQ(snapshot(target), before) << tag;
    }

    // Broken blobs: wrong magic, cut short, a length that cuts the text short, no XML.
    const auto blob = stateBlob(source);
    const auto* bytes = static_cast<const char*>(blob.getData());
    juce::MemoryBlock badMagic(blob);
    static_cast<char*>(badMagic.getData())[0] = 'X';
    const juce::MemoryBlock cut(bytes, 12);
    juce::MemoryBlock shortLength(blob);  // the length cuts the document short
    static_cast<char*>(shortLength.getData())[4] = 40;
    for (int i = 5; i < 8; ++i)
        static_cast<char*>(shortLength.getData())[i] = 0;
    const char notXml[] = "VC2!\x10\x00\x00\x00no xml in here at all";
    const juce::MemoryBlock broken[] = {badMagic, cut, shortLength, juce::MemoryBlock(notXml, sizeof(notXml))};
    for (size_t i = 0; i < std::size(broken); ++i)
    {
        target.setStateInformation(broken[i].getData(), static_cast<int>(broken[i].getSize()));
        EXPECT_EQ(snapshot(target), before) << "broken blob " << i;
    }
    target.setStateInformation(nullptr, 0);
    target.setStateInformation(bytes, 8);
    EXPECT_EQ(snapshot(target), before);
    EXPECT_EQ(settingsFileText(target), fileBefore);
}

TEST(StringsProcessorStateSettings, StoredValuesThatAreNotFiniteOrOutOfRangeReadAsTheDefault)
{
    struct Case
    {
        const char* id;
        const char* stored;
        bool keepsStoredValue;  // else: the parameter's default
    };
    const Case cases[] = {
        {"tone", "nan", false},
        {"tone", "inf", false},
        {"tone", "-inf", false},
        {"tone", "1.5", false},
        {"tone", "-0.25", false},
        {"tone", "0.123456789", true},
        {"tone", "1", true},
        {"tone", "0", true},
        {"volume", "1e39", false},
        {"b_amount", "NaN", false},
        {"mode", "3", false},
        {"mode", "-1", false},
        {"mode", "0", true},
        {"b_pitch", "4", true},
    };
    for (const auto& c : cases)
    {
        StringsProcessor source;
        auto xml = stateXml(source);
        ASSERT_NE(xml, nullptr);
        for (auto* param : xml->getChildWithTagNameIterator("PARAM"))
            if (param->getStringAttribute("id") == c.id)
                param->setAttribute("value", c.stored);

        StringsProcessor target;
        auto* parameter = target.getParameterState().getParameter(c.id);
        // Start away from the default so that a restore is visible.
        parameter->setValueNotifyingHost(parameter->getDefaultValue() > 0.5f ? 0.1f : 0.9f);
        setState(target, *xml);
        const float plain = parameter->convertFrom0to1(parameter->getValue());
        const float expected = c.keepsStoredValue ? juce::String(c.stored).getFloatValue()
                                                  : parameter->convertFrom0to1(parameter->getDefaultValue());
        EXPECT_TRUE(std::isfinite(parameter->getValue())) << c.id << " " << c.stored;
        EXPECT_EQ(plain, expected) << c.id << " " << c.stored;
        EXPECT_EQ(*target.getParameterState().getRawParameterValue(c.id), expected) << c.id << " " << c.stored;
    }
}

TEST(StringsProcessorStateSettings, EditorScaleTravelsAsARootAttribute)
{
    StringsProcessor source;
    source.getParameterState().state.setProperty("ui_scale", 1.25, nullptr);
    const auto xml = stateXml(source);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getDoubleAttribute("ui_scale"), 1.25);

    StringsProcessor target;
    setState(target, *xml);
    EXPECT_EQ(static_cast<double>(target.getParameterState().state.getProperty("ui_scale")), 1.25);
}
