#pragma once

// The points of the editor's panel (1860 x 480 at scale 1, in panel pixels)
// that the test host clicks with synthesized X input. The editor tests check
// that each point hits the component named here, so a layout change fails
// there with the point's name instead of as a silent mis-click.
//
// Threads: any; constants only.

namespace panel_points
{

constexpr int kPanelWidth = 1860;
constexpr int kPanelHeight = 480;

struct Point
{
    const char* what;  // the component the point must hit
    int x;
    int y;
};

// The dial of the "tone" knob (COLOUR section).
constexpr Point toneKnob{"tone knob", 455, 165};
// The layer B picker's combo box.
constexpr Point pickerCombo{"layer B picker", 988, 151};
// The MUTATE row's buttons.
constexpr Point mutateButton{"MUTATE", 1547, 316};
constexpr Point undoButton{"UNDO", 1685, 316};
constexpr Point resetButton{"RESET", 1783, 316};
// The user preset bar: its list and its SAVE / OK button.
constexpr Point presetList{"user preset list", 1245, 40};
constexpr Point saveButton{"SAVE", 1413, 40};
// Bare panel in the bottom-left corner, away from where menus open: no
// control and no tooltip, where the pointer waits between clicks.
constexpr Point restingPlace{"bare panel", 6, 474};

} // namespace panel_points
