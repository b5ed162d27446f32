#include "editor_check.h"

#include "check_report.h"
#include "message_loop.h"
#include "plugin_session.h"
#include "editor/theme.h"
#include "support/x11_guard.h"

#include <cstdio>
#include <memory>
#include <set>

namespace test_host
{
namespace
{

CheckReport check;

// What a screenshot shows wrong in the screen area of the window (nothing
// when it shows the panel): many colours, a good part of them the
// background of the theme the user saved (the one the plug-in reads when it
// opens), and the keyboard's light keys along the bottom.
juce::StringArray screenshotProblems(const juce::File& file, juce::Rectangle<int> window)
{
    juce::StringArray problems;
    const auto& theme = Theme::table()[static_cast<size_t>(Theme::loadSavedIndex())];
    const juce::Image image = juce::ImageFileFormat::loadFrom(file);
    if (!image.isValid())
    {
        problems.add("screenshot readable: " + file.getFullPathName());
        return problems;
    }
    const auto area = window.getIntersection(image.getBounds());
    if (!(area.getWidth() >= 1800 && area.getHeight() >= 460))
        problems.add("window on screen: " + area.toString());
    std::set<juce::uint32> colours;
    int backgroundPixels = 0, all = 0;
    const juce::Colour background = theme.colour(Theme::background);
    for (int y = area.getY(); y < area.getBottom(); y += 2)
        for (int x = area.getX(); x < area.getRight(); x += 2)
        {
            const auto c = image.getPixelAt(x, y);
            colours.insert(c.getARGB());
            ++all;
            if (std::abs(c.getRed() - background.getRed()) + std::abs(c.getGreen() - background.getGreen()) +
                    std::abs(c.getBlue() - background.getBlue()) < 40)
                ++backgroundPixels;
        }
    if (!(colours.size() > 200))
        problems.add("the window shows the panel (" + juce::String(int(colours.size())) + " colours)");
    if (!(all > 0 && backgroundPixels > all / 5))
        problems.add(juce::String("the window shows the panel's background in the saved theme ") + theme.name);
    int light = 0;
    for (int x = area.getX() + 20; x < area.getRight() - 20; x += 4)
        if (image.getPixelAt(x, area.getBottom() - 30).getBrightness() > 0.8f)
            ++light;
    if (!(light > (area.getWidth() - 40) / 8))
        problems.add("the window shows the keyboard");
    return problems;
}

// Screenshots of the whole screen until one shows the panel in the window's
// area. The panel's first paint reaches the X server only once the message
// loop has run it, which on a busy machine can take a good while: the loop
// runs between the screenshots, for kPaintWaitMs at most, and the problems
// of the last one are the check's failures.
constexpr int kPaintWaitMs = 20000;

void checkScreenshot(const juce::File& file, juce::Rectangle<int> window)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(kPaintWaitMs);
    juce::StringArray problems;
    for (;;)
    {
        problems.clear();
        if (!takeScreenshot(file))
            problems.add("screenshot " + file.getFullPathName());
        else
            problems = screenshotProblems(file, window);
        if (problems.isEmpty() || juce::Time::getMillisecondCounter() > end)
            break;
        runFor(200);
    }
    for (const auto& problem : problems)
        check(false, problem + " (screenshots taken for " + juce::String(kPaintWaitMs / 1000) + " s)");
}

} // namespace

int checkEditor(const juce::String& bundle, int openings, const juce::File& screenshot, const juce::String& theme)
{
    check.failures = 0;
    if (theme.isNotEmpty())
    {
        // Saved as the user's theme before the plug-in is loaded, as the
        // settings overlay or the theme dots save it.
        int index = -1;
        for (size_t i = 0; i < Theme::table().size(); ++i)
            if (theme == Theme::table()[i].name)
                index = static_cast<int>(i);
        check(index >= 0, "a theme named " + theme);
        if (index < 0)
            return check.failures;
        Theme::setCurrent(index, true);
        check(Theme::loadSavedIndex() == index, "theme " + theme + " saved in " + Theme::settingsFile().getFullPathName());
    }
    PluginSession session(bundle, 48000.0, 256);
    check(session.loaded(), "load: " + session.error());
    if (!session.loaded())
        return check.failures;
    auto& plugin = session.plugin();
    check(plugin.hasEditor(), "the plug-in has an editor");

    // Sizes asked for at each opening, and the size the next opening must show.
    const juce::Rectangle<int> sizes[] = {{0, 0, 2790, 720}, {0, 0, 1395, 360}, {0, 0, 1860, 480}};
    juce::Rectangle<int> expected(0, 0, 1860, 480);
    for (int i = 0; i < openings; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(plugin.createEditor());
        check(editor != nullptr, "editor " + juce::String(i) + " created");
        if (editor == nullptr)
            break;
        editor->setTopLeftPosition(0, 0);
        editor->addToDesktop(0);
        editor->setVisible(true);
        runFor(i == 0 ? 600 : 150);
        check(editor->getLocalBounds() == expected, "opening " + juce::String(i) + " at " + expected.toString() +
                                                        ", got " + editor->getLocalBounds().toString());
        if (i == 0 && screenshot != juce::File())
            checkScreenshot(screenshot, editor->getScreenBounds());
        const auto wanted = sizes[i % 3];
        editor->setSize(wanted.getWidth(), wanted.getHeight());
        runFor(150);
        check(editor->getLocalBounds() == wanted,
              "resized to " + wanted.toString() + ", got " + editor->getLocalBounds().toString());
        expected = editor->getLocalBounds();
        closeEditor(editor);
        runFor(50);
    }
    // The scale travels in the project: a new instance restored from this
    // one's state opens its editor at the last size.
    juce::MemoryBlock project;
    plugin.getStateInformation(project);
    PluginSession restored(bundle, 48000.0, 256);
    check(restored.loaded(), "second instance: " + restored.error());
    if (restored.loaded())
    {
        restored.plugin().setStateInformation(project.getData(), static_cast<int>(project.getSize()));
        std::unique_ptr<juce::AudioProcessorEditor> editor(restored.plugin().createEditor());
        check(editor != nullptr, "restored instance's editor created");
        if (editor != nullptr)
        {
            editor->addToDesktop(0);
            editor->setVisible(true);
            runFor(150);
            check(editor->getLocalBounds() == expected, "restored project opens at " + expected.toString() +
                                                            ", got " + editor->getLocalBounds().toString());
            closeEditor(editor);
            runFor(50);
        }
    }

    // Closing while the window still settles after a resize: the X server
    // has answered the resize and the host has read that answer, but it
    // closes before its loop runs the messages the answer posted (a busy
    // machine, or a host that closes from the same event pass).
    for (int i = 0; i < 10; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(plugin.createEditor());
        check(editor != nullptr, "editor " + juce::String(i) + " for a close after a resize");
        if (editor == nullptr)
            break;
        editor->setTopLeftPosition(0, 0);
        editor->addToDesktop(0);
        editor->setVisible(true);
        runFor(100);
        const auto wanted = editor->getWidth() == sizes[1].getWidth() ? sizes[0] : sizes[1];
        editor->setSize(wanted.getWidth(), wanted.getHeight());
        juce::Thread::sleep(100);
        juce::dispatchNextMessageOnSystemQueue(true);
        closeEditor(editor);
        runFor(20);
    }

    check(x11_guard::errorCount() == 0, "no X errors (" + juce::String(x11_guard::errorCount()) + ")");
    return check.failures;
}

} // namespace test_host
