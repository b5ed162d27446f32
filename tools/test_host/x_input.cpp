/*
 * Drives the X display for GUI checks. It finds viewable top-level windows and their process ids,
 * raises or focuses the window under a screen point, and counts contrasting pixels in a screen
 * rectangle. It also synthesises pointer motion, clicks and key presses through the XTest
 * extension. The constructor leaves the display null when no display opens or XTest is missing;
 * every public method then returns early with false, 0, an empty list or nothing. Each synthesised
 * event is followed by sync, so the server has handled it before the call returns.
 */
#include "x_input.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <map>

namespace test_host
{
namespace
{

// The child of `root` that holds `window`, i.e. its top-level window.
Window topLevelOf(Display* display, Window window)
{
    // The walk climbs parents until the parent is the root. A failed query yields 0, and the root
    // itself (whose parent is 0) is returned as is.
    for (;;)
    {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, window, &root, &parent, &children, &count) == 0)
            return 0;
        // XQueryTree allocates the child list, which is freed unused because only the parent
        // matters here.
        if (children != nullptr)
            XFree(children);
        if (parent == root || parent == 0)
            return window;
        window = parent;
    }
}

// The topmost child of `parent` at the point (in parent's coordinates).
Window childAt(Display* display, Window parent, int x, int y)
{
    Window child = 0;
    int cx = 0, cy = 0;
    // Translating a window to itself leaves the point unchanged; the call is used only for its
    // child output, 0 when no child lies there.
    XTranslateCoordinates(display, parent, parent, x, y, &cx, &cy, &child);
    return child;
}

} // namespace

XInput::XInput()
{
    // A null name opens the display named by the DISPLAY environment variable.
    display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor))
    {
        XCloseDisplay(display);
        display = nullptr;
    }
}

XInput::~XInput()
{
    if (display != nullptr)
        XCloseDisplay(display);
}

void XInput::sync()
{
    // XSync with False waits until the server has processed every request, without discarding
    // queued events.
    XSync(display, False);
}

bool XInput::bringToTopAt(unsigned long window, int x, int y)
{
    if (display == nullptr)
        return false;
    const Window root = DefaultRootWindow(display);
    const Window top = topLevelOf(display, window);
    if (top == 0)
        return false;
    // The window is raised only when it is not already under the point. The second test, after
    // sync, gives false when it still is not.
    if (childAt(display, root, x, y) != top)
        XRaiseWindow(display, top);
    sync();
    return childAt(display, root, x, y) == top;
}

void XInput::focusWindowAt(int x, int y)
{
    if (display == nullptr)
        return;
    Window window = DefaultRootWindow(display);
    for (;;)
    {
        Window child = 0;
        int cx = 0, cy = 0;
        // Each step translates the root point into the current window and descends into its child
        // there, stopping at the deepest window. A failed translation also stops the descent.
        if (!XTranslateCoordinates(display, DefaultRootWindow(display), window, x, y, &cx, &cy, &child) ||
            child == 0)
            break;
        window = child;
    }
    // The root never receives focus; if the focused window goes away, focus reverts to its parent.
    if (window != DefaultRootWindow(display))
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
    sync();
}

std::vector<XInput::WindowArea> XInput::topLevelWindows()
{
    std::vector<WindowArea> found;
    if (display == nullptr)
        return found;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0)
        return found;
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    for (unsigned int i = 0; i < count; ++i)
    {
        XWindowAttributes attributes;
        // Unmapped or otherwise unviewable windows are skipped.
        if (XGetWindowAttributes(display, children[i], &attributes) == 0 || attributes.map_state != IsViewable)
            continue;
        // processId stays 0 when the window has no _NET_WM_PID property.
        WindowArea area{children[i], attributes.x, attributes.y, attributes.width, attributes.height, 0};
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, left = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                               &left, &data) == Success &&
            data != nullptr)
        {
            if (format == 32 && items == 1)
                area.processId = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
            XFree(data);
        }
        found.push_back(area);
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

int XInput::inkIn(int x, int y, int width, int height)
{
    if (display == nullptr || width <= 0 || height <= 0)
        return 0;
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned int>(width),
                              static_cast<unsigned int>(height), AllPlanes, ZPixmap);
    // A failed capture counts as no ink.
    if (image == nullptr)
        return 0;
    std::map<unsigned long, int> counts;
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i)
            ++counts[XGetPixel(image, i, j)];
    unsigned long common = 0;
    int most = -1;
    for (const auto& [pixel, count] : counts)
        if (count > most)
        {
            most = count;
            common = pixel;
        }
    auto channel = [image](unsigned long pixel, unsigned long mask) {
        int shift = 0;
        // The shift moves the mask's lowest set bit to bit 0. For example, mask 0xff00 gives shift
        // 8, and pixel 0x123456 yields 0x34, which is 52. A zero mask yields 0.
        while (mask != 0 && (mask & 1ul) == 0)
        {
            mask >>= 1;
            ++shift;
        }
        return static_cast<int>((pixel >> shift) & mask);
    };
    int ink = 0;
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i)
        {
            const unsigned long pixel = XGetPixel(image, i, j);
            const int difference = std::abs(channel(pixel, image->red_mask) - channel(common, image->red_mask)) +
                                   std::abs(channel(pixel, image->green_mask) - channel(common, image->green_mask)) +
                                   std::abs(channel(pixel, image->blue_mask) - channel(common, image->blue_mask));
            // The summed channel difference must exceed 90. For example, with 8-bit channels,
            // (200,200,220) against a (255,255,255) background gives 55+55+35 = 145, so it counts
            // as ink.
            if (difference > 90)
                ++ink;
        }
    XDestroyImage(image);
    return ink;
}

void XInput::moveTo(int x, int y)
{
    if (display == nullptr)
        return;
    XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
    sync();
}

void XInput::click(int x, int y, int button)
{
    if (display == nullptr)
        return;
    moveTo(x, y);
    // Press and release are synced separately, so the press reaches the server before the release.
    XTestFakeButtonEvent(display, static_cast<unsigned int>(button), True, CurrentTime);
    sync();
    XTestFakeButtonEvent(display, static_cast<unsigned int>(button), False, CurrentTime);
    sync();
}

bool XInput::key(const char* keysymName)
{
    if (display == nullptr)
        return false;
    const KeySym symbol = XStringToKeysym(keysymName);
    // An unknown name, or a keysym with no keycode in the current keymap, returns false and sends
    // nothing.
    const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
    if (code == 0)
        return false;
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    sync();
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    sync();
    return true;
}

} // namespace test_host
