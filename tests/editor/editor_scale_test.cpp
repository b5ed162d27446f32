// The window scale: a new instance opens at a share of the screen (full size
// on the tests' large display), a stored scale comes back (limited to 0.5..2), a damaged one reads as 1.0, and every resize is
// written into the processor's live state, so the project keeps it.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "editor/editor_scale.h"
#include "editor/editor_test_support.h"
#include "plugin/state_blob_test_support.h"

using namespace editor_test;
using plugin_test::setState;
using plugin_test::stateXml;

namespace
{

double liveScale(StringsProcessor& p)
{
    return static_cast<double>(p.getParameterState().state.getProperty("ui_scale", -1.0));
}

} // namespace

TEST(EditorScale, NewInstanceOpensAtFullSize)
{
    StringsProcessor processor;
    EXPECT_TRUE(processor.hasEditor());
    auto editor = openEditor(processor);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->getWidth(), 1860);
    EXPECT_EQ(editor->getHeight(), 480);
    EXPECT_DOUBLE_EQ(liveScale(processor), 1.0);
    EXPECT_EQ(stateXml(processor)->getDoubleAttribute("ui_scale"), 1.0);
}

TEST(EditorScale, StoredScalesComeBack)
{
    struct Case
    {
        juce::var stored;
        int width, height;
        double scale;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {1.5, 2790, 720, 1.5},      {0.75, 1395, 360, 0.75},   {3.0, 3720, 960, 2.0},     {0.1, 930, 240, 0.5},
        {2.0, 3720, 960, 2.0},      {0.5, 930, 240, 0.5},      {nan, 1860, 480, 1.0},     {inf, 1860, 480, 1.0},
        {-inf, 1860, 480, 1.0},     {0.0, 1860, 480, 1.0},     {-1.25, 1860, 480, 1.0},   {"1.5", 2790, 720, 1.5},
        {"nan", 1860, 480, 1.0},    {"inf", 1860, 480, 1.0},   {"big", 1860, 480, 1.0},   {"", 1860, 480, 1.0},
        // Exponents and digit runs of any length, read without overflowing.
        {"0.5E7305583954", 1860, 480, 1.0}, {"-0.5E7305583954", 1860, 480, 1.0}, {"1E2147483648", 1860, 480, 1.0},
        {"15E-1", 2790, 720, 1.5},  {" 0.75 ", 1395, 360, 0.75}, {"1.5x", 1860, 480, 1.0},
        {juce::String::repeatedString("1", 400) + "e-400", 930, 240, 0.5},
    };
    for (const auto& c : cases)
    {
        StringsProcessor processor;
        processor.getParameterState().state.setProperty("ui_scale", c.stored, nullptr);
        auto editor = openEditor(processor);
        // (JUCE's text of a NaN double is undefined behaviour: name it here.)
        const juce::String what = c.stored.isDouble() && !std::isfinite(double(c.stored))
                                      ? juce::String("non-finite")
                                      : c.stored.toString();
        EXPECT_EQ(editor->getWidth(), c.width) << what;
        EXPECT_EQ(editor->getHeight(), c.height) << what;
        EXPECT_DOUBLE_EQ(liveScale(processor), c.scale) << what;
        EXPECT_EQ(editor->getPanel().getWidth(), 1860) << what;
    }
}

TEST(EditorScale, ResizingIsSavedWithTheProject)
{
    StringsProcessor processor;
    {
        auto editor = openEditor(processor);
        editor->setSize(930, 240);
        EXPECT_DOUBLE_EQ(liveScale(processor), 0.5);
        EXPECT_EQ(editor->getPanel().getBounds(), juce::Rectangle<int>(0, 0, 1860, 480));
        editor->setSize(2790, 720);
    }
    const auto xml = stateXml(processor);
    ASSERT_NE(xml, nullptr);
    EXPECT_DOUBLE_EQ(xml->getDoubleAttribute("ui_scale"), 1.5);

    // Another instance restored from the project opens at that scale.
    StringsProcessor restored;
    setState(restored, *xml);
    auto editor = openEditor(restored);
    EXPECT_EQ(editor->getWidth(), 2790);
    EXPECT_EQ(editor->getHeight(), 720);

    // A state restored while the editor is open replaces the tree; the next
    // resize is written into the new one.
    StringsProcessor other;
    setState(restored, *stateXml(other));
    editor->setSize(1395, 360);
    EXPECT_DOUBLE_EQ(liveScale(restored), 0.75);
    EXPECT_DOUBLE_EQ(stateXml(restored)->getDoubleAttribute("ui_scale"), 0.75);
}

TEST(EditorScale, HostResizeKeepsTheAspectRatio)
{
    StringsProcessor processor;
    auto editor = openEditor(processor);
    auto* limits = editor->getConstrainer();
    ASSERT_NE(limits, nullptr);
    EXPECT_EQ(limits->getMinimumWidth(), 930);
    EXPECT_EQ(limits->getMinimumHeight(), 240);
    EXPECT_EQ(limits->getMaximumWidth(), 3720);
    EXPECT_EQ(limits->getMaximumHeight(), 960);
    EXPECT_DOUBLE_EQ(limits->getFixedAspectRatio(), 1860.0 / 480.0);
    EXPECT_TRUE(editor->isResizable());
}

TEST(EditorScale, NewInstanceTakesAShareOfTheScreen)
{
    using editor_scale::initial;
    const juce::var none;
    struct Case
    {
        int width, height;
        double scale;
        int editorWidth, editorHeight;
    };
    const Case cases[] = {
        // 0.95 x 1920 / 1860 = 0.9806: the width limits, even where the panel would fit.
        {1920, 1040, 0.95 * 1920 / 1860, 1824, 471},
        // Large screens: both shares are above 1.
        {2560, 1440, 1.0, 1860, 480},
        {3840, 2160, 1.0, 1860, 480},
        // A laptop screen: 95 % of its width.
        {1366, 728, 0.95 * 1366 / 1860, 1298, 335},
        // The height limits: 0.85 x 500 / 480 = 0.885.
        {2560, 500, 0.85 * 500 / 480, 1647, 425},
        // Tiny screens still get half size.
        {640, 480, 0.5, 930, 240},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.width) + " x " + juce::String(c.height));
        const double scale = initial(none, juce::Rectangle<int>(0, 0, c.width, c.height), 1860, 480);
        EXPECT_NEAR(scale, c.scale, 1e-12);
        EXPECT_EQ(juce::roundToInt(1860 * scale), c.editorWidth);
        EXPECT_EQ(juce::roundToInt(480 * scale), c.editorHeight);
    }
    EXPECT_NEAR(initial(none, juce::Rectangle<int>(0, 0, 1920, 1040), 1860, 480), 0.9806, 5e-5);
    // No screen known: full size. A stored scale is used as stored.
    EXPECT_DOUBLE_EQ(initial(none, std::nullopt, 1860, 480), 1.0);
    EXPECT_DOUBLE_EQ(initial(1.25, juce::Rectangle<int>(0, 0, 1366, 728), 1860, 480), 1.25);
    EXPECT_DOUBLE_EQ(initial(std::nan(""), juce::Rectangle<int>(0, 0, 1920, 1040), 1860, 480),
                     0.95 * 1920 / 1860);
}
