// The panel drawn to PNG files in each theme at full size and once at 1.5
// (kept in <build>/editor_screenshots for people to look at), each checked
// for content: not blank, the title and every section title drawn.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "editor/editor_test_support.h"
#include "editor/settings_overlay.h"
#include "editor/picker.h"
#include "editor/theme.h"
#include "processor/core/preset_list.h"
#include "processor/plugin/layer_b_worker.h"

using namespace editor_test;

namespace
{

// Pixels inside `area` (image pixels) that differ clearly from `base`.
int inkedPixels(const juce::Image& image, juce::Rectangle<int> area, juce::Colour base)
{
    int count = 0;
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = data.getPixelColour(x, y);
            const int d = std::abs(c.getRed() - base.getRed()) + std::abs(c.getGreen() - base.getGreen()) +
                          std::abs(c.getBlue() - base.getBlue());
            if (d > 60)
                ++count;
        }
    return count;
}

// Pixels inside `area` close to `colour`.
int pixelsNear(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    const int all = area.getWidth() * area.getHeight();
    return all - inkedPixels(image, area, colour);
}

size_t distinctColours(const juce::Image& image)
{
    std::set<juce::uint32> colours;
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < image.getHeight(); y += 2)
        for (int x = 0; x < image.getWidth(); x += 2)
            colours.insert(data.getPixelColour(x, y).getARGB());
    return colours.size();
}

// Checks a shot of the whole editor at `scale` and saves it.
void checkShot(StringsPanel& panel, const juce::Image& image, float scale, const juce::String& fileName)
{
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.getWidth(), juce::roundToInt(1860 * scale));
    EXPECT_EQ(image.getHeight(), juce::roundToInt(480 * scale));
    EXPECT_TRUE(saveScreenshot(image, fileName)) << fileName;

    EXPECT_GT(distinctColours(image), 200u) << fileName;
    const auto toImage = [scale](juce::Rectangle<int> r) { return (r.toFloat() * scale).toNearestInt(); };
    // "ORVEL strings" in the header.
    EXPECT_GT(inkedPixels(image, toImage({24, 16, 240, 32}), Palette::background), 150) << fileName;
    for (const auto& section : panel.getSections())
    {
        const auto title = juce::Rectangle<int>(section.bounds.getX() + 32, section.bounds.getY() + 8, 80, 18);
        EXPECT_GT(inkedPixels(image, toImage(title), Palette::box), int(40 * scale * scale))
            << fileName << " " << section.title;
        // Below the titles the section holds its drawn controls.
        const auto body = section.bounds.withTrimmedTop(40).reduced(12);
        EXPECT_GT(inkedPixels(image, toImage(body), Palette::box), int(500 * scale * scale))
            << fileName << " " << section.title;
    }
    // PANIC is written in the theme's warning colour.
    const auto warning = Theme::table()[size_t(Theme::currentIndex())].colour(Theme::panicText);
    EXPECT_GT(pixelsNear(image, toImage(panel.getPanicButton().getBounds()), warning), int(30 * scale * scale))
        << fileName;
    // The keyboard's white keys.
    EXPECT_GT(inkedPixels(image, toImage(panel.getKeyboard().getBounds()), Palette::background), 50000 * scale * scale)
        << fileName;
}

struct ScreenshotTest : ::testing::Test
{
    void TearDown() override { Theme::setCurrent(0, false); }
};

} // namespace

TEST_F(ScreenshotTest, EveryThemeAtFullSize)
{
    for (int theme = 0; theme < static_cast<int>(Theme::table().size()); ++theme)
    {
        Theme::setCurrent(theme, false);
        StringsProcessor processor;
        auto editor = openEditor(processor);
        auto& panel = editor->getPanel();
        const auto image = panel.createComponentSnapshot(panel.getLocalBounds(), true, 1.0f);
        checkShot(panel, image, 1.0f,
                  juce::String("panel_") + juce::String(Theme::table()[size_t(theme)].name).toLowerCase() + "_1.0.png");
    }
}

TEST_F(ScreenshotTest, LargerWindow)
{
    Theme::setCurrent(0, false);
    StringsProcessor processor;
    processor.getParameterState().state.setProperty("ui_scale", 1.5, nullptr);
    auto editor = openEditor(processor);
    ASSERT_EQ(editor->getWidth(), 2790);
    // The editor window as the host shows it: the panel through its transform.
    const auto image = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
    checkShot(editor->getPanel(), image, 1.5f, "panel_ink_1.5.png");
}

TEST_F(ScreenshotTest, LongestValueTexts)
{
    // The widest texts each knob can show, for people to check nothing is cut.
    Theme::setCurrent(0, false);
    StringsProcessor processor;
    const std::pair<const char*, float> values[] = {
        {"register", 0.5f}, {"swell", 0.97f},  {"decay", 0.99f},    {"sustain", 0.0f},  {"release", 0.95f},
        {"mix", 0.33f},     {"b_attack", 0.0f}, {"b_decay", 0.1f},  {"b_sustain", 0.0f}, {"b_release", 0.9f},
        {"space", 1.0f},    {"volume", 1.0f},   {"tone", 0.99f},    {"bow", 1.0f},       {"glass", 1.0f}};
    for (const auto& [id, v] : values)
        parameter(processor, id).setValueNotifyingHost(v);
    auto editor = openEditor(processor);
    auto& panel = editor->getPanel();
    const auto image = panel.createComponentSnapshot(panel.getLocalBounds(), true, 1.0f);
    checkShot(panel, image, 1.0f, "panel_ink_long_texts_1.0.png");
}

namespace
{

void learnController(MidiControl& control, const juce::String& id, int cc)
{
    control.armLearn(id);
    control.handleCC({cc, 64}, juce::Time::getMillisecondCounterHiRes());
}

} // namespace

TEST_F(ScreenshotTest, SettingsOverlayOpen)
{
    Theme::setCurrent(0, false);
    StringsProcessor processor;
    auto& control = processor.getMidiControl();
    learnController(control, "tone", 74);
    learnController(control, "b_attack", 21);
    learnController(control, "mode", 3);
    control.bendRange.store(7);
    control.tune.store(441.5f);
    auto editor = openEditor(processor);
    auto& panel = editor->getPanel();
    panel.setSettingsVisible(true);
    runMessages();
    const auto image = panel.createComponentSnapshot(panel.getLocalBounds(), true, 1.0f);
    EXPECT_TRUE(saveScreenshot(image, "panel_settings_open.png"));
    const auto overlay = panel.getSettings().getBounds();
    // Title, captions and the learn list's rows are drawn.
    EXPECT_GT(inkedPixels(image, {overlay.getX() + 22, overlay.getY() + 14, 120, 22}, Palette::box), 60);
    EXPECT_GT(inkedPixels(image, {overlay.getX() + 22, overlay.getY() + 44, 165, 220}, Palette::box), 300);
    EXPECT_GT(inkedPixels(image, {overlay.getX() + 934, overlay.getY() + 66, 400, 72}, Palette::box), 300);
}

TEST_F(ScreenshotTest, LearnOutlineAndControllerMarks)
{
    Theme::setCurrent(0, false);
    StringsProcessor processor;
    auto& control = processor.getMidiControl();
    learnController(control, "tone", 74);
    learnController(control, "b_attack", 21);
    learnController(control, "mode", 3);
    learnController(control, "mix", 7);
    control.armLearn("ensemble");
    auto editor = openEditor(processor);
    auto& panel = editor->getPanel();
    const auto image = panel.createComponentSnapshot(panel.getLocalBounds(), true, 1.0f);
    EXPECT_TRUE(saveScreenshot(image, "panel_learn_marks.png"));
    checkShot(panel, image, 1.0f, "panel_learn_marks.png");
}

TEST_F(ScreenshotTest, MutateRowWhileTheWorkerIsBusy)
{
    Theme::setCurrent(0, false);
    StringsProcessor processor;
    auto editor = openEditor(processor);
    auto& panel = editor->getPanel();
    auto& worker = processor.getWorker();
    // The thread has ended when stop returns, however long a step that
    // cannot be cut short kept it.
    worker.stop(8000);
    ASSERT_FALSE(worker.isThreadRunning());
    worker.busy.store(true);
    worker.mutating.store(true);
    worker.generation.store(2);
    worker.historySize.store(2);
    for (const auto& [id, value] : {std::pair<const char*, float>{"dir_bright", 2.0f}, {"dir_aggr", 0.0f}})
        parameter(processor, id).setValueNotifyingHost(parameter(processor, id).convertTo0to1(value));
    panel.timerCallback();
    runMessages();
    const auto image = panel.createComponentSnapshot(panel.getLocalBounds(), true, 1.0f);
    checkShot(panel, image, 1.0f, "panel_mutate_busy.png");
    // The status line is drawn at the row's right end.
    const auto row = panel.getLayout().mutator;
    EXPECT_GT(inkedPixels(image, {row.getRight() - 220, row.getY() + 6, 200, 20}, Palette::box), 60);
}

namespace
{

// The picker showing preset `index` of the layer B list, drawn twice the
// size into `fileName`, with ink in the box.
void shootPicker(size_t index, const juce::String& fileName)
{
    StringsProcessor processor;
    auto& layerB = parameter(processor, "layer_b");
    layerB.setValueNotifyingHost(layerB.convertTo0to1(static_cast<float>(index)));
    auto editor = openEditor(processor);
    auto& panel = editor->getPanel();
    runMessages();
    ASSERT_EQ(panel.getPicker().comboBox.getSelectedItemIndex(), static_cast<int>(index));
    const auto image = panel.createComponentSnapshot(panel.getPicker().getBounds().expanded(8), true, 2.0f);
    EXPECT_TRUE(saveScreenshot(image, fileName));
    const auto box = (panel.getPicker().comboBox.getBounds().toFloat() * 2.0f).toNearestInt() + juce::Point<int>(16, 16);
    EXPECT_GT(inkedPixels(image, box.reduced(10, 6), Palette::control), 200) << fileName;
}

} // namespace

TEST_F(ScreenshotTest, PickerWithItsLongestAndOnceCutNames)
{
    // The longest layer B name in each theme, and two names that once lost
    // their end or broke inside a word, drawn twice the size for people to
    // check they are shown whole; the test of the text itself is in the
    // picker and readability tests.
    const auto& list = PresetList::current();
    ASSERT_FALSE(list.empty());
    size_t longest = 0;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].name.size() > list[longest].name.size())
            longest = i;
    for (int theme = 0; theme < static_cast<int>(Theme::table().size()); ++theme)
    {
        Theme::setCurrent(theme, false);
        shootPicker(longest, juce::String("picker_longest_name_") +
                                 juce::String(Theme::table()[size_t(theme)].name).toLowerCase() + ".png");
    }
    Theme::setCurrent(0, false);
    for (const std::string name : {"Warm Wavetable Pad", "FM Vibraphone Wide"})
    {
        const auto found = std::find_if(list.begin(), list.end(), [&](const PresetEntry& e) { return e.name == name; });
        ASSERT_NE(found, list.end()) << name;
        shootPicker(static_cast<size_t>(found - list.begin()),
                    "picker_" + juce::String(name).toLowerCase().replaceCharacter(' ', '_') + ".png");
    }
}

TEST_F(ScreenshotTest, PresetBarMessage)
{
    // What the bar says when a name cannot be saved, in the lightest theme,
    // for people to look at.
    Theme::setCurrent(1, false);
    StringsProcessor processor;
    auto editor = openEditor(processor);
    editor->setVisible(true);
    editor->addToDesktop(0);
    runMessages();
    auto& panel = editor->getPanel();
    auto& bar = panel.getPresetBar();
    bar.onSaveClicked();
    bar.getNameEditor().setText("///", false);
    bar.commitName();
    runMessages();
    EXPECT_TRUE(bar.getNameEditor().isVisible());
    EXPECT_FALSE(bar.getMessage().isEmpty());
    const auto image = panel.createComponentSnapshot(panel.getLocalBounds(), true, 1.0f);
    EXPECT_TRUE(saveScreenshot(image, "preset_bar_message_ivory.png"));
    // The bubble below the bar.
    const auto below = bar.getBounds().translated(0, bar.getHeight() + 4).withHeight(40);
    EXPECT_GT(inkedPixels(image, below, Palette::background), 300);
    bar.onNameEscapeKey();
    editor->removeFromDesktop();
}
