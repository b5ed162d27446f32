// Where the panel puts its sections and controls, at the natural size and
// drawn at 1.5 times that size.

#include <gtest/gtest.h>

#include "editor/editor_test_support.h"
#include "editor/picker.h"
#include "editor/theme_dots.h"

using namespace editor_test;

namespace
{

using R = juce::Rectangle<int>;

struct Fixture
{
    StringsProcessor processor;
    // Declared after the processor, so it is built from an existing processor and destroyed before
    // it; the panel reference then comes from this editor.
    std::unique_ptr<Editor> editor = openEditor(processor);
    StringsPanel& panel = editor->getPanel();
};

// The area a child of the panel covers in the editor window.
R inEditor(Editor& editor, juce::Component& child)
{
    // Maps the child's own bounds through its parents' transforms into editor coordinates, which
    // is where the 1.5 scale shows.
    return editor.getLocalArea(&child, child.getLocalBounds());
}

} // namespace

TEST(PanelLayout, HeaderKeyboardAndRowsAtNaturalSize)
{
    Fixture f;
    // The panel keeps its natural 1860 by 480 bounds.
    EXPECT_EQ(f.panel.getBounds(), R(0, 0, 1860, 480));
    ASSERT_EQ(f.panel.getNumRoleButtons(), 4);
    const char* captions[] = {"STRINGS", "PAD", "GLASS", "CELLO"};
    for (int i = 0; i < 4; ++i)
    {
        // Role buttons sit side by side at 90 pixels from x 1476, so the fourth spans 1746 to
        // 1836.
        EXPECT_EQ(f.panel.getRoleButton(i)->getBounds(), R(1476 + 90 * i, 25, 90, 30)) << i;
        EXPECT_EQ(f.panel.getRoleButton(i)->getButtonText(), captions[i]);
    }
    const auto& layout = f.panel.getLayout();
    // From right to left in the header: the preset bar spans 1122 to 1452, the gear 1074 to 1108
    // and panic 978 to 1062, with gaps of 24, 14 and 12.
    EXPECT_EQ(layout.presetBar, R(1122, 25, 330, 30));
    EXPECT_EQ(layout.gear, R(1074, 25, 34, 30));
    EXPECT_EQ(f.panel.getPanicButton().getBounds(), R(978, 25, 84, 30));
    EXPECT_EQ(f.panel.getThemeDots().getBounds(), R(278, 0, 102, 64));
    EXPECT_EQ(layout.settings, R(16, 64, 1828, 400));
    EXPECT_EQ(layout.mutator, R(16, 256, 1828, 96));
    EXPECT_EQ(f.panel.getKeyboard().getBounds(), R(16, 368, 1828, 96));
    // Notes 24 to 95 are six octaves, 42 white keys, so 1828 / 42 gives a key width of 43.52.
    EXPECT_NEAR(f.panel.getKeyboard().getKeyWidth(), 43.52f, 0.01f);
    EXPECT_EQ(f.panel.getKeyboard().getRangeStart(), 24);
    EXPECT_EQ(f.panel.getKeyboard().getRangeEnd(), 95);
}

TEST(PanelLayout, SectionsLeftToRight)
{
    Fixture f;
    struct Expected
    {
        const char* title;
        R bounds;
        size_t items;
    };
    // Sections run left to right with 16-pixel gaps: 16 + 378 + 16 = 410, 410 + 230 + 16 = 656,
    // and so on, up to ROOM ending at 1844, which is 16 from the right edge.
    const Expected expected[] = {
        {"VOICE", R(16, 64, 378, 176), 4},   {"COLOUR", R(410, 64, 230, 176), 3},
        {"SHAPE", R(656, 64, 205, 176), 4},  {"LAYER B", R(877, 64, 641, 176), 7},
        {"ROOM", R(1534, 64, 310, 176), 3},
    };
    const auto& sections = f.panel.getSections();
    ASSERT_EQ(sections.size(), 5u);
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(sections[i].title, expected[i].title);
        EXPECT_EQ(sections[i].bounds, expected[i].bounds) << expected[i].title;
        EXPECT_EQ(sections[i].items.size(), expected[i].items) << expected[i].title;
        // Every item must lie wholly inside its section's bounds.
        for (auto* item : sections[i].items)
            EXPECT_TRUE(sections[i].bounds.contains(item->getBounds()))
                << expected[i].title << " item " << item->getBounds().toString();
    }
}

TEST(PanelLayout, ControlsInsideTheirSections)
{
    Fixture f;
    // Full knobs get slots of 70 pixels and 64 pixel dials; small knobs 46
    // (the last of a run takes the remainder) with 42 pixel dials; switches
    // sit 6 pixels inside their slot.
    struct Expected
    {
        const char* id;
        R bounds;
    };
    // Knob slots start 10 pixels inside a section: VOICE at 16 puts "register" at 26. SHAPE's last
    // small knob, "release", stretches to 851, 10 short of the section's right edge at 861, which
    // is why it is one pixel wider and taller.
    const Expected expected[] = {
        {"register", R(26, 104, 70, 102)}, {"bow", R(96, 104, 70, 102)},     {"glass", R(166, 104, 70, 102)},
        {"octave", R(242, 122, 136, 54)},  {"tone", R(420, 104, 70, 102)},  {"swell", R(666, 115, 46, 80)},
        {"decay", R(712, 115, 46, 80)},    {"sustain", R(758, 115, 46, 80)}, {"release", R(804, 115, 47, 81)},
        {"b_pitch", R(1096, 122, 149, 54)}, {"b_attack", R(1251, 115, 46, 80)},
    };
    for (const auto& e : expected)
    {
        juce::Component* control = findKnob(f.panel, e.id);
        if (control == nullptr)
            control = findSwitch(f.panel, e.id);
        ASSERT_NE(control, nullptr) << e.id;
        EXPECT_EQ(control->getBounds(), e.bounds) << e.id;
    }
    EXPECT_EQ(f.panel.getPicker().getBounds(), R(895, 110, 187, 90));
    // Switch buttons: one row of 30 pixels, equal widths from the left.
    auto* mode = findSwitch(f.panel, "mode");
    ASSERT_NE(mode, nullptr);
    ASSERT_EQ(mode->buttons.size(), 3);
    // Integer division: any remainder of the width is left unused at the right.
    const int w = mode->getWidth() / 3;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(mode->buttons[i]->getBounds(), R(i * w, 23, w, 30)) << i;
}

TEST(PanelLayout, ScaledWindowDrawsTheSameLayoutLarger)
{
    Fixture f;
    // 2790 by 720 is 1.5 times the natural size; the panel keeps its own bounds and is drawn
    // scaled.
    f.editor->setSize(2790, 720);
    EXPECT_EQ(f.panel.getBounds(), R(0, 0, 1860, 480));
    EXPECT_EQ(inEditor(*f.editor, f.panel), R(0, 0, 2790, 720));
    // The keyboard maps as 16 × 1.5 = 24, 368 × 1.5 = 552, 1828 × 1.5 = 2742 and 96 × 1.5 = 144.
    EXPECT_EQ(inEditor(*f.editor, f.panel.getKeyboard()), R(24, 552, 2742, 144));
    // Every control covers 1.5 times its panel area (odd figures land on half
    // pixels, which the window area rounds outwards).
    std::vector<juce::Component*> controls{&f.panel.getPanicButton(), &f.panel.getThemeDots(), &f.panel.getPicker()};
    for (int i = 0; i < f.panel.getNumRoleButtons(); ++i)
        controls.push_back(f.panel.getRoleButton(i));
    // Only the controls are used; the ids of the learnable pairs are ignored here.
    for (const auto& [id, control] : f.panel.getLearnables())
        controls.push_back(control);
    for (auto* control : controls)
    {
        // The expected window area is the panel area times 1.5 in doubles, allowed one pixel
        // either way for the outward rounding.
        const auto b = control->getBounds().toDouble() * 1.5;
        const auto scaled = inEditor(*f.editor, *control);
        const auto name = control->getBounds().toString();
        EXPECT_NEAR(scaled.getX(), b.getX(), 1.0) << name;
        EXPECT_NEAR(scaled.getY(), b.getY(), 1.0) << name;
        EXPECT_NEAR(scaled.getRight(), b.getRight(), 1.0) << name;
        EXPECT_NEAR(scaled.getBottom(), b.getBottom(), 1.0) << name;
    }
}

TEST(PanelLayout, ItemWeights)
{
    using panel_layout::Item;
    // A choice switch's weight depends on its second field and is not monotonic: 3 gives 2.1, 4
    // gives 1.94 and 5 gives 2.3. The other kinds are checked only with 0.
    EXPECT_DOUBLE_EQ(panel_layout::itemWeight({Item::picker, 0}), 2.9);
    EXPECT_DOUBLE_EQ(panel_layout::itemWeight({Item::smallKnob, 0}), 0.66);
    EXPECT_DOUBLE_EQ(panel_layout::itemWeight({Item::knob, 0}), 1.0);
    EXPECT_DOUBLE_EQ(panel_layout::itemWeight({Item::choiceSwitch, 3}), 2.1);
    EXPECT_DOUBLE_EQ(panel_layout::itemWeight({Item::choiceSwitch, 4}), 1.94);
    EXPECT_DOUBLE_EQ(panel_layout::itemWeight({Item::choiceSwitch, 5}), 2.3);
    EXPECT_DOUBLE_EQ(panel_layout::itemWeight({Item::other, 0}), 1.0);
}
