// Text a user can read: every label of the panel reads at 4.5:1 or more
// against what lies behind it, in each of the four themes (the colours the
// code draws with, and the pixels of the drawn panel where the colour is
// chosen inside a paint routine), the picker shows every layer B name whole,
// and the black keys are drawn in the theme's key colour.

#include <gtest/gtest.h>

#include "editor/contrast.h"
#include "editor/editor_test_support.h"
#include "editor/knob.h"
#include "editor/mutator.h"
#include "editor/picker.h"
#include "editor/settings_overlay.h"
#include "editor/theme.h"
#include "editor/theme_dots.h"
#include "processor/core/preset_list.h"
#include "processor/plugin/layer_b_worker.h"

using namespace editor_test;

namespace
{

juce::String themeName(int index)
{
    return Theme::table()[static_cast<size_t>(index)].name;
}

struct ReadabilityTest : ::testing::Test
{
    void TearDown() override { Theme::setCurrent(0, false); }
};

// Panel shots for measuring text are taken at three times the size, so that
// the strokes of small glyphs cover whole pixels in the text's own colour.
constexpr float kShotScale = 3.0f;

juce::Image shotOf(StringsPanel& panel)
{
    return panel.createComponentSnapshot(panel.getLocalBounds(), true, kShotScale);
}

// The largest contrast of a pixel in `area` (panel pixels) against `behind`.
double bestContrast(const juce::Image& image, juce::Rectangle<int> area, juce::Colour behind)
{
    double best = 1.0;
    const auto clipped = (area.toFloat() * kShotScale).toNearestInt().getIntersection(image.getBounds());
    for (int y = clipped.getY(); y < clipped.getBottom(); ++y)
        for (int x = clipped.getX(); x < clipped.getRight(); ++x)
            best = std::max(best, contrast::ratio(image.getPixelAt(x, y), behind));
    return best;
}

} // namespace

TEST(ContrastTest, RatioAndReadableColours)
{
    using contrast::ratio;
    using contrast::readable;
    EXPECT_NEAR(ratio(juce::Colours::black, juce::Colours::white), 21.0, 1e-9);
    EXPECT_NEAR(ratio(juce::Colours::white, juce::Colours::black), 21.0, 1e-9);
    EXPECT_NEAR(ratio(juce::Colour(0xFF777777), juce::Colour(0xFF777777)), 1.0, 1e-9);
    // #767676 on white is the classic 4.54:1.
    EXPECT_NEAR(ratio(juce::Colour(0xFF767676), juce::Colours::white), 4.54, 0.01);

    const struct
    {
        juce::Colour wanted, behind;
        bool kept;
    } cases[] = {
        {juce::Colour(0xFFF1EBE0), juce::Colour(0xFF1A1D2A), true},   // light on dark
        {juce::Colour(0xFF7A7468), juce::Colour(0xFFF5F0E4), false},  // grey on ivory: 4.1
        {juce::Colour(0xFF8D90A3).withAlpha(0.6f), juce::Colour(0xFF1A1D2A), false},
        {juce::Colour(0xFFF8F3E6), juce::Colour(0xFF2A8F86), false},  // white on teal: 3.5
        {juce::Colour(0xFF808080), juce::Colour(0xFF808080), false},  // the same grey
    };
    for (const auto& c : cases)
    {
        const auto got = readable(c.wanted, c.behind);
        SCOPED_TRACE(c.wanted.toDisplayString(true) + " on " + c.behind.toDisplayString(false));
        EXPECT_GE(ratio(got, c.behind), contrast::kMinimum);
        EXPECT_EQ(got.getAlpha(), 255);
        if (c.kept)
            EXPECT_EQ(got, c.wanted);
        else
            EXPECT_NE(got, contrast::over(c.wanted, c.behind));
    }
    // Only as far as needed: a colour just short of the ratio moves a little.
    const auto grey = readable(juce::Colour(0xFF7A7468), juce::Colour(0xFFF5F0E4));
    EXPECT_LT(std::abs(grey.getRed() - 0x7A), 24);
}

// Every colour the look and the controls pick for a text, against the
// colour it is drawn on, in every theme.
TEST_F(ReadabilityTest, EveryTextColourReadsOnItsBackgroundInEveryTheme)
{
    for (int theme = 0; theme < static_cast<int>(Theme::table().size()); ++theme)
    {
        Theme::setCurrent(theme, false);
        StringsProcessor processor;
        auto editor = openEditor(processor);
        auto& panel = editor->getPanel();
        auto& look = panel.getLook();
        const auto colour = [&look](int id) { return look.findColour(id); };

        juce::TextButton plain("PLAIN"), toggled("ON"), big("MUTATE");
        toggled.setToggleState(true, juce::dontSendNotification);
        big.getProperties().set("big", true);
        auto& panic = panel.getPanicButton();
        const auto amount = StringsPanel::Mutator::amountColours();

        const struct
        {
            const char* what;
            juce::Colour text, behind;
        } cases[] = {
            {"knob value text", findKnob(panel, "tone")->slider.findColour(juce::Slider::textBoxTextColourId),
             Palette::box},
            {"AMOUNT over its fill", amount.text, contrast::over(amount.fill, Palette::control)},
            {"AMOUNT over its track", amount.text, Palette::control},
            {"button", StringsLook::buttonTextColour(plain, false), StringsLook::buttonFill(plain, false)},
            {"button under the mouse", StringsLook::buttonTextColour(plain, true), StringsLook::buttonFill(plain, true)},
            {"button on", StringsLook::buttonTextColour(toggled, false), StringsLook::buttonFill(toggled, false)},
            {"MUTATE", StringsLook::buttonTextColour(big, false), StringsLook::buttonFill(big, false)},
            {"MUTATE under the mouse", StringsLook::buttonTextColour(big, true), StringsLook::buttonFill(big, true)},
            {"PANIC", StringsLook::buttonTextColour(panic, false), StringsLook::buttonFill(panic, false)},
            {"PANIC under the mouse", StringsLook::buttonTextColour(panic, true), StringsLook::buttonFill(panic, true)},
            {"combo box", colour(juce::ComboBox::textColourId), colour(juce::ComboBox::backgroundColourId)},
            {"menu item", colour(juce::PopupMenu::textColourId), colour(juce::PopupMenu::backgroundColourId)},
            {"menu header", colour(juce::PopupMenu::headerTextColourId), colour(juce::PopupMenu::backgroundColourId)},
            {"menu item under the mouse", colour(juce::PopupMenu::highlightedTextColourId),
             colour(juce::PopupMenu::highlightedBackgroundColourId)},
            {"text editor", colour(juce::TextEditor::textColourId), colour(juce::TextEditor::backgroundColourId)},
            {"slider text", colour(juce::Slider::textBoxTextColourId), Palette::box},
        };
        for (const auto& c : cases)
            EXPECT_GE(contrast::ratio(c.text, c.behind), contrast::kMinimum) << themeName(theme) << ": " << c.what;
        // The AMOUNT bar keeps a visible fill.
        EXPECT_GE(amount.fill.getFloatAlpha(), 0.2f) << themeName(theme);
    }
}

// Texts whose colour a paint routine picks, measured on the drawn panel:
// some pixel of each text reaches the ratio against the known background.
TEST_F(ReadabilityTest, DrawnLabelsReadInEveryTheme)
{
    for (int theme = 0; theme < static_cast<int>(Theme::table().size()); ++theme)
    {
        Theme::setCurrent(theme, false);
        StringsProcessor processor;
        auto& control = processor.getMidiControl();
        auto editor = openEditor(processor);
        auto& panel = editor->getPanel();
        auto& worker = processor.getWorker();
        ASSERT_TRUE(waitUntil([&] { return !worker.busy.load(); }));
        panel.timerCallback();
        runMessages();

        control.clearLearnMap();
        auto shot = shotOf(panel);
        const auto& picker = panel.getPicker();
        const auto pickerBounds = picker.getBounds();
        const auto row = panel.getLayout().mutator;
        auto* tone = findKnob(panel, "tone");
        const auto toneBounds = tone->getBounds();
        const struct
        {
            const char* what;
            juce::Rectangle<int> area;
            juce::Colour behind;
        } drawn[] = {
            {"knob value", {toneBounds.getX() + 8, toneBounds.getBottom() - 18, toneBounds.getWidth() - 16, 16},
             Palette::box},
            {"picker category", {pickerBounds.getX(), pickerBounds.getBottom() - 18, pickerBounds.getWidth(), 18},
             Palette::box},
            {"MUTATE status", {row.getRight() - 220, row.getY() + 6, 200, 20}, Palette::box},
            {"title \"strings\"", {24 + 128, 16, 120, 40}, Palette::background},
            {"empty preset list", panel.getPresetBar().getBounds().reduced(8, 6).withWidth(120), Palette::control},
        };
        for (const auto& d : drawn)
            EXPECT_GE(bestContrast(shot, d.area, d.behind), contrast::kMinimum) << themeName(theme) << ": " << d.what;

        // The AMOUNT label over the fill and over the empty track: the value
        // at 100 % puts the whole label over the fill, at 0 % over the track.
        auto& amount = parameter(processor, "b_amount");
        const auto colours = StringsPanel::Mutator::amountColours();
        for (const float value : {1.0f, 0.0f})
        {
            amount.setValueNotifyingHost(value);
            runMessages();
            const auto image = shotOf(panel);
            const auto bar = panel.getMutator().amountSlider.getBounds() + row.getPosition();
            const auto behind = value > 0.5f ? contrast::over(colours.fill, Palette::control) : Palette::control;
            EXPECT_GE(bestContrast(image, bar.reduced(30, 8), behind), contrast::kMinimum)
                << themeName(theme) << ": AMOUNT at " << value;
        }

        // The settings overlay: captions, and "No assignments yet" over the
        // empty list; with one assignment, its row.
        panel.setSettingsVisible(true);
        runMessages();
        auto overlay = shotOf(panel);
        const auto o = panel.getSettings().getBounds();
        const auto face = Palette::box.brighter(0.03f);
        const auto listFace = contrast::over(Palette::background.withAlpha(0.6f), face);
        const auto list = panel.getSettings().mapList.getBounds() + o.getPosition();
        EXPECT_GE(bestContrast(overlay, {o.getX() + 22, o.getY() + 44, 165, 30}, face), contrast::kMinimum)
            << themeName(theme) << ": settings caption";
        EXPECT_GE(bestContrast(overlay, list.withSizeKeepingCentre(160, 24), listFace), contrast::kMinimum)
            << themeName(theme) << ": No assignments yet";
        control.armLearn("tone");
        control.handleCC({74, 64}, juce::Time::getMillisecondCounterHiRes());
        runMessages();
        panel.getSettings().refresh();
        overlay = shotOf(panel);
        EXPECT_GE(bestContrast(overlay, list.withHeight(24).withWidth(70), listFace), contrast::kMinimum)
            << themeName(theme) << ": CC of a learn row";
        panel.setSettingsVisible(false);

        // The MIDI LEARN banner and the "CC" marks over the panel.
        control.armLearn("bow");
        runMessages();
        const auto marks = shotOf(panel);
        const auto bannerBehind = contrast::over(Palette::accent1.withAlpha(0.15f), Palette::background);
        EXPECT_GE(bestContrast(marks, {panel.getThemeDots().getRight() + 20, 20, 300, 24}, bannerBehind),
                  contrast::kMinimum)
            << themeName(theme) << ": MIDI LEARN banner";
        EXPECT_GE(bestContrast(marks, {toneBounds.getRight() - 34, toneBounds.getY() - 12, 34, 12}, Palette::box),
                  contrast::kMinimum)
            << themeName(theme) << ": CC mark";
        control.cancelLearn();
        control.clearLearnMap();
    }
}

// Every layer B name fits the picker whole: as the box's label draws it,
// with no "…" and nothing squeezed away.
TEST_F(ReadabilityTest, ThePickerShowsEveryLayerBNameWhole)
{
    StringsProcessor processor;
    auto editor = openEditor(processor);
    auto& box = editor->getPanel().getPicker().comboBox;
    juce::Label* label = nullptr;
    for (auto* child : box.getChildren())
        if (auto* l = dynamic_cast<juce::Label*>(child))
            label = l;
    ASSERT_NE(label, nullptr);
    const auto font = label->getFont();
    const auto area = label->getBorderSize().subtractedFrom(label->getLocalBounds());
    EXPECT_GE(font.getHeight(), 11.0f);
    EXPECT_EQ(label->getMinimumHorizontalScale(), 1.0f);
    const auto& list = PresetList::current();
    ASSERT_GT(list.size(), 100u);
    size_t longest = 0;
    for (size_t i = 0; i < list.size(); ++i)
    {
        const auto name = juce::String::fromUTF8(list[i].name.c_str());
        EXPECT_TRUE(StringsPanel::Picker::fitsWhole(name, font, area)) << name;
        if (name.length() > juce::String::fromUTF8(list[longest].name.c_str()).length())
            longest = i;
    }
    // The check itself: at JUCE's size of 16 the longest name does not fit.
    EXPECT_FALSE(StringsPanel::Picker::fitsWhole(juce::String::fromUTF8(list[longest].name.c_str()), juce::Font(16.0f),
                                                 area));
    // A name too long for two lines at the smallest size is reported as cut.
    EXPECT_FALSE(StringsPanel::Picker::fitsWhole("Full Matrix Overdrive Full Matrix Overdrive",
                                                 juce::Font(font.getHeight()), area));
}

TEST_F(ReadabilityTest, BlackKeysAreDrawnInTheThemesKeyColour)
{
    for (int theme = 0; theme < static_cast<int>(Theme::table().size()); ++theme)
    {
        Theme::setCurrent(theme, false);
        StringsProcessor processor;
        auto editor = openEditor(processor);
        auto& keyboard = editor->getPanel().getKeyboard();
        const auto image = keyboard.createComponentSnapshot(keyboard.getLocalBounds(), true, 1.0f);
        const auto keyBlack = Theme::table()[static_cast<size_t>(theme)].colour(Theme::keyBlack);
        // C#4 (note 61): the middle of its face.
        const auto key = keyboard.getRectangleForKey(61);
        const auto face = image.getPixelAt(juce::roundToInt(key.getCentreX()), juce::roundToInt(key.getY() + key.getHeight() * 0.4f));
        EXPECT_EQ(face.getARGB(), keyBlack.getARGB()) << themeName(theme) << ": " << face.toDisplayString(false);
    }
}
