#pragma once

// Synthesized mouse and keyboard input on the X display, through the XTest
// extension, as a user's hands would give it: the pointer moves to a screen
// position and presses a button there, keys go down and up. The server
// delivers the events to whatever window is under the pointer or holds the
// keyboard focus, as for real input; this class only helps aim: it raises a
// window that another one covers and gives the keyboard focus to the window
// under a point.
//
// Threads: the main thread only.

#include <vector>

struct _XDisplay;

namespace test_host
{

class XInput
{
public:
    // Opens a connection of its own to the display in DISPLAY.
    XInput();
    ~XInput();
    XInput(const XInput&) = delete;
    XInput& operator=(const XInput&) = delete;

    // False when there is no display or the server lacks XTest.
    bool available() const { return display != nullptr; }

    // Makes the top-level window that holds `window` the topmost at (x, y)
    // on the screen; true when it is (afterwards).
    bool bringToTopAt(unsigned long window, int x, int y);
    // Gives the keyboard focus to the innermost window at (x, y).
    void focusWindowAt(int x, int y);

    struct WindowArea
    {
        unsigned long id = 0;
        int x = 0, y = 0, width = 0, height = 0;
        long processId = 0;  // from _NET_WM_PID; 0 when the window has none
    };
    // The mapped top-level windows on the screen, bottom to top.
    std::vector<WindowArea> topLevelWindows();

    // How much drawing (text, marks) a screen area shows: the number of its
    // pixels that stand out from the area's most common colour.
    int inkIn(int x, int y, int width, int height);

    void moveTo(int x, int y);
    // Button 1 is the left button, 3 the right one.
    void click(int x, int y, int button);
    // A key by its X key symbol name ("Down", "Return", "a", "space").
    bool key(const char* keysymName);

private:
    void sync();

    ::_XDisplay* display = nullptr;
};

} // namespace test_host
