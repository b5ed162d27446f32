// The state blob: parameters round-trip, the preset list mark, foreign blobs
// ignored, older states' layer B index translated.

#include <gtest/gtest.h>

#include "plugin/processor_test_support.h"
#include "plugin/state_blob_test_support.h"
#include "processor/core/preset_list.h"

using namespace plugin_test;

namespace
{

int layerBIndex(StringsProcessor& p)
{
    auto* param = p.getLayerBParameter();
    return juce::roundToInt(param->convertFrom0to1(param->getValue()));
}

} // namespace

// Saves a source with four parameters moved, checks the blob's shape, then restores it into a
// fresh processor and compares values index by index.
TEST(StringsProcessorState, ParametersRoundTrip)
{
    StringsProcessor source;
    setParameter(source, "tone", 0.8f);
    setParameter(source, "mode", 0.0f);
    setParameter(source, "layer_b", 0.25f);
    setParameter(source, "dir_len", 1.0f);
    const auto xml = stateXml(source);
    ASSERT_NE(xml, nullptr);
    EXPECT_TRUE(xml->hasTagName("ORVEL_STRINGS"));
    // The saved state is expected to carry list mark 2, and no b_patch attribute, because no patch
    // text was ever restored into the source.
    EXPECT_EQ(xml->getIntAttribute("b_list"), 2);
    EXPECT_FALSE(xml->hasAttribute("b_patch"));

    StringsProcessor target;
    setState(target, *xml);
    // Compares the first 27 parameters by position, streaming the index on failure so a mismatch
    // names its slot.
    for (int i = 0; i < 27; ++i)
        EXPECT_EQ(target.getParameters()[i]->getValue(), source.getParameters()[i]->getValue()) << i;
}

TEST(StringsProcessorState, ForeignOrBrokenBlobsAreIgnored)
{
    StringsProcessor p;
    setParameter(p, "tone", 0.9f);
    const float before = p.getParameterState().getParameter("tone")->getValue();

    juce::XmlElement preset("ORVEL_STRINGS_PRESET");
    auto* param = preset.createNewChildElement("PARAM");
    param->setAttribute("id", "tone");
    param->setAttribute("value", 0.1);
    // The element holds a tone value of 0.1, but its root tag is ORVEL_STRINGS_PRESET rather than
    // ORVEL_STRINGS, so restoring it must leave tone where it was.
    setState(p, preset);
    EXPECT_EQ(p.getParameterState().getParameter("tone")->getValue(), before);

    const char junk[] = "VC2!not a state at all";
    // These bytes are not a binary XML blob; sizeof counts the closing zero too.
    p.setStateInformation(junk, sizeof(junk));
    // A null pointer with zero size must be ignored in the same way.
    p.setStateInformation(nullptr, 0);
    EXPECT_EQ(p.getParameterState().getParameter("tone")->getValue(), before);
}

TEST(StringsProcessorState, OlderStatesTranslateTheLayerBIndex)
{
    struct Case
    {
        const char* what;
        const char* bList;  // null: no mark
        const char* stored;
        int expected;
    };
    // The index a stored 40 is expected to become when the state counts as older than list mark 2.
    const int legacy40 = PresetList::mapLegacyIndex(40);
    // Worked through the table: no mark, mark 1 and a mark at the int minimum all lie below 2 and
    // get the translated index, while mark 2 and a mark far past the int range keep the stored 40
    // unchanged.
    const Case cases[] = {
        {"no mark", nullptr, "40", legacy40},
        {"mark 1", "1", "40", legacy40},
        {"mark 2", "2", "40", 40},
        // Integers at and beyond the int range are read without overflowing.
        {"mark at the int minimum", "-2147483648", "40", legacy40},
        {"mark beyond the int range", "99999999999999999999", "40", 40},
        {"legacy index at the int minimum", "1", "-2147483648", PresetList::mapLegacyIndex(-2147483647 - 1)},
    };
    for (const auto& c : cases)
    {
        StringsProcessor source;
        auto xml = stateXml(source);
        ASSERT_NE(xml, nullptr);
        // Dropping the attribute makes the blob look like a state saved before the mark was
        // written.
        if (c.bList == nullptr)
            xml->removeAttribute("b_list");
        else
            xml->setAttribute("b_list", c.bList);
        // The stored value is written as the raw index text, which a mark-2 state is expected to
        // read back unchanged as the index.
        for (auto* param : xml->getChildWithTagNameIterator("PARAM"))
            if (param->getStringAttribute("id") == "layer_b")
                param->setAttribute("value", c.stored);

        StringsProcessor target;
        setState(target, *xml);
        EXPECT_EQ(layerBIndex(target), c.expected) << c.what;
    }
}

// Extra children and attributes in a saved state are handled outside the parameter state, and a
// save made right after the restore still carries them.
TEST(StringsProcessorState, OnlyParametersEnterTheParameterState)
{
    StringsProcessor source;
    auto xml = stateXml(source);
    ASSERT_NE(xml, nullptr);
    auto* settings = xml->createNewChildElement("MIDI_SETTINGS");
    settings->setAttribute("channel", 3);
    xml->setAttribute("b_patch", "{\"name\": \"old\"}");

    StringsProcessor target;
    setState(target, *xml);
    // The MIDI_SETTINGS child must not be copied into the parameter ValueTree.
    EXPECT_FALSE(target.getParameterState().state.getChildWithName("MIDI_SETTINGS").isValid());

    // Saved at once, the state carries the restored patch text (the worker
    // may not have applied it yet) and the settings once.
    const auto saved = stateXml(target);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->getStringAttribute("b_patch"), "{\"name\": \"old\"}");
    // 28 children in all; a second copy of the settings element would raise this count.
    EXPECT_EQ(saved->getNumChildElements(), 28);
    // The mark is written as 2 again on save.
    EXPECT_EQ(saved->getIntAttribute("b_list"), 2);
}
