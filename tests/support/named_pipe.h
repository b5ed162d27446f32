#pragma once

// Named pipes for tests of code that must never wait on one, and a watch on
// such a step: a step that blocks opening or reading a pipe is released (the
// pipe is opened from the writing side and closed again, so the reader sees
// its end) and reported, instead of hanging the test program. A step that is
// merely slow is waited for: only a reader found on a pipe fails it.
//
// Threads: the test thread; the watch keeps a thread of its own while the
// step runs.

#include <juce_core/juce_core.h>

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace named_pipe
{

// Makes a named pipe at `file`; false when it could not.
inline bool make(const juce::File& file, mode_t mode = 0644)
{
    return ::mkfifo(file.getFullPathName().toRawUTF8(), mode) == 0;
}

inline bool isNamedPipe(const juce::File& file)
{
    struct stat info{};
    return ::lstat(file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISFIFO(info.st_mode);
}

// Runs `step` on this thread and returns false when it waited on one of
// `pipes` (opened it for reading and waited for a writer or for data). Once
// `patience` has passed, every pipe is opened for writing without blocking
// and closed again, over and over, until the step returns: that open
// succeeds only while a reader has the pipe open, and ends the reader's wait.
// A step that never opens a pipe for reading returns true however long it
// takes.
inline bool returnsWithoutWaitingOnAPipe(const std::vector<juce::File>& pipes, const std::function<void()>& step,
                                         std::chrono::milliseconds patience = std::chrono::seconds(2))
{
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    bool released = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> guard(lock);
        if (changed.wait_for(guard, patience, [&] { return done; }))
            return;
        while (!done)
        {
            for (const auto& pipe : pipes)
            {
                // Succeeds only while a reader has the pipe open.
                const int fd = ::open(pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0)
                {
                    released = true;
                    ::close(fd);
                }
            }
            changed.wait_for(guard, std::chrono::milliseconds(10), [&] { return done; });
        }
    });
    step();
    {
        std::lock_guard<std::mutex> guard(lock);
        done = true;
    }
    changed.notify_all();
    watchdog.join();
    return !released;
}

} // namespace named_pipe
