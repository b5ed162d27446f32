#include "processor/plugin/file_lock.h"

#include "processor/plugin/file_in_folder.h"

#include <chrono>
#include <thread>

namespace
{

std::mutex& processLock()
{
    static std::mutex mutex;
    return mutex;
}

// Tries `attempt` every millisecond until it succeeds (true) or `deadline`
// passes (false). JUCE's own wait for the lock file tries every 10 ms, and so
// rarely finds the gap between two saves of a busy writer.
template <typename Attempt>
bool tryUntil(std::chrono::steady_clock::time_point deadline, Attempt&& attempt)
{
    for (;;)
    {
        if (attempt())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

juce::File FileLock::lockFileFor(const juce::File& target)
{
    return file_in_folder::child(target.getParentDirectory(), "." + target.getFileName() + ".lock");
}

FileLock::FileLock(const juce::File& target, int timeoutMs)
    : inProcess(processLock(), std::defer_lock)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    if (!tryUntil(deadline, [this] { return inProcess.try_lock(); }))
        return;
    // JUCE takes an absolute path as the lock file itself (on Windows as the
    // name of a mutex of this session).
    acrossProcesses = std::make_unique<juce::InterProcessLock>(lockFileFor(target).getFullPathName());
    held = tryUntil(deadline, [this] { return acrossProcesses->enter(0); });
    if (!held)
        acrossProcesses.reset();
}

FileLock::~FileLock()
{
    if (held)
        acrossProcesses->exit();
}
