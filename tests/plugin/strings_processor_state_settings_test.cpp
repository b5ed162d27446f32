// The state blob's copy of the MIDI settings (applied to this instance only,
// never written to the shared settings file), stored parameter values that are
// not finite numbers in range (whatever their digits and exponents), and
// blobs that are refused as a whole.

#include <gtest/gtest.h>

#include <cstdlib>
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

namespace
{

// A stored "value" and whether the parameter takes it (else its default).
struct StoredValue
{
    const char* id;
    juce::String stored;
    bool keepsStoredValue;
};

// Restores a state whose "value" for `c.id` is `c.stored` into an instance
// whose parameter starts away from its default, so that a restore shows.
void checkRestoredValue(const StoredValue& c)
{
    const auto what = juce::String(c.id) + " " + c.stored.substring(0, 40);
    StringsProcessor source;
    auto xml = stateXml(source);
    ASSERT_NE(xml, nullptr);
    for (auto* param : xml->getChildWithTagNameIterator("PARAM"))
        if (param->getStringAttribute("id") == c.id)
            param->setAttribute("value", c.stored);

    StringsProcessor target;
    auto* parameter = target.getParameterState().getParameter(c.id);
    parameter->setValueNotifyingHost(parameter->getDefaultValue() > 0.5f ? 0.1f : 0.9f);
    setState(target, *xml);
    const float plain = parameter->convertFrom0to1(parameter->getValue());
    // The C library's reader: the stored texts kept here are plain decimals.
    const float expected = c.keepsStoredValue ? static_cast<float>(std::strtod(c.stored.toRawUTF8(), nullptr))
                                              : parameter->convertFrom0to1(parameter->getDefaultValue());
    EXPECT_TRUE(std::isfinite(parameter->getValue())) << what;
    EXPECT_EQ(plain, expected) << what;
    EXPECT_EQ(*target.getParameterState().getRawParameterValue(c.id), expected) << what;
}

} // namespace

TEST(StringsProcessorStateSettings, StoredValuesThatAreNotFiniteOrOutOfRangeReadAsTheDefault)
{
    const StoredValue cases[] = {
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
        checkRestoredValue(c);
}

// Exponents and digit runs of any length are read without overflowing; a
// value too large or too small for a double, or text that is not one whole
// number, is a bad value like the ones above.
TEST(StringsProcessorStateSettings, HugeExponentsLongDigitRunsAndNonNumbersAreReadSafely)
{
    const juce::String zeros = juce::String::repeatedString("0", 4000);
    const juce::String nines = juce::String::repeatedString("9", 400);
    const juce::String ones = juce::String::repeatedString("1", 400);
    const StoredValue cases[] = {
        {"tone", "0.5E7305583954", false},
        {"tone", "-0.5E7305583954", false},
        {"tone", "0.5E-7305583954", false},
        {"tone", "1E2147483648", false},
        {"tone", "1E-2147483649", false},
        {"tone", "0.5E99999999999999999999999999", false},
        {"volume", "0.5e+4294967296", false},
        {"mode", "1E4294967297", false},
        {"tone", nines, false},
        {"tone", "0.5" + zeros, true},
        {"tone", zeros + "0.25", true},
        {"tone", "0.75" + zeros + "e-0", true},
        {"tone", ones + "e-400", true},
        {"tone", " 0.25 ", true},
        {"mode", "2.0e0", true},
        {"tone", "abc", false},
        {"tone", "", false},
        {"tone", "0.5abc", false},
        {"tone", "0x1p-1", false},
        {"mode", "1,5", false},
    };
    for (const auto& c : cases)
        checkRestoredValue(c);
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
