// The look-and-feel's drawing rules that a user sees: value arcs, button
// shapes, the disabled big button and where tooltips go.

#include <gtest/gtest.h>

#include "editor/contrast.h"
#include "editor/strings_look.h"
#include "editor/theme.h"

namespace
{

// Sums the absolute red, green and blue differences and ignores alpha; the default tolerance of 24
// allows for anti-aliasing and blending.
bool near(juce::Colour a, juce::Colour b, int tolerance = 24)
{
    return std::abs(a.getRed() - b.getRed()) + std::abs(a.getGreen() - b.getGreen()) +
               std::abs(a.getBlue() - b.getBlue()) <= tolerance;
}

// Counts only nearly opaque pixels (alpha above 200) that are close to the colour, so the faint
// anti-aliased edges of a drawn shape don't count.
int countNear(const juce::Image& image, juce::Colour colour)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() > 200 && near(image.getPixelAt(x, y), colour))
                ++n;
    return n;
}

// Draws an 80 by 80 dial at the given normalised position; the "hot" property on the slider picks
// the arc colour, and the two angles are the start and end angles in radians that drawRotarySlider
// takes.
juce::Image drawDial(StringsLook& look, float position, bool hot)
{
    juce::Slider slider;
    slider.getProperties().set("hot", hot);
    juce::Image image(juce::Image::ARGB, 80, 80, true);
    juce::Graphics g(image);
    look.drawRotarySlider(g, 0, 0, 80, 80, position, 3.7699115f, 8.796459f, slider);
    return image;
}

// Draws only the background of a 100 by 30 button onto a transparent image; the expectations show
// the fill comes from the palette, not from the red passed in.
juce::Image drawButton(StringsLook& look, juce::TextButton& button)
{
    button.setSize(100, 30);
    juce::Image image(juce::Image::ARGB, 100, 30, true);
    juce::Graphics g(image);
    look.drawButtonBackground(g, button, juce::Colours::red, false, false);
    return image;
}

// Puts theme 0 in place before each test, so the Palette colours the checks compare against don't
// depend on an earlier test.
struct LookTest : ::testing::Test
{
    void SetUp() override { Theme::setCurrent(0, false); }
};

} // namespace

TEST_F(LookTest, ValueArcOnlyAboveZeroAndInTheHotAccent)
{
    StringsLook look;
    EXPECT_EQ(countNear(drawDial(look, 0.0f, false), Palette::accent1), 0);
    EXPECT_EQ(countNear(drawDial(look, 0.0f, true), Palette::accent2), 0);
    // Even at 0.0015, just above zero, no opaque pixel in the accent appears.
    EXPECT_EQ(countNear(drawDial(look, 0.0015f, false), Palette::accent1), 0);
    const auto plain = drawDial(look, 1.0f, false);
    // A full arc gives well over 100 accent pixels, and only in the accent that matches the hot
    // flag.
    EXPECT_GT(countNear(plain, Palette::accent1), 100);
    EXPECT_EQ(countNear(plain, Palette::accent2), 0);
    const auto hot = drawDial(look, 1.0f, true);
    EXPECT_GT(countNear(hot, Palette::accent2), 100);
    EXPECT_EQ(countNear(hot, Palette::accent1), 0);
}

TEST_F(LookTest, ConnectedButtonsAreSquareLoneOnesArePills)
{
    StringsLook look;
    juce::TextButton middle, lone, left;
    middle.setConnectedEdges(juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    left.setConnectedEdges(juce::Button::ConnectedOnRight);
    const auto m = drawButton(look, middle);
    const auto l = drawButton(look, lone);
    const auto e = drawButton(look, left);
    // Just inside the 1 pixel inset: filled corners for the rectangle only.
    EXPECT_TRUE(near(m.getPixelAt(1, 1), Palette::control));
    EXPECT_TRUE(near(m.getPixelAt(98, 28), Palette::control));
    EXPECT_EQ(l.getPixelAt(1, 1).getAlpha(), 0);
    EXPECT_EQ(l.getPixelAt(98, 28).getAlpha(), 0);
    EXPECT_EQ(e.getPixelAt(1, 1).getAlpha(), 0);          // round on the left
    EXPECT_TRUE(near(e.getPixelAt(98, 1), Palette::control));  // square where it joins
    // The centre of the lone button is filled, so its empty corners come from rounding, not from a
    // missing fill.
    EXPECT_TRUE(near(l.getPixelAt(50, 15), Palette::control));
    // The outer pixel row stays empty.
    EXPECT_EQ(m.getPixelAt(0, 15).getAlpha(), 0);

    // A button that is toggled on is filled with accent1 instead of the control colour.
    lone.setToggleState(true, juce::dontSendNotification);
    EXPECT_TRUE(near(drawButton(look, lone).getPixelAt(50, 15), Palette::accent1));
}

TEST_F(LookTest, BigButtonFillFollowsItsState)
{
    StringsLook look;
    juce::TextButton big;
    big.getProperties().set("big", true);
    // The "big" property fills the button with accent2.
    EXPECT_TRUE(near(drawButton(look, big).getPixelAt(50, 15), Palette::accent2));
    big.setEnabled(false);
    const auto off = drawButton(look, big).getPixelAt(50, 15);
    // When disabled, a big button turns to the opaque control colour, while a plain disabled
    // button is drawn at about half alpha (128 ± 2).
    EXPECT_TRUE(near(off, Palette::control));
    EXPECT_EQ(off.getAlpha(), 255);
    juce::TextButton plain;
    plain.setEnabled(false);
    EXPECT_NEAR(drawButton(look, plain).getPixelAt(50, 15).getAlpha(), 128, 2);
}

TEST_F(LookTest, TooltipsStayInsideTheirArea)
{
    StringsLook look;
    const juce::Rectangle<int> area(0, 0, 1860, 480);
    struct Case
    {
        juce::Point<int> at;
        juce::Rectangle<int> box;
    };
    // The box is 300 by 62, centred on the pointer's x and 18 below it: at (600, 100) that gives x
    // 450 (600 − 150) and y 118; at x 1850 it is pushed to 1560 (1860 − 300); at y 470 it is
    // pushed up to 418 (480 − 62).
    const Case cases[] = {
        {{600, 100}, {450, 118, 300, 62}},   // below the pointer, centred on it
        {{1850, 100}, {1560, 118, 300, 62}}, // near the right edge: pushed left
        {{20, 100}, {0, 118, 300, 62}},      // near the left edge
        {{600, 470}, {450, 418, 300, 62}},   // near the bottom: pushed up
    };
    for (const auto& c : cases)
        EXPECT_EQ(look.getTooltipBounds("any text", c.at, area), c.box) << c.at.toString();
    // An area smaller than the box: the box shrinks to it, at its corner.
    EXPECT_EQ(look.getTooltipBounds("x", {100, 10}, {10, 10, 200, 40}), juce::Rectangle<int>(10, 10, 200, 40));
    // The text does not change the size.
    EXPECT_EQ(look.getTooltipBounds(juce::String::repeatedString("long ", 200), {600, 100}, area).getWidth(), 300);
}

TEST_F(LookTest, StockComponentsTakeThePalette)
{
    // The theme is set before the look is built, and the checks below expect theme 1's colours.
    Theme::setCurrent(1, false);
    StringsLook look;
    const auto& ivory = Theme::table()[1];
    EXPECT_EQ(look.findColour(juce::ComboBox::backgroundColourId), ivory.colour(Theme::control));
    EXPECT_EQ(look.findColour(juce::PopupMenu::highlightedBackgroundColourId), ivory.colour(Theme::accent2));
    // Ivory's text on its accent reads at 3.5:1 only: the look darkens it to a readable one.
    EXPECT_EQ(look.findColour(juce::PopupMenu::highlightedTextColourId),
              contrast::readable(ivory.colour(Theme::textOnAccent), ivory.colour(Theme::accent2)));
    EXPECT_NE(look.findColour(juce::PopupMenu::highlightedTextColourId), ivory.colour(Theme::textOnAccent));
    EXPECT_EQ(look.findColour(juce::TextEditor::highlightColourId), ivory.colour(Theme::accent2).withAlpha(0.4f));
    EXPECT_EQ(look.findColour(juce::Label::textColourId), ivory.colour(Theme::text));
    EXPECT_EQ(look.findColour(juce::Slider::textBoxOutlineColourId), juce::Colours::transparentBlack);
    // Returns to theme 0 so later code sees the default palette.
    Theme::setCurrent(0, false);
}
