/*
 * Builds the layer B picker. The constructor fills the combo box's menu from the current preset
 * list, binds the box to the "layer_b" parameter when that parameter exists, and wires the two
 * buttons to stepping that wraps around. resized lays out a caption strip, then a row with a
 * button on each side of the box. It also picks one font height at which every preset name fits
 * whole, using nameFontHeight and fitsWhole, and stores it in the box's "fontHeight" property for
 * the look-and-feel. paint draws the caption above the row and the selected preset's category
 * below it, and each change of selection repaints.
 */
#include "editor/picker.h"

#include "editor/contrast.h"
#include "editor/theme.h"
#include "processor/core/preset_list.h"

#include <algorithm>
#include <cmath>

namespace
{
const char* const kComboTooltip =
    "Layer B: any old Orvel preset (full FM with the matrix). The Mix knob blends it with the strings.";
const char* const kStepTooltip = "Previous / next layer B preset";
} // namespace

StringsPanel::Picker::Picker(juce::AudioProcessorValueTreeState& state)
    : comboBox(juce::String()), previousButton(juce::String::fromUTF8("\xe2\x80\xb9")),
      nextButton(juce::String::fromUTF8("\xe2\x80\xba"))
{
    // The items must exist before the attachment is made, because the attachment selects the item
    // for the parameter's current value as soon as it is created.
    fillMenu(*comboBox.getRootMenu(), PresetList::current());
    comboBox.setJustificationType(juce::Justification::centred);
    comboBox.setTooltip(kComboTooltip);

    // Without a "layer_b" parameter no attachment is made, and the box and buttons still work but
    // drive nothing.
    if (auto* parameter = state.getParameter("layer_b"))
        attachment = std::make_unique<juce::ComboBoxParameterAttachment>(*parameter, comboBox, nullptr);

    // The attachment listens to the box on its own, so onChange only has to repaint the category
    // line under the box.
    comboBox.onChange = [this] { onPresetChanged(); };

    previousButton.setTooltip(kStepTooltip);
    nextButton.setTooltip(kStepTooltip);
    // Connected edges make StringsLook draw these sides square, so each button's inner side meets
    // the box flat while its outer side stays round.
    previousButton.setConnectedEdges(juce::Button::ConnectedOnRight);
    nextButton.setConnectedEdges(juce::Button::ConnectedOnLeft);
    previousButton.onClick = [this] { onPreviousClicked(); };
    nextButton.onClick = [this] { onNextClicked(); };
    addAndMakeVisible(previousButton);
    addAndMakeVisible(nextButton);
    addAndMakeVisible(comboBox);
}

void StringsPanel::Picker::fillMenu(juce::PopupMenu& menu, const std::vector<PresetEntry>& list)
{
    juce::PopupMenu group;
    juce::String groupName;
    bool haveGroup = false;
    // Sub-menus follow runs of entries, not distinct categories. For example, the categories A, A,
    // B, A give a sub-menu A with 2 items, then B with 1, then a second A with 1. Each ID is the
    // list index + 1, so the box's item index equals the list index, which paint relies on.
    for (size_t i = 0; i < list.size(); ++i)
    {
        const auto category = juce::String::fromUTF8(list[i].category.c_str());
        if (haveGroup && category != groupName)
        {
            if (group.getNumItems() > 0)
                menu.addSubMenu(groupName, group, true);
            group = juce::PopupMenu();
        }
        groupName = category;
        haveGroup = true;
        group.addItem(static_cast<int>(i) + 1, juce::String::fromUTF8(list[i].name.c_str()), true, false);
    }
    // This adds the last run's sub-menu. An empty list leaves haveGroup false and the menu empty.
    if (haveGroup && group.getNumItems() > 0)
        menu.addSubMenu(groupName, group, true);
}

bool StringsPanel::Picker::fitsWhole(const juce::String& text, const juce::Font& font, juce::Rectangle<int> area)
{
    // The line count is how many font heights fit the area, at least 1. For example, a height of
    // 30 with a 14 px font allows 2 lines, and a scale of 1.0 forbids squeezing.
    const int lines = std::max(1, static_cast<int>(static_cast<float>(area.getHeight()) / font.getHeight()));
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText(font, text, area.toFloat().getX(), area.toFloat().getY(), area.toFloat().getWidth(),
                         area.toFloat().getHeight(), juce::Justification::centred, lines, 1.0f);
    // The glyphs must spell the text, character for character: a line cut
    // short ends in three full stops that JUCE put in place of the rest, which
    // no longer match it. A glyph line may start only where the text has white
    // space (which JUCE leaves out at the break), never inside a word.
    const auto isSpace = [](juce::juce_wchar c) { return juce::CharacterFunctions::isWhitespace(c); };
    const juce::String trimmed = text.trim();
    auto next = trimmed.getCharPointer();
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
    {
        const auto& glyph = glyphs.getGlyph(i);
        // A baseline that jumps by more than half a font height marks the first glyph of a new
        // line.
        const bool startsLine =
            i > 0 && std::abs(glyph.getBaselineY() - glyphs.getGlyph(i - 1).getBaselineY()) > font.getHeight() / 2;
        if (startsLine)
        {
            // The text must have white space where a line starts. Otherwise the break fell inside
            // a word and the name does not fit whole.
            if (!isSpace(*next))
                return false;
            while (isSpace(*next))
                ++next;
        }
        // Any glyph that differs from the next character of the text fails the check, as do the
        // full stops JUCE adds to a cut line and glyphs past the end of the text.
        if (next.isEmpty() || glyph.getCharacter() != *next)
            return false;
        ++next;
    }
    // Characters left over were not drawn, so the text does not fit whole.
    return next.isEmpty();
}

float StringsPanel::Picker::nameFontHeight(const std::vector<PresetEntry>& list, juce::Rectangle<int> area)
{
    // Sizes 16, 15.5, down to 9.5 are tested. 9 itself is never tested and is only the fallback.
    // An empty list returns 16 at once.
    for (float height = 16.0f; height > 9.0f; height -= 0.5f)
    {
        const juce::Font font(height);
        bool all = true;
        for (const auto& entry : list)
            if (!fitsWhole(juce::String::fromUTF8(entry.name.c_str()), font, area))
            {
                all = false;
                break;
            }
        if (all)
            return height;
    }
    return 9.0f;
}

void StringsPanel::Picker::step(int delta)
{
    const int n = comboBox.getNumItems();
    if (n == 0)
        return;
    const int current = comboBox.getSelectedItemIndex();
    // The double modulo keeps negative sums in 0..n-1. For example, with n 5, current 0 and delta
    // -1, the result is (-1 % 5 + 5) % 5 = 4. With nothing selected (-1), next gives 0 and
    // previous gives 3.
    comboBox.setSelectedItemIndex(((current + delta) % n + n) % n, juce::sendNotificationAsync);
}

void StringsPanel::Picker::onPreviousClicked()
{
    step(-1);
}

void StringsPanel::Picker::onNextClicked()
{
    step(1);
}

void StringsPanel::Picker::onPresetChanged()
{
    repaint();
}

void StringsPanel::Picker::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds();
    // The strip is at most 18 px high. The caption uses the top strip and the category uses a
    // strip of the same height at the bottom.
    const int strip = std::min(bounds.getHeight(), 18);

    g.setColour(Palette::text.withAlpha(0.9f));
    g.setFont(juce::Font(12.0f, juce::Font::bold).withExtraKerningFactor(0.12f));
    g.drawText("ORVEL FM", bounds.withHeight(strip), juce::Justification::centred, true);

    const auto& list = PresetList::current();
    const int i = comboBox.getSelectedItemIndex();
    // Skips the category when nothing is selected (-1) or when the index is past the list.
    if (i >= 0 && i < static_cast<int>(list.size()))
    {
        g.setColour(contrast::readable(Palette::dimText, Palette::box));
        g.setFont(juce::Font(11.5f, juce::Font::italic));
        g.drawText(juce::String::fromUTF8(list[static_cast<size_t>(i)].category.c_str()).toLowerCase(),
                   bounds.withTrimmedTop(bounds.getHeight() - strip), juce::Justification::centred, true);
    }
}

void StringsPanel::Picker::resized()
{
    auto area = getLocalBounds();
    // Leaves 24 px at the top for the caption, which paint draws in the first 18 px.
    area.removeFromTop(std::min(24, area.getHeight()));
    auto row = area.removeFromTop(std::min(34, area.getHeight()));
    previousButton.setBounds(row.removeFromLeft(std::min(26, row.getWidth())));
    nextButton.setBounds(row.removeFromRight(std::min(26, row.getWidth())));
    // Insets the box by up to 3 px on each side, capped at half the row so it cannot turn
    // negative.
    const auto box = row.reduced(std::min(3, row.getWidth() / 2), 0);
    // Whole names, in up to two lines, at one size for all: the look sizes
    // and places the box's text by these properties.
    const juce::BorderSize<int> border(1, 5, 1, 5);
    // This area is 30 px narrower and 2 px lower than the box, less the same 1, 5, 1, 5 border
    // that StringsLook::positionComboBoxText gives the box's label, so the font is sized for the
    // label's real text area.
    const auto textArea = border.subtractedFrom(juce::Rectangle<int>(0, 0, std::max(0, box.getWidth() - 30),
                                                                     std::max(0, box.getHeight() - 2)));
    comboBox.getProperties().set("fontHeight", nameFontHeight(PresetList::current(), textArea));
    comboBox.setBounds(box);
    // setBounds calls resized only when the size changes. The explicit call makes the look
    // re-place the label and apply the new font height even when the box keeps its size.
    comboBox.resized();
}
