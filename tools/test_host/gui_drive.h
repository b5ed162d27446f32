#pragma once

// The plug-in's real editor in a window of its own on the X display, driven
// the way a user drives it: clicks and key presses synthesized through XTest
// at the panel points of panel_points.h, mapped to the screen through the
// window's place. The window sits at a fixed screen position (no window
// manager runs on the tests' display, so it stays there) and is raised before
// each click in case another program's window covers it. The message loop
// runs after every event so the plug-in handles it.
//
// Threads: the main thread only.

#include "panel_points.h"
#include "x_input.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <string>
#include <vector>

namespace test_host
{

// Where the checks' editor windows sit: below the area other tests' windows use.
inline const juce::Point<int> kEditorOrigin(300, 920);
// How long a menu may take to open or close on a machine busy with other tests.
constexpr int kMenuWaitMs = 20000;

class EditorWindow
{
public:
    EditorWindow(XInput& input, juce::AudioPluginInstance& plugin, juce::Point<int> screenOrigin);
    ~EditorWindow();

    // Creates the editor and shows it at 1860 x 480; false (with a reason in
    // error()) when it does not show.
    bool open();
    void close();
    const juce::String& error() const { return errorText; }

    // Clicks a panel point (button 1 left, 3 right), then rests the pointer
    // on bare panel. False when the window cannot be raised above others.
    bool click(const panel_points::Point& point, int button = 1);
    // A key to the plug-in's window (its focused control, or an open menu).
    bool key(const char* keysymName);
    // Lower-case letters, digits and spaces, one key each.
    bool type(const std::string& text);

    // Waits (running the loop) for a menu window of the plug-in to open, or
    // for every such window to close.
    bool waitForMenu(int timeoutMs);
    bool waitForNoMenu(int timeoutMs);

    juce::Point<int> toScreen(const panel_points::Point& point) const;
    // The drawing shown in a width x height area centred on a panel point
    // (see XInput::inkIn); the window is raised first.
    int inkAround(const panel_points::Point& point, int width, int height);

private:
    std::vector<XInput::WindowArea> openMenus();
    void settle();

    XInput& input;
    juce::AudioPluginInstance& plugin;
    juce::Point<int> origin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::String errorText;
};

} // namespace test_host
