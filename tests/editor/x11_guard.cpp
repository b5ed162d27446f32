/*
 * Installs an Xlib error handler that counts and logs X errors, then opens a display kept for the
 * process and interns a fixed set of window-manager atoms. Later install calls return at once once
 * that display is open, and errorCount reports the running total.
 */
#include "editor/x11_guard.h"

#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>
#include <initializer_list>

namespace x11_guard
{
namespace
{

std::atomic<int> errors{0};
Display* keeper = nullptr;

int onError(Display*, XErrorEvent* event)
{
    ++errors;
    std::fprintf(stderr, "X error: code %d, request %d.%d\n", event->error_code, event->request_code,
                 event->minor_code);
    return 0;
}

} // namespace

bool install()
{
    if (keeper != nullptr)
        return true;
    XSetErrorHandler(onError);
    keeper = XOpenDisplay(nullptr);
    if (keeper == nullptr)
        return false;
    for (const char* name : {"WM_STATE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN",
                             "_NET_FRAME_EXTENTS", "_NET_WM_NAME", "_NET_WM_PID", "_NET_WM_WINDOW_TYPE",
                             "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_SUPPORTED", "_NET_ACTIVE_WINDOW"})
        XInternAtom(keeper, name, False);
    // XSync waits for the server to answer the intern requests, so any errors they raise reach
    // onError before install returns.
    XSync(keeper, False);
    return true;
}

int errorCount()
{
    return errors.load();
}

} // namespace x11_guard
