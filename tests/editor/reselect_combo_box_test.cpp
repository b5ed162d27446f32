// The combo box that reports choosing its selected entry again, driven
// through its real list on the display: Return on the entry that the list
// opens at (the selected one) reports it again; another entry is selected
// as usual; Escape does neither.

#include <gtest/gtest.h>

#include "editor/editor_test_support.h"
#include "editor/reselect_combo_box.h"

using namespace editor_test;

namespace
{

struct Window : juce::Component
{
    Window()
    {
        for (int id = 1; id <= 3; ++id)
            box.addItem("Entry " + juce::String(id), id);
        box.setSelectedId(2, juce::dontSendNotification);
        box.onChange = [this] { ++changes; };
        box.onReselected = [this] { ++reselections; };
        addAndMakeVisible(box);
        setBounds(40, 40, 300, 80);
        box.setBounds(10, 10, 200, 30);
        addToDesktop(0);
        setVisible(true);
    }
    ~Window() override { removeFromDesktop(); }

    ReselectComboBox box;
    int changes = 0;
    int reselections = 0;
};

juce::Component* openList(ReselectComboBox& box)
{
    box.showPopup();
    juce::Component* menu = nullptr;
    waitUntil(
        [&menu] {
            menu = juce::Component::getCurrentlyModalComponent();
            return menu != nullptr && menu->isShowing();
        });
    return menu;
}

} // namespace

TEST(ListMenuTest, ChoosingTheSelectedEntryAgainIsReported)
{
    const struct
    {
        const char* what;
        std::vector<juce::KeyPress> keys;
        int selected, changes, reselections;
    } cases[] = {
        {"the selected entry again", {juce::KeyPress(juce::KeyPress::returnKey)}, 2, 0, 1},
        {"the next entry",
         {juce::KeyPress(juce::KeyPress::downKey), juce::KeyPress(juce::KeyPress::returnKey)},
         3,
         1,
         0},
        {"dismissed", {juce::KeyPress(juce::KeyPress::escapeKey)}, 2, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Window window;
        runMessages();
        auto* menu = openList(window.box);
        ASSERT_NE(menu, nullptr);
        for (const auto& key : c.keys)
        {
            menu->keyPressed(key);
            runMessages();
        }
        EXPECT_TRUE(waitUntil([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
        runMessages();
        EXPECT_EQ(window.box.getSelectedId(), c.selected);
        EXPECT_EQ(window.changes, c.changes);
        EXPECT_EQ(window.reselections, c.reselections);
        // The box is ready to open its list again.
        EXPECT_FALSE(window.box.isPopupActive());
    }
}
