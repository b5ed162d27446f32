/*
 * Keeps a windowed test program running on an X server without a window manager. install sets an
 * error handler that prints and counts X protocol errors instead of ending the process, then opens
 * a connection of its own and creates the window manager atoms. useFixtureDisplay has to run
 * before install, since XOpenDisplay(nullptr) reads DISPLAY. errorCount reads the counter that the
 * handler raises.
 */
#include "support/x11_guard.h"

#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <initializer_list>

namespace x11_guard
{
namespace
{

std::atomic<int> errors{0};
// Non-null once install has succeeded; a later install then returns true at once.
Display* keeper = nullptr;

int onError(Display*, XErrorEvent* event)
{
    ++errors;
    std::fprintf(stderr, "X error: code %d, request %d.%d\n", event->error_code, event->request_code,
                 event->minor_code);
    // Returning lets the program go on; Xlib does not use the value.
    return 0;
}

} // namespace

void useFixtureDisplay()
{
    const char* file = std::getenv("ORVEL_XVFB_DISPLAY_FILE");
    if (file == nullptr)
        return;
    std::ifstream in(file);
    std::string display;
    // An empty or unreadable file leaves DISPLAY as it was.
    if (in >> display && !display.empty())
        setenv("DISPLAY", display.c_str(), 1);
}

bool install()
{
    if (keeper != nullptr)
        return true;
    // Set before opening the display, so errors from the atom setup are counted too.
    XSetErrorHandler(onError);
    keeper = XOpenDisplay(nullptr);
    if (keeper == nullptr)
        return false;
    // Atoms a window manager would have made; without them setting a window's
    // properties fails with BadAtom.
    for (const char* name :
         {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_PING",
          "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_ABOVE",
          "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL",
          "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_CLOSE", "_NET_WM_ACTION_MINIMIZE",
          "_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_FULLSCREEN", "_NET_FRAME_EXTENTS", "_MOTIF_WM_HINTS"})
        XInternAtom(keeper, name, False);
    // Waits until the server has handled every XInternAtom request, so the atoms exist before
    // install returns.
    XSync(keeper, False);
    return true;
}

int errorCount()
{
    return errors.load();
}

} // namespace x11_guard
