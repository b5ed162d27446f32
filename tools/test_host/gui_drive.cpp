/*
 * Shows the plug-in's editor as a window of its own at a fixed screen origin and drives it with
 * synthesized input through XInput, mapping panel points to screen points by adding that origin.
 * open must succeed first: until then click, key and type return false and inkAround returns 0.
 * After each click or key, settle runs the message loop briefly and then handles pending messages,
 * so the plug-in has reacted before the next step. Menus are found as this process's other
 * top-level windows that are at least 45 high.
 */
#include "gui_drive.h"

#include "message_loop.h"

#include <algorithm>

#include <unistd.h>

namespace test_host
{

EditorWindow::EditorWindow(XInput& in, juce::AudioPluginInstance& p, juce::Point<int> screenOrigin)
    : input(in), plugin(p), origin(screenOrigin)
{
}

EditorWindow::~EditorWindow()
{
    close();
}

bool EditorWindow::open()
{
    editor.reset(plugin.createEditor());
    if (editor == nullptr)
    {
        errorText = "the plug-in made no editor";
        return false;
    }
    editor->setTopLeftPosition(origin.x, origin.y);
    // Flags 0 give the editor a top-level peer with no window decorations.
    editor->addToDesktop(0);
    editor->setVisible(true);
    if (editor->getWidth() != panel_points::kPanelWidth || editor->getHeight() != panel_points::kPanelHeight)
        editor->setSize(panel_points::kPanelWidth, panel_points::kPanelHeight);
    auto* peer = editor->getPeer();
    const auto at = toScreen(panel_points::restingPlace);
    // Succeeds only when the peer exists, the window reports the origin as its position and it can
    // be raised at the resting place, retried for up to 20 s.
    const bool shown = runUntil(
        [&] {
            return peer != nullptr && editor->getScreenPosition() == origin &&
                   input.bringToTopAt(reinterpret_cast<unsigned long>(peer->getNativeHandle()), at.x, at.y);
        },
        20000);
    // The plug-in's first paint and its deferred focus request.
    runFor(300);
    runPending();
    if (!shown)
        errorText = "the editor window did not show at " + origin.toString();
    else if (editor->getWidth() != panel_points::kPanelWidth || editor->getHeight() != panel_points::kPanelHeight)
        errorText = "the editor shows at " + editor->getLocalBounds().toString() + ", not at scale 1";
    // open reports success only when no reason was recorded in errorText.
    return errorText.isEmpty();
}

void EditorWindow::close()
{
    if (editor != nullptr)
    {
        closeEditor(editor);
        runFor(50);
    }
}

juce::Point<int> EditorWindow::toScreen(const panel_points::Point& point) const
{
    // With kEditorOrigin (300, 920), a panel point (10, 20) lands at screen (310, 940).
    return origin + juce::Point<int>(point.x, point.y);
}

int EditorWindow::inkAround(const panel_points::Point& point, int width, int height)
{
    if (editor == nullptr || editor->getPeer() == nullptr)
        return 0;
    const auto at = toScreen(point);
    input.bringToTopAt(reinterpret_cast<unsigned long>(editor->getPeer()->getNativeHandle()), at.x, at.y);
    // The area is centred on the point: width 40 and height 20 around screen (310, 940) start at
    // (290, 930).
    return input.inkIn(at.x - width / 2, at.y - height / 2, width, height);
}

void EditorWindow::settle()
{
    runFor(40);
    runPending();
}

bool EditorWindow::click(const panel_points::Point& point, int button)
{
    if (editor == nullptr || editor->getPeer() == nullptr)
        return false;
    const auto at = toScreen(point);
    const auto window = reinterpret_cast<unsigned long>(editor->getPeer()->getNativeHandle());
    // Raising is retried for up to 10 s, because another window may cover the editor.
    if (!runUntil([&] { return input.bringToTopAt(window, at.x, at.y); }, 10000))
        return false;
    input.click(at.x, at.y, button);
    settle();
    // The pointer leaves the clicked control, so the next step starts from bare panel.
    const auto rest = toScreen(panel_points::restingPlace);
    input.moveTo(rest.x, rest.y);
    settle();
    return true;
}

bool EditorWindow::key(const char* keysymName)
{
    if (editor == nullptr || editor->getPeer() == nullptr)
        return false;
    // Other programs on the display may take the focus at any time: it is
    // given back to the plug-in's window right before each key.
    const auto rest = toScreen(panel_points::restingPlace);
    const auto window = reinterpret_cast<unsigned long>(editor->getPeer()->getNativeHandle());
    input.bringToTopAt(window, rest.x, rest.y);
    input.focusWindowAt(rest.x, rest.y);
    // The result is XInput's own report of whether the key went out.
    const bool sent = input.key(keysymName);
    settle();
    return sent;
}

bool EditorWindow::type(const std::string& text)
{
    for (const char c : text)
    {
        // A character outside a to z, 0 to 9 and space stops typing at once: for "ab C", keys a, b
        // and space are sent before false is returned.
        const bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!plain && c != ' ')
            return false;
        // The keysym name of a letter or digit is the character itself; a space becomes "space".
        const char name[2] = {c, 0};
        if (!key(c == ' ' ? "space" : name))
            return false;
    }
    return true;
}

std::vector<XInput::WindowArea> EditorWindow::openMenus()
{
    // This process's windows besides the editor's (the plug-in's menus are
    // top-level windows of their own); tooltips are lower than any menu.
    std::vector<XInput::WindowArea> menus;
    // With no editor, own is 0 and every window of this process that is high enough counts as a
    // menu.
    const auto own = editor != nullptr && editor->getPeer() != nullptr
                         ? reinterpret_cast<unsigned long>(editor->getPeer()->getNativeHandle())
                         : 0ul;
    for (const auto& window : input.topLevelWindows())
        if (window.processId == static_cast<long>(getpid()) && window.id != own && window.height >= 45)
            menus.push_back(window);
    return menus;
}

bool EditorWindow::waitForMenu(int timeoutMs)
{
    return runUntil([this] { return !openMenus().empty(); }, timeoutMs);
}

bool EditorWindow::waitForNoMenu(int timeoutMs)
{
    return runUntil([this] { return openMenus().empty(); }, timeoutMs);
}

} // namespace test_host
