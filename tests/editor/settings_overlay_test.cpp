// The settings overlay: its controls write MidiControl's fields and the
// settings file, refresh loads them back, the learn list removes entries,
// and the gear shows and hides it.

#include <gtest/gtest.h>

#include "editor/editor_test_support.h"
#include "editor/gear.h"
#include "editor/mutator.h"
#include "editor/settings_overlay.h"
#include "editor/theme.h"

using namespace editor_test;

namespace
{

using Settings = StringsPanel::Settings;

// Arms learn for the given parameter id, then sends one controller message (value 64, stamped with
// the current time), so MidiControl binds controller `cc` to `id`, as the learn-map checks below
// rely on.
void learn(MidiControl& control, const juce::String& id, int cc)
{
    control.armLearn(id);
    control.handleCC({cc, 64}, juce::Time::getMillisecondCounterHiRes());
}

// Parses the settings file MidiControl writes; the result is null when the file is missing or is
// not XML, which is why the tests assert non-null before reading attributes.
std::unique_ptr<juce::XmlElement> settingsFile(MidiControl& control)
{
    return juce::parseXML(control.getSettingsFile());
}

// Finds the slider's text box as its first Label child, so a test can type into it the way a user
// would; returns null if the slider shows no text box.
juce::Label* textBoxOf(juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            return label;
    return nullptr;
}

TEST(SettingsOverlayTest, CombosWriteTheSettingsAndTheFileAndRefreshShowsThemAgain)
{
    StringsProcessor processor;
    auto& control = processor.getMidiControl();
    // Starts from no settings file, so every file check below sees only what this test's controls
    // wrote.
    control.getSettingsFile().deleteFile();
    Settings settings(control);

    EXPECT_EQ(settings.channelCombo.getItemText(0), "All");
    EXPECT_EQ(settings.channelCombo.getItemText(16), "16");
    EXPECT_EQ(settings.bendCombo.getItemText(0), "As the sound");
    EXPECT_EQ(settings.bendCombo.getItemText(3), juce::String::fromUTF8("\xc2\xb1 7 semitones"));
    EXPECT_EQ(settings.knobsCombo.getItemText(1), "Pickup");
    EXPECT_EQ(settings.themeCombo.getNumItems(), static_cast<int>(Theme::table().size()));

    // Item ids start at 1 while item text indices start at 0, so id 4 is index 3, the ±7 entry,
    // and bendRange becomes 7.
    settings.bendCombo.setSelectedId(4, juce::sendNotificationSync);
    EXPECT_EQ(control.bendRange.load(), 7);
    ASSERT_NE(settingsFile(control), nullptr);
    EXPECT_EQ(settingsFile(control)->getIntAttribute("bend"), 7);

    // The channel id is the channel plus one: id 17 stores channel 16, and id 1 ("All") stores 0.
    settings.channelCombo.setSelectedId(17, juce::sendNotificationSync);
    EXPECT_EQ(control.channel.load(), 16);
    EXPECT_EQ(settingsFile(control)->getIntAttribute("channel"), 16);
    settings.channelCombo.setSelectedId(1, juce::sendNotificationSync);
    EXPECT_EQ(control.channel.load(), 0);

    // Knobs id 2 ("Pickup") stores takeover 1, saved in the file as the text "pickup" rather than
    // the number.
    settings.knobsCombo.setSelectedId(2, juce::sendNotificationSync);
    EXPECT_EQ(control.takeover.load(), 1);
    EXPECT_EQ(settingsFile(control)->getStringAttribute("takeover"), "pickup");

    // Changes made elsewhere show after refresh, which saves nothing.
    control.bendRange.store(24);
    control.channel.store(3);
    control.takeover.store(0);
    control.tune.store(445.5f);
    // Snapshot of the file, compared after refresh to prove that refresh only reads.
    const auto fileBefore = control.getSettingsFile().loadFileAsString();
    settings.refresh();
    // Each stored value maps back to an id: bend 24 gives id 6, channel 3 gives id 4 (channel plus
    // one), and takeover 0 gives id 1.
    EXPECT_EQ(settings.bendCombo.getSelectedId(), 6);
    EXPECT_EQ(settings.channelCombo.getSelectedId(), 4);
    EXPECT_EQ(settings.knobsCombo.getSelectedId(), 1);
    EXPECT_DOUBLE_EQ(settings.tuneSlider.getValue(), 445.5);
    EXPECT_EQ(control.getSettingsFile().loadFileAsString(), fileBefore);
    // A bend range outside the offered ones selects "As the sound".
    control.bendRange.store(3);
    settings.refresh();
    EXPECT_EQ(settings.bendCombo.getSelectedId(), 1);
}

TEST(SettingsOverlayTest, TypedTuneKeepsTheTuneForTextAndClampsNumbers)
{
    StringsProcessor processor;
    auto& control = processor.getMidiControl();
    Settings settings(control);
    auto* box = textBoxOf(settings.tuneSlider);
    ASSERT_NE(box, nullptr);
    struct Case
    {
        const char* typed;
        float expected;  // -1: the tune stays
    };
    // Typed text is rounded to one decimal (441.26 becomes 441.3), may carry " Hz", and is clamped
    // to 430–450; text without a leading number leaves the tune as it was.
    const Case cases[] = {{"441.26", 441.3f}, {"442 Hz", 442.0f}, {"500", 450.0f}, {"0", 430.0f},
                          {"-3", 430.0f},     {"abc", -1.0f},     {"", -1.0f},     {"Hz", -1.0f},
                          {"44x", -1.0f},     {"nan", -1.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.typed);
        // Reset to 437 before each case, so a rejected entry shows as 437 rather than as the
        // previous case's value.
        settings.tuneSlider.setValue(437.0, juce::sendNotificationSync);
        ASSERT_FLOAT_EQ(control.tune.load(), 437.0f);
        box->setText(c.typed, juce::sendNotificationSync);
        const float expected = c.expected < 0.0f ? 437.0f : c.expected;
        EXPECT_NEAR(control.tune.load(), expected, 1e-3f);
        // The box shows one decimal and " Hz" for every case, including after rejected text, which
        // is replaced by the kept value.
        EXPECT_EQ(box->getText(), juce::String(expected, 1) + " Hz");
    }
    ASSERT_NE(settingsFile(control), nullptr);
    // The last case ("nan") is rejected, so the file holds the 437 set at its start.
    EXPECT_NEAR(settingsFile(control)->getDoubleAttribute("tune"), 437.0, 1e-3);
    EXPECT_DOUBLE_EQ(settings.tuneSlider.getDoubleClickReturnValue(), 440.0);
}

TEST(SettingsOverlayTest, LearnListRemovesOneControllerAndClearAllEmptiesIt)
{
    StringsProcessor processor;
    auto& control = processor.getMidiControl();
    Settings settings(control);
    // A width of 1828 and height of 400 give the layout below: the list ends at x 1806 (934 +
    // 872), as does Clear all (1696 + 110), which sits 8 below the list's bottom at 350 (66 +
    // 284); the close button ends 8 from the right edge (1788 + 32 = 1820).
    settings.setBounds(0, 0, 1828, 400);
    EXPECT_EQ(settings.getNumRows(), 0);
    EXPECT_FALSE(settings.clearAllButton.isEnabled());
    EXPECT_EQ(settings.mapList.getBounds(), juce::Rectangle<int>(934, 66, 872, 284));
    EXPECT_EQ(settings.clearAllButton.getBounds(), juce::Rectangle<int>(1696, 358, 110, 28));
    EXPECT_EQ(settings.closeButton.getBounds(), juce::Rectangle<int>(1788, 8, 32, 24));

    learn(control, "tone", 74);
    learn(control, "bow", 20);
    learn(control, "space", 91);
    settings.refresh();
    ASSERT_EQ(settings.getNumRows(), 3);
    // Rows are ordered by controller number (20, 74, 91), not by learn order.
    EXPECT_EQ(settings.rows[0].controller, 20);
    EXPECT_EQ(settings.rows[1].controller, 74);
    EXPECT_TRUE(settings.clearAllButton.isEnabled());

    // Builds a left-button mouse event at x within the map list and passes it straight to
    // listBoxItemClicked, so only the row index and x decide what happens.
    const auto click = [&settings](int row, int x) {
        const auto e = mouseEvent(settings.mapList, {float(x), 10.0f}, {float(x), 10.0f},
                                  juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), false);
        settings.listBoxItemClicked(row, e);
    };
    // x 100 lies on the name column, and x 860, near the right end of the 872-wide list, is the
    // remove spot; row 5 does not exist among 3 rows.
    click(1, 100);  // on the name: nothing
    click(5, 860);  // beyond the last row: nothing
    EXPECT_EQ(control.getLearnMap().size(), 3u);
    // Row 1 is controller 74 ("tone"), so only that entry goes.
    click(1, 860);  // the x of row 2
    EXPECT_EQ(control.getLearnMap(), (std::map<int, juce::String>{{20, "bow"}, {91, "space"}}));
    ASSERT_NE(settingsFile(control), nullptr);
    // The file holds one child element per learnt controller: 2 after the removal, 0 after Clear
    // all.
    EXPECT_EQ(settingsFile(control)->getNumChildElements(), 2);

    settings.clearAllButton.onClick();
    EXPECT_TRUE(control.getLearnMap().empty());
    EXPECT_EQ(settingsFile(control)->getNumChildElements(), 0);
}

TEST(SettingsOverlayTest, AllNotesOffAndThemeAndClose)
{
    StringsProcessor processor;
    auto& control = processor.getMidiControl();
    Settings settings(control);
    int theme = -1, closed = 0;
    settings.onTheme = [&theme](int index) { theme = index; };
    settings.onClose = [&closed] { ++closed; };
    settings.allNotesOffButton.onClick();
    // exchange(false) both reads the flag and resets it, so the check proves the button set it.
    EXPECT_TRUE(control.panicRequest.exchange(false));
    // Theme combo ids are the theme index plus one: id 3 reports index 2.
    settings.themeCombo.setSelectedId(3, juce::sendNotificationSync);
    EXPECT_EQ(theme, 2);
    settings.closeButton.onClick();
    EXPECT_EQ(closed, 1);
}

TEST(SettingsOverlayTest, GearTogglesTheOverlayInThePanel)
{
    StringsProcessor processor;
    auto editor = openEditor(processor);
    auto& panel = editor->getPanel();
    auto& settings = panel.getSettings();
    auto& gear = panel.getGear();
    EXPECT_FALSE(settings.isVisible());
    // The overlay gets the same 1828 by 400 size that the layout test above checks.
    EXPECT_EQ(settings.getBounds(), juce::Rectangle<int>(16, 64, 1828, 400));
    EXPECT_EQ(gear.getBounds(), juce::Rectangle<int>(1074, 25, 34, 30));

    gear.onClick();
    EXPECT_TRUE(settings.isVisible());
    EXPECT_TRUE(gear.getToggleState());
    gear.onClick();
    EXPECT_FALSE(settings.isVisible());
    EXPECT_FALSE(gear.getToggleState());

    // The close button both hides the overlay and clears the gear's toggle, so the gear stays in
    // step however the overlay closes.
    gear.onClick();
    settings.closeButton.onClick();
    EXPECT_FALSE(settings.isVisible());
    EXPECT_FALSE(gear.getToggleState());

    // Settings changed elsewhere show in an open overlay.
    gear.onClick();
    processor.getMidiControl().bendRange.store(12);
    // The change message is delivered asynchronously, so runMessages lets the open overlay
    // refresh; bend 12 shows as id 5.
    processor.getMidiControl().sendChangeMessage();
    runMessages();
    EXPECT_EQ(settings.bendCombo.getSelectedId(), 5);
    // The theme chosen in the overlay is applied to the panel.
    settings.themeCombo.setSelectedId(2, juce::sendNotificationSync);
    EXPECT_EQ(Theme::currentIndex(), 1);
    EXPECT_EQ(Palette::background, Theme::table()[1].colour(Theme::background));
    EXPECT_EQ(panel.getMutator().amountSlider.findColour(juce::Slider::thumbColourId),
              Theme::table()[1].colour(Theme::accent2));
    // The channel reaches the on-screen keyboard ("All" shows as 1).
    settings.channelCombo.setSelectedId(6, juce::sendNotificationSync);
    runMessages();
    EXPECT_EQ(panel.getKeyboard().getMidiChannel(), 5);
    settings.channelCombo.setSelectedId(1, juce::sendNotificationSync);
    runMessages();
    EXPECT_EQ(panel.getKeyboard().getMidiChannel(), 1);
}

} // namespace
