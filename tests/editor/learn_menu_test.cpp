// MIDI learn in the panel: the right-click menu's items, what its results do,
// and the marks drawn over the panel (armed outline, "CC" numbers, banner).

#include <gtest/gtest.h>

#include "editor/editor_test_support.h"
#include "editor/settings_overlay.h"
#include "editor/theme.h"
#include "editor/theme_dots.h"

using namespace editor_test;

namespace
{

// Arms `id`, then sends one controller message (value 64) stamped with the current time. The tests
// then expect that controller mapped to `id`, so the arming has to come first.
void learn(MidiControl& control, const juce::String& id, int cc)
{
    control.armLearn(id);
    control.handleCC({cc, 64}, juce::Time::getMillisecondCounterHiRes());
}

// A flattened copy of one popup entry, so a test can check its position, id, text and kind.
struct Item
{
    int id;
    juce::String text;
    bool header;
    bool separator;
};

// MenuItemIterator is built without its recursive flag, so only the top-level items are listed, in
// menu order.
std::vector<Item> itemsOf(const juce::PopupMenu& menu)
{
    std::vector<Item> out;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        out.push_back({it.getItem().itemID, it.getItem().text, it.getItem().isSectionHeader,
                       it.getItem().isSeparator});
    return out;
}

// nullptr when no learnable pair has that id.
juce::Component* controlOf(StringsPanel& panel, const juce::String& id)
{
    for (const auto& [learnId, component] : panel.getLearnables())
        if (learnId == id)
            return component;
    return nullptr;
}

// A pixel counts when its red, green and blue differences from `colour` add up to at most
// `tolerance`; alpha is ignored. With 60, a pixel 20 off in each channel counts, while one 21 off
// in each does not.
int pixelsNear(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt(x, y);
            if (std::abs(c.getRed() - colour.getRed()) + std::abs(c.getGreen() - colour.getGreen()) +
                    std::abs(c.getBlue() - colour.getBlue()) <= tolerance)
                ++count;
        }
    return count;
}

// A pixel counts as changed when the summed red, green and blue difference between the two images
// exceeds 40.
int changedPixels(const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = a.getPixelAt(x, y), q = b.getPixelAt(x, y);
            if (std::abs(p.getRed() - q.getRed()) + std::abs(p.getGreen() - q.getGreen()) +
                    std::abs(p.getBlue() - q.getBlue()) > 40)
                ++count;
        }
    return count;
}

// Tone keeps its CC 74 mapping after bow is armed. Its menu holds a header naming the parameter
// (cut to 40 characters) and the controller, then Learn as 1, Forget as 2, a separator and
// settings as 3. The armed, unmapped bow gets four entries, the second offering to cancel.
TEST(LearnMenuTest, ItemsNameTheParameterItsControllerAndTheArmedState)
{
    StringsProcessor processor;
    auto editor = openEditor(processor);
    auto& panel = editor->getPanel();
    auto& control = processor.getMidiControl();
    learn(control, "tone", 74);
    control.armLearn("bow");

    const auto mapped = itemsOf(panel.buildLearnMenu("tone"));
    ASSERT_EQ(mapped.size(), 5u);
    EXPECT_TRUE(mapped[0].header);
    EXPECT_EQ(mapped[0].text, control.findParameter("tone")->getName(40) + "  (CC 74)");
    EXPECT_EQ(mapped[1].id, 1);
    EXPECT_EQ(mapped[1].text, "MIDI Learn");
    EXPECT_EQ(mapped[2].id, 2);
    EXPECT_EQ(mapped[2].text, "Forget CC 74");
    EXPECT_TRUE(mapped[3].separator);
    EXPECT_EQ(mapped[4].id, 3);
    EXPECT_EQ(mapped[4].text, "MIDI settings...");

    const auto armed = itemsOf(panel.buildLearnMenu("bow"));
    ASSERT_EQ(armed.size(), 4u);
    EXPECT_EQ(armed[0].text, control.findParameter("bow")->getName(40));
    EXPECT_EQ(armed[1].text, "Cancel MIDI Learn");
}

// onLearnMenuResult is static and reaches the panel through a SafePointer. In these calls the last
// argument tells whether the control is armed: result 1 arms an unarmed control and cancels an
// armed one, while 0, a dismissed menu, changes nothing.
TEST(LearnMenuTest, ResultsArmCancelForgetAndOpenTheSettings)
{
    StringsProcessor processor;
    auto editor = openEditor(processor);
    auto& panel = editor->getPanel();
    auto& control = processor.getMidiControl();
    juce::Component::SafePointer<StringsPanel> safe(&panel);

    StringsPanel::onLearnMenuResult(1, safe, "glass", false);
    EXPECT_EQ(control.getArmedTarget(), "glass");
    StringsPanel::onLearnMenuResult(0, safe, "glass", true);  // dismissed: nothing
    EXPECT_EQ(control.getArmedTarget(), "glass");
    StringsPanel::onLearnMenuResult(1, safe, "glass", true);
    EXPECT_EQ(control.getArmedTarget(), "");

    learn(control, "mix", 12);
    StringsPanel::onLearnMenuResult(2, safe, "mix", false);
    EXPECT_EQ(control.getCcForParameter("mix"), -1);
    // The forget is written to the settings file at once. The file still parses, but it holds no
    // child elements once mix's mapping is gone.
    ASSERT_NE(juce::parseXML(control.getSettingsFile()), nullptr);
    EXPECT_EQ(juce::parseXML(control.getSettingsFile())->getNumChildElements(), 0);

    StringsPanel::onLearnMenuResult(3, safe, "mix", false);
    EXPECT_TRUE(panel.getSettings().isVisible());

    // After the panel is gone a late result does nothing.
    editor.reset();
    // `safe` is null by now, since the editor and its panel were destroyed, and the late result
    // must arm nothing.
    StringsPanel::onLearnMenuResult(1, safe, "tone", false);
    EXPECT_EQ(control.getArmedTarget(), "");
}

TEST(LearnMenuTest, RightClickOnAKnobOrSwitchOpensTheMenuWithoutMovingIt)
{
    StringsProcessor processor;
    auto editor = openEditor(processor);
    auto& panel = editor->getPanel();
    editor->setVisible(true);
    editor->addToDesktop(0);
    auto* knob = findKnob(panel, "tone");
    ASSERT_NE(knob, nullptr);
    const float before = parameter(processor, "tone").getValue();
    const auto centre = knob->slider.getLocalBounds().getCentre().toFloat();
    // The right button is pressed and dragged 60 pixels up. The value must stay where it was, and
    // a menu must become the modal component instead.
    drag(knob->slider, centre, centre + juce::Point<float>(0.0f, -60.0f), juce::ModifierKeys::rightButtonModifier);
    // The menu opens asynchronously: on a loaded machine it can take more
    // than one pass of the message loop.
    const auto menuOpens = [] {
        return waitUntil([] { return juce::Component::getCurrentlyModalComponent() != nullptr; });
    };
    EXPECT_TRUE(menuOpens());
    EXPECT_FLOAT_EQ(parameter(processor, "tone").getValue(), before);
    // dismissAllActiveMenus reports whether it closed anything, so this also checks that a menu
    // was open. The next pass of the message loop lets the close finish before the switch is
    // tried.
    EXPECT_TRUE(juce::PopupMenu::dismissAllActiveMenus());
    runMessages();

    auto* mode = findSwitch(panel, "mode");
    ASSERT_NE(mode, nullptr);
    auto& button = *mode->buttons[0];
    const auto at = button.getLocalBounds().getCentre().toFloat();
    drag(button, at, at, juce::ModifierKeys::rightButtonModifier);
    EXPECT_TRUE(menuOpens());
    EXPECT_TRUE(juce::PopupMenu::dismissAllActiveMenus());
    runMessages();
    editor->removeFromDesktop();
}

TEST(LearnMenuTest, TwoQuickRightClicksOnAKnobLeaveItsValue)
{
    // Two presses in quick succession at one place reach the dial as a
    // double click; only the left button's returns it to the default.
    const struct
    {
        juce::ModifierKeys::Flags button;
        bool returnsToDefault;
    } cases[] = {{juce::ModifierKeys::rightButtonModifier, false}, {juce::ModifierKeys::leftButtonModifier, true}};
    for (const auto& c : cases)
    {
        StringsProcessor processor;
        auto editor = openEditor(processor);
        auto* knob = findKnob(editor->getPanel(), "tone");
        ASSERT_NE(knob, nullptr);
        auto& tone = parameter(processor, "tone");
        tone.setValueNotifyingHost(0.9f);
        runMessages();
        auto& dial = knob->slider;
        const auto at = dial.getLocalBounds().getCentre().toFloat();
        const juce::ModifierKeys mods(c.button);
        // Two press-and-release pairs, then a double click sent straight to the dial.
        for (int press = 0; press < 2; ++press)
        {
            dial.mouseDown(mouseEvent(dial, at, at, mods, false));
            dial.mouseUp(mouseEvent(dial, at, at, mods, false));
        }
        dial.mouseDoubleClick(mouseEvent(dial, at, at, mods, false));
        runMessages();
        // A right double click may leave the learn menu open, so it is closed before the value is
        // read.
        juce::PopupMenu::dismissAllActiveMenus();
        runMessages();
        EXPECT_FLOAT_EQ(tone.getValue(), c.returnsToDefault ? tone.getDefaultValue() : 0.9f)
            << (c.returnsToDefault ? "left" : "right") << " double click";
    }
}

TEST(LearnMenuTest, MarksOutlineTheArmedControlNumberMappedOnesAndShowTheBanner)
{
    StringsProcessor processor;
    auto editor = openEditor(processor);
    auto& panel = editor->getPanel();
    auto& control = processor.getMidiControl();
    const auto plain = panel.createComponentSnapshot(panel.getLocalBounds(), true, 1.0f);
    learn(control, "tone", 74);
    learn(control, "mode", 3);
    control.armLearn("register");
    // The pass of the message loop lets the panel take in the new mappings and the arming before
    // the second snapshot is compared with `plain`.
    runMessages();

    auto shot = panel.createComponentSnapshot(panel.getLocalBounds(), true, 1.0f);
    const auto accent = Palette::accent1;
    // The strip is 3 pixels high, starts 4 above the control and is trimmed by 10 pixels at each
    // end. It must hold more accent-near pixels than half the control's width.
    const auto armedBounds = controlOf(panel, "register")->getBounds();
    // The outline runs 3 pixels outside the control: its top edge.
    EXPECT_GT(pixelsNear(shot, {armedBounds.getX() + 10, armedBounds.getY() - 4, armedBounds.getWidth() - 20, 3},
                         accent, 60),
              armedBounds.getWidth() / 2);
    for (const char* id : {"tone", "mode"})
    {
        const auto b = controlOf(panel, id)->getBounds();
        // The 34 by 12 box sits just above the control's top right corner. More than 15 changed
        // pixels there count as a mark.
        EXPECT_GT(changedPixels(plain, shot, {b.getRight() - 34, b.getY() - 12, 34, 12}), 15) << id;
    }
    // An unmapped control has no mark.
    const auto plainBounds = controlOf(panel, "glass")->getBounds();
    EXPECT_EQ(changedPixels(plain, shot, {plainBounds.getRight() - 34, plainBounds.getY() - 12, 34, 12}), 0);
    // The banner lies between the theme dots (which stay visible) and PANIC
    // at x 978: (388, 14, 570, 36).
    EXPECT_EQ(panel.getPanicButton().getX(), 978);
    EXPECT_EQ(panel.getThemeDots().getRight(), 380);
    EXPECT_GT(changedPixels(plain, shot, {400, 16, 540, 32}), 400);
    // {278, 0, 102, 64} ends at the dots' right edge, x 380, and must stay untouched, so the
    // banner leaves the dots visible. {962, 14, 16, 36} is the gap up to PANIC's left edge at 978.
    EXPECT_EQ(changedPixels(plain, shot, {278, 0, 102, 64}), 0);
    EXPECT_EQ(changedPixels(plain, shot, {962, 14, 16, 36}), 0);

    // With the overlay open, no marks and no banner.
    panel.setSettingsVisible(true);
    shot = panel.createComponentSnapshot(panel.getLocalBounds(), true, 1.0f);
    // With the overlay shown, fewer than 20 accent-near pixels may remain where the banner was.
    EXPECT_LT(pixelsNear(shot, {400, 20, 540, 24}, accent, 60), 20);

    // Closing the editor ends an armed learn.
    editor.reset();
    // Destroying the editor clears register's armed learn while the processor lives on.
    EXPECT_EQ(control.getArmedTarget(), "");
}

// The menu is drawn in the panel's theme (JUCE's default is a grey menu),
// like the panel's other menus; its picture is kept for people to look at.
TEST(LearnMenuTest, MenuIsDrawnInTheTheme)
{
    // One pass per theme in the table. The theme is made current before that pass's processor and
    // editor are created, and theme 0 is restored after the loop.
    for (int theme = 0; theme < static_cast<int>(Theme::table().size()); ++theme)
    {
        Theme::setCurrent(theme, false);
        StringsProcessor processor;
        auto editor = openEditor(processor);
        auto& panel = editor->getPanel();
        editor->setVisible(true);
        editor->addToDesktop(0);
        learn(processor.getMidiControl(), "tone", 74);
        // JUCE closes (and deletes) a menu whose window loses the display's
        // focus, so the picture is taken through a safe pointer, and the menu
        // is opened again should it have gone.
        juce::Image image;
        // At most three tries. A null image after them means the menu vanished every time.
        for (int attempt = 0; attempt < 3 && image.isNull(); ++attempt)
        {
            panel.showLearnMenu("tone");
            juce::Component* menu = nullptr;
            ASSERT_TRUE(waitUntil(
                [&] {
                    menu = juce::Component::getCurrentlyModalComponent();
                    return menu != nullptr && menu->isShowing() && menu->getWidth() > 0;
                }));
            EXPECT_EQ(&menu->getLookAndFeel(), &panel.getLook());
            juce::Component::SafePointer<juce::Component> shown(menu);
            // If the menu closed during this pass, `shown` reads null and no snapshot is taken, so
            // the image stays null and the loop tries again.
            runMessages();
            if (shown != nullptr)
                image = shown->createComponentSnapshot(shown->getLocalBounds(), true, 1.0f);
        }
        ASSERT_FALSE(image.isNull()) << "the menu closed by itself three times";
        const auto name = juce::String(Theme::table()[size_t(theme)].name).toLowerCase();
        EXPECT_TRUE(saveScreenshot(image, "learn_menu_" + name + ".png"));
        // Most of the menu is the theme's menu colour.
        const auto face = panel.getLook().findColour(juce::PopupMenu::backgroundColourId);
        const auto area = image.getBounds().reduced(4);
        // Worked numbers: a 200 by 300 picture trimmed by 4 on each side leaves 192 by 292, which
        // is 56064 pixels. More than 28032 of them must then lie within 6 of the menu background
        // colour.
        EXPECT_GT(pixelsNear(image, area, face, 6), area.getWidth() * area.getHeight() / 2) << name;
        EXPECT_TRUE(juce::PopupMenu::dismissAllActiveMenus());
        runMessages();
        editor->removeFromDesktop();
    }
    Theme::setCurrent(0, false);
}

} // namespace
