/*
 * Steps JUCE's message loop by hand, one queued message at a time; runUntil and takeScreenshot
 * wait in slices of runFor, so everything here blocks the calling thread while serving its queue.
 */
#include "message_loop.h"

namespace test_host
{

void runFor(int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(milliseconds);
    while (juce::Time::getMillisecondCounter() < end)
    {
        // With nothing queued the call returns false at once; the 2 ms sleep keeps an idle wait
        // from spinning a core.
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(2);
    }
}

void runPending()
{
    while (juce::dispatchNextMessageOnSystemQueue(true))
    {
    }
}

bool runUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
    while (!done())
    {
        // The deadline is checked only between 10 ms slices, so a timeout can be overrun by about
        // one slice.
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        runFor(10);
    }
    return true;
}

void closeEditor(std::unique_ptr<juce::AudioProcessorEditor>& editor)
{
    runPending();
    editor.reset();
}

bool takeScreenshot(const juce::File& file)
{
    file.deleteFile();
    file.getParentDirectory().createDirectory();
    juce::ChildProcess import;
    if (!import.start(juce::StringArray{"import", "-window", "root", file.getFullPathName()}))
        return false;
    const auto end = juce::Time::getMillisecondCounter() + 20000;
    while (import.isRunning() && juce::Time::getMillisecondCounter() < end)
        runFor(20);
    // A capture still running after 20 s counts as failed, as does a nonzero exit or a missing
    // file.
    return !import.isRunning() && import.getExitCode() == 0 && file.existsAsFile();
}

} // namespace test_host
