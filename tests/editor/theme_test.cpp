// The colour themes: the table, "Theme.txt" read and written, a missing or
// unknown name falling back to the first theme, and the panel repainting in
// the theme a dot picks.

#include <gtest/gtest.h>

#include "editor/editor_test_support.h"
#include "editor/theme.h"
#include "editor/theme_dots.h"
#include "support/file_size_limit.h"
#include "support/named_pipe.h"

#include <chrono>

using namespace editor_test;

namespace
{

void writeThemeFile(const juce::String& text)
{
    const auto file = Theme::settingsFile();
    ASSERT_TRUE(file.getParentDirectory().createDirectory());
    ASSERT_TRUE(file.replaceWithText(text));
}

// Each test leaves the process on theme 0 without a file.
struct ThemeTest : ::testing::Test
{
    void TearDown() override
    {
        Theme::settingsFile().deleteFile();
        Theme::setCurrent(0, false);
    }
};

} // namespace

TEST_F(ThemeTest, TableOfFourThemes)
{
    const auto& themes = Theme::table();
    ASSERT_EQ(themes.size(), 4u);
    const char* names[] = {"Ink", "Ivory", "Walnut", "Lagoon"};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_STREQ(themes[i].name, names[i]);
    EXPECT_EQ(themes[0].colour(Theme::background), juce::Colour(0xFF11131Cu));
    EXPECT_EQ(themes[1].colour(Theme::accent2), juce::Colour(0xFF2A8F86u));
    EXPECT_EQ(themes[2].colour(Theme::keyWhite), juce::Colour(0xFFEFE3CCu));
    EXPECT_EQ(themes[3].colour(Theme::panicText), juce::Colour(0xFFFF7A5Cu));
    EXPECT_TRUE(Theme::settingsFile().getFullPathName().endsWith(
        "/Application Support/BRELL AUDIO/Orvel Strings/Theme.txt"));
    // Beside the MIDI settings, under the private test home.
    EXPECT_TRUE(Theme::settingsFile().isAChildOf(juce::File(juce::String(std::getenv("HOME")))));
}

TEST_F(ThemeTest, FileNamesTheTheme)
{
    struct Case
    {
        const char* content;  // nullptr: no file
        int index;
    };
    const Case cases[] = {
        {nullptr, 0},       {"", 0},          {"Walnut\n", 2},     {"walnut", 0},      {"  Lagoon \r\n", 3},
        {"Ivory", 1},       {"Ink", 0},       {"Lagoon Blue", 0},  {"\xef\xbb\xbfIvory", 1},  // a byte-order mark is skipped
    };
    for (const auto& c : cases)
    {
        Theme::settingsFile().deleteFile();
        if (c.content != nullptr)
            writeThemeFile(juce::String::fromUTF8(c.content));
        EXPECT_EQ(Theme::loadSavedIndex(), c.index) << (c.content ? c.content : "(no file)");
    }
}

TEST_F(ThemeTest, SetCurrentClampsAndWritesTheName)
{
    Theme::settingsFile().getParentDirectory().deleteRecursively();
    Theme::setCurrent(7, true);
    EXPECT_EQ(Theme::currentIndex(), 3);
    EXPECT_EQ(Theme::settingsFile().loadFileAsString(), "Lagoon");
    EXPECT_EQ(Theme::settingsFile().getSize(), 6);  // no line end, no byte-order mark
    EXPECT_EQ(Theme::loadSavedIndex(), 3);

    Theme::setCurrent(-2, true);
    EXPECT_EQ(Theme::currentIndex(), 0);
    EXPECT_EQ(Theme::settingsFile().loadFileAsString(), "Ink");

    Theme::setCurrent(2, false);
    EXPECT_EQ(Theme::currentIndex(), 2);
    EXPECT_EQ(Theme::settingsFile().loadFileAsString(), "Ink");
}

TEST_F(ThemeTest, AFullDiskKeepsTheSavedTheme)
{
    writeThemeFile("Walnut");
    {
        test_support::FileSizeLimit full(0);
        ASSERT_TRUE(full.isActive());
        Theme::setCurrent(3, true);
    }
    EXPECT_EQ(Theme::currentIndex(), 3);  // for this process
    EXPECT_EQ(Theme::settingsFile().loadFileAsString(), "Walnut");
    EXPECT_EQ(Theme::loadSavedIndex(), 2);
    Theme::setCurrent(1, true);
    EXPECT_EQ(Theme::settingsFile().loadFileAsString(), "Ivory");
}

// A named pipe at "Theme.txt" reads as no saved theme at once (the editor
// would otherwise wait for a writer before it opens), and picking a theme
// writes a file in its place.
TEST_F(ThemeTest, ANamedPipeAtTheThemeFileReadsAsNoThemeAndSavingReplacesIt)
{
    const auto file = Theme::settingsFile();
    ASSERT_TRUE(file.getParentDirectory().createDirectory());
    ASSERT_TRUE(named_pipe::make(file));
    int index = -1;
    EXPECT_TRUE(named_pipe::returnsWithoutWaitingOnAPipe({file}, [&] { index = Theme::loadSavedIndex(); }))
        << "reading the theme waited";
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(named_pipe::returnsWithoutWaitingOnAPipe({file}, [] { Theme::setCurrent(2, true); }))
        << "saving the theme waited";
    EXPECT_FALSE(named_pipe::isNamedPipe(file));
    EXPECT_EQ(Theme::loadSavedIndex(), 2);
}

TEST_F(ThemeTest, PickingADotRepaintsThePanelInThatTheme)
{
    StringsProcessor processor;
    auto editor = openEditor(processor);
    auto& panel = editor->getPanel();
    auto& dots = panel.getThemeDots();
    const auto ty = (dots.getHeight() - 18) / 2;
    EXPECT_EQ(dots.dotAt({28 * 2 + 9, ty + 9}), 2);
    EXPECT_EQ(dots.dotAt({28 * 2 - 5, ty}), 2);
    EXPECT_EQ(dots.dotAt({28 * 1 + 24, ty + 9}), 2);   // the hit areas touch
    EXPECT_EQ(dots.dotAt({28 * 3 + 23, ty + 9}), -1);  // right of the last dot
    EXPECT_EQ(dots.dotAt({-6, ty + 9}), -1);
    EXPECT_EQ(dots.dotAt({28 * 3 + 9, ty + 30}), -1);  // below

    const auto before = panel.createComponentSnapshot(panel.getLocalBounds(), true, 1.0f);
    EXPECT_EQ(before.getPixelAt(1200, 248).withAlpha(1.0f), Theme::table()[0].colour(Theme::background));

    const juce::Point<float> onWalnut(float(28 * 2 + 9), float(ty + 9));
    dots.mouseDown(mouseEvent(dots, onWalnut, onWalnut, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), false));
    const auto& walnut = Theme::table()[2];
    EXPECT_EQ(Theme::currentIndex(), 2);
    EXPECT_EQ(Theme::settingsFile().loadFileAsString(), "Walnut");
    EXPECT_EQ(Palette::background, walnut.colour(Theme::background));
    EXPECT_EQ(Palette::accent1, walnut.colour(Theme::accent1));
    EXPECT_EQ(panel.getKeyboard().findColour(juce::MidiKeyboardComponent::whiteNoteColourId),
              walnut.colour(Theme::keyWhite));
    EXPECT_EQ(panel.getPanicButton().findColour(juce::TextButton::textColourOffId), walnut.colour(Theme::panicText));
    EXPECT_EQ(panel.getLook().findColour(juce::PopupMenu::backgroundColourId),
              walnut.colour(Theme::box).brighter(0.08f));
    for (const auto& knob : panel.getKnobs())
        EXPECT_EQ(knob->slider.findColour(juce::Slider::textBoxTextColourId), walnut.colour(Theme::dimText));
    // The panel is drawn in the new colours, its background included (the
    // probe lies in the gap between the sections and the MUTATE row).
    const auto shot = panel.createComponentSnapshot(panel.getLocalBounds(), true, 1.0f);
    EXPECT_EQ(shot.getPixelAt(1200, 248).withAlpha(1.0f), walnut.colour(Theme::background));

    dots.mouseMove(mouseEvent(dots, onWalnut, onWalnut, juce::ModifierKeys(), false));
    EXPECT_EQ(dots.getTooltip(), "Theme: Walnut");
    const juce::Point<float> above(float(28 + 9), float(ty - 8));
    dots.mouseMove(mouseEvent(dots, above, above, juce::ModifierKeys(), false));
    EXPECT_EQ(dots.getTooltip(), "");

    // The next editor opens in the chosen theme.
    editor.reset();
    Palette::background = juce::Colours::red;
    auto again = openEditor(processor);
    EXPECT_EQ(Palette::background, walnut.colour(Theme::background));
}
