#include "processor/plugin/file_lock.h"

#include <chrono>
#include <thread>

namespace
{

std::timed_mutex& processLock()
{
    static std::timed_mutex mutex;
    return mutex;
}

} // namespace

juce::File FileLock::lockFileFor(const juce::File& target)
{
    return target.getSiblingFile("." + target.getFileName() + ".lock");
}

FileLock::FileLock(const juce::File& target, int timeoutMs)
    : inProcess(processLock(), std::defer_lock)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    if (!inProcess.try_lock_until(deadline))
        return;
    // JUCE takes an absolute path as the lock file itself (on Windows as the
    // name of a mutex of this session).
    acrossProcesses = std::make_unique<juce::InterProcessLock>(lockFileFor(target).getFullPathName());
    // Tried every millisecond: JUCE's own wait tries every 10 ms, and so
    // rarely finds the gap between two saves of a busy writer.
    for (;;)
    {
        if (acrossProcesses->enter(0))
        {
            held = true;
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    acrossProcesses.reset();
}

FileLock::~FileLock()
{
    if (held)
        acrossProcesses->exit();
}
