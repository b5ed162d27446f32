// The points the test host clicks on the real editor hit the components it
// means: a layout change shows here, named, instead of as a mis-click in the
// host checks.

#include <gtest/gtest.h>

#include "editor/editor_test_support.h"
#include "editor/mutator.h"
#include "editor/picker.h"
#include "tools/test_host/panel_points.h"

using namespace editor_test;

TEST(PanelPointsTest, EachPointHitsItsComponent)
{
    StringsProcessor processor;
    auto editor = openEditor(processor);
    auto& panel = editor->getPanel();
    ASSERT_EQ(panel.getWidth(), 1860);
    ASSERT_EQ(panel.getHeight(), 480);
    auto* tone = findKnob(panel, "tone");
    ASSERT_NE(tone, nullptr);

    const struct
    {
        panel_points::Point point;
        juce::Component* target;
    } cases[] = {
        {panel_points::toneKnob, &tone->slider},
        {panel_points::pickerCombo, &panel.getPicker().comboBox},
        {panel_points::mutateButton, &panel.getMutator().mutateButton},
        {panel_points::undoButton, &panel.getMutator().undoButton},
        {panel_points::resetButton, &panel.getMutator().resetButton},
        {panel_points::presetList, &panel.getPresetBar().getBox()},
        {panel_points::saveButton, &panel.getPresetBar().getSaveButton()},
        {panel_points::restingPlace, &panel},
    };
    for (const auto& c : cases)
    {
        auto* hit = panel.getComponentAt(c.point.x, c.point.y);
        const bool onTarget = hit == c.target || (hit != nullptr && c.target->isParentOf(hit));
        EXPECT_TRUE(onTarget) << c.point.what << " at (" << c.point.x << ", " << c.point.y << ") hits "
                              << (hit == nullptr ? "nothing" : hit->getName().toStdString()) << " ("
                              << (hit == nullptr ? "" : typeid(*hit).name()) << ")";
    }

    // The preset bar's name editor takes the list's place while naming.
    panel.getPresetBar().setNaming(true);
    auto* naming = panel.getComponentAt(panel_points::presetList.x, panel_points::presetList.y);
    EXPECT_TRUE(naming == &panel.getPresetBar().getNameEditor() ||
                panel.getPresetBar().getNameEditor().isParentOf(naming));
    panel.getPresetBar().setNaming(false);
}
