// The layer B picker: items and category sub-menus in list order, previous
// and next wrapping around, the binding to "layer_b", and the check that a
// name is drawn whole.

#include <gtest/gtest.h>

#include "editor/editor_test_support.h"
#include "editor/picker.h"
#include "editor/theme.h"
#include "processor/core/preset_list.h"

using namespace editor_test;

namespace
{

// One sub-menu found in a popup menu: its text and the item ids it holds, in order.
struct Group
{
    juce::String name;
    std::vector<int> ids;
};

// Walks the top level only; plain items are skipped, and each sub-menu is read one level deep.
std::vector<Group> groupsOf(const juce::PopupMenu& menu)
{
    std::vector<Group> out;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.subMenu == nullptr)
            continue;
        Group group{item.text, {}};
        for (juce::PopupMenu::MenuItemIterator sub(*item.subMenu); sub.next();)
            group.ids.push_back(sub.getItem().itemID);
        out.push_back(group);
    }
    return out;
}

// A preset entry with only the name and category set; other fields keep their defaults.
PresetEntry entry(const char* name, const char* category)
{
    PresetEntry e;
    e.name = name;
    e.category = category;
    return e;
}

// Reads "layer_b" in its own range, rounded, so it compares directly with list indices 0 to 123.
int layerBIndex(StringsProcessor& p)
{
    auto& layerB = parameter(p, "layer_b");
    return juce::roundToInt(layerB.convertFrom0to1(layerB.getValue()));
}

TEST(PickerTest, EachRunOfOneCategoryIsASubMenuAndIdsFollowTheList)
{
    juce::PopupMenu menu;
    // Grouping follows runs, not categories: the two Pad runs split by Lead give two Pad
    // sub-menus. Ids are list positions counted from 1, so "d" is 4.
    StringsPanel::Picker::fillMenu(menu, {entry("a", "Pad"), entry("b", "Pad"), entry("c", "Lead"), entry("d", "Pad")});
    const auto groups = groupsOf(menu);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].name, "Pad");
    EXPECT_EQ(groups[0].ids, (std::vector<int>{1, 2}));
    EXPECT_EQ(groups[1].name, "Lead");
    EXPECT_EQ(groups[1].ids, (std::vector<int>{3}));
    EXPECT_EQ(groups[2].name, "Pad");
    EXPECT_EQ(groups[2].ids, (std::vector<int>{4}));

    juce::PopupMenu empty;
    // An empty list adds nothing, not even an empty sub-menu.
    StringsPanel::Picker::fillMenu(empty, {});
    EXPECT_EQ(empty.getNumItems(), 0);
}

TEST(PickerTest, ListsTheLayerBPresetsByCategoryInListOrder)
{
    StringsProcessor processor;
    StringsPanel::Picker picker(processor.getParameterState());
    const auto& list = PresetList::current();
    // The preset list has 124 entries, and the combo box holds one item each, with id i + 1 for
    // index i, since a JUCE combo box treats id 0 as no item.
    ASSERT_EQ(list.size(), 124u);
    ASSERT_EQ(picker.comboBox.getNumItems(), 124);
    for (int i = 0; i < 124; ++i)
    {
        EXPECT_EQ(picker.comboBox.getItemId(i), i + 1);
        EXPECT_EQ(picker.comboBox.getItemText(i), juce::String::fromUTF8(list[size_t(i)].name.c_str()));
    }
    // One sub-menu per run of a category, named after it, in list order.
    int next = 1;
    // Walking every group's ids in order must count 1 through 124 with no gap or repeat, leaving
    // next at 125; each id's group name must match its entry's category.
    for (const auto& group : groupsOf(*picker.comboBox.getRootMenu()))
        for (int id : group.ids)
        {
            EXPECT_EQ(id, next++);
            EXPECT_EQ(group.name, juce::String::fromUTF8(list[size_t(id - 1)].category.c_str()));
        }
    EXPECT_EQ(next, 125);
    EXPECT_EQ(picker.previousButton.getButtonText(), juce::String::fromUTF8("\xe2\x80\xb9"));
    EXPECT_EQ(picker.nextButton.getButtonText(), juce::String::fromUTF8("\xe2\x80\xba"));
}

TEST(PickerTest, PreviousAndNextWrapAroundAndSetLayerB)
{
    StringsProcessor processor;
    StringsPanel::Picker picker(processor.getParameterState());
    auto& layerB = parameter(processor, "layer_b");
    struct Case
    {
        int from;
        bool next;
        int to;
    };
    // Next from the last index, 123, wraps to 0 and previous from 0 wraps to 123; in between they
    // step by one.
    const Case cases[] = {{123, true, 0}, {0, false, 123}, {10, true, 11}, {10, false, 9}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.from) + (c.next ? " next" : " previous"));
        layerB.setValueNotifyingHost(layerB.convertTo0to1(float(c.from)));
        runMessages();
        // The host-side change reaches the combo box once messages run, which is one half of the
        // binding; the click below checks that the other half writes back to "layer_b".
        ASSERT_EQ(picker.comboBox.getSelectedItemIndex(), c.from);
        if (c.next)
            picker.nextButton.onClick();
        else
            picker.previousButton.onClick();
        runMessages();
        EXPECT_EQ(picker.comboBox.getSelectedItemIndex(), c.to);
        EXPECT_EQ(layerBIndex(processor), c.to);
    }

    // With no items both buttons do nothing.
    picker.comboBox.clear(juce::dontSendNotification);
    picker.nextButton.onClick();
    picker.previousButton.onClick();
    runMessages();
    EXPECT_EQ(picker.comboBox.getSelectedItemIndex(), -1);
}

TEST(PickerTest, LayoutAndCategoryLine)
{
    // The snapshot draws with the first theme's palette, so the pixel count below comes from a
    // known theme.
    Theme::applyToPalette(Theme::table()[0]);
    StringsProcessor processor;
    StringsPanel::Picker picker(processor.getParameterState());
    picker.setBounds(0, 0, 200, 90);
    // At 200 wide the buttons take 26 at each edge, and the combo box fills the space between with
    // 3-pixel gaps: 26 + 3 = 29 and 200 − 26 − 3 = 171, giving 142.
    EXPECT_EQ(picker.previousButton.getBounds(), juce::Rectangle<int>(0, 24, 26, 34));
    EXPECT_EQ(picker.nextButton.getBounds(), juce::Rectangle<int>(174, 24, 26, 34));
    EXPECT_EQ(picker.comboBox.getBounds(), juce::Rectangle<int>(29, 24, 142, 34));

    // The category line is drawn below the row once a preset is selected.
    auto& layerB = parameter(processor, "layer_b");
    layerB.setValueNotifyingHost(layerB.convertTo0to1(0.0f));
    runMessages();
    const auto shot = picker.createComponentSnapshot(picker.getLocalBounds(), true, 1.0f);
    int inked = 0;
    // Counts pixels with any alpha in the strip from 72 to 90, below the row that ends at 24 + 34
    // = 58; more than 20 means a line was drawn there.
    for (int y = 72; y < 90; ++y)
        for (int x = 0; x < 200; ++x)
            inked += shot.getPixelAt(x, y).getAlpha() > 0 ? 1 : 0;
    EXPECT_GT(inked, 20);
}

// The lines JUCE draws `text` in, as a label of `area` draws it, joined by
// " / ".
juce::String drawnLines(const juce::String& text, const juce::Font& font, juce::Rectangle<int> area)
{
    // Lines allowed are as many font heights as fit in the area, at least one: 30 high at 13 or 15
    // gives 2 lines, and at 16 gives 1.
    const int lines = std::max(1, static_cast<int>(static_cast<float>(area.getHeight()) / font.getHeight()));
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText(font, text, static_cast<float>(area.getX()), static_cast<float>(area.getY()),
                         static_cast<float>(area.getWidth()), static_cast<float>(area.getHeight()),
                         juce::Justification::centred, lines, 1.0f);
    juce::String out;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
    {
        // A change of baseline between neighbouring glyphs marks a new line, written as " / ".
        if (i > 0 && glyphs.getGlyph(i).getBaselineY() != glyphs.getGlyph(i - 1).getBaselineY())
            out << " / ";
        out << juce::String::charToString(glyphs.getGlyph(i).getCharacter());
    }
    return out;
}

// The check sees what JUCE draws: a line it cut short ends in three full
// stops in place of the rest (even where as many letters are left as the
// name has), and a line may break inside a word; a name's own full stops
// are part of it.
TEST(PickerTest, FitsWholeSeesJucesCutsAndBreaksInsideWords)
{
    const juce::Rectangle<int> area(5, 1, 89, 30);  // the box's text area at full size
    struct Case
    {
        const char* text;
        float height;
        const char* drawn;
        bool whole;
    };
    // At 15, "Warm Wavetable Pad" is cut short; at 13 it fits on two lines, padded or not. A break
    // inside a word, such as "FM Vibrap / hone Wide", is not whole even though every letter is
    // drawn. A name ending in its own "..." still counts as whole.
    const Case cases[] = {
        {"Warm Wavetable Pad", 15.0f, "Warm / Wavetable ...", false},
        {"Warm Wavetable Pad", 14.0f, "Warm / Wavetable P...", false},
        {"Warm Wavetable Pad", 16.0f, "Warm Wav...", false},
        {"Warm Wavetable Pad", 13.0f, "Warm / Wavetable Pad", true},
        {"  Warm Wavetable Pad ", 13.0f, "Warm / Wavetable Pad", true},
        {"FM Vibraphone Wide", 15.0f, "FM Vibrap / hone Wide", false},
        {"FM Vibraphone Wide", 13.0f, "FM Vibraphone / Wide", true},
        {"Supercalifragilistic", 13.0f, "Supercal / ifragilistic", false},
        {"Full Matrix Overdrive", 15.0f, "Full Matrix / Overdrive", true},
        {"A.B.C. Pad...", 15.0f, "A.B.C. Pad...", true},
        {"Wait... Wait... Wait... Wait... Wait...", 13.0f, "Wait... Wait... / Wait... Wait... ...", false},
        {"Wait... Wait...", 16.0f, "Wait... Wai...", false},
        {"Wait... Wait...", 13.0f, "Wait... Wait...", true},
    };
    for (const auto& c : cases)
    {
        const juce::Font font(c.height);
        EXPECT_EQ(drawnLines(c.text, font, area), c.drawn) << c.text << " at " << c.height;
        // fitsWhole must agree with what drawnLines shows for each case.
        EXPECT_EQ(StringsPanel::Picker::fitsWhole(c.text, font, area), c.whole) << c.text << " at " << c.height;
    }
}

} // namespace
