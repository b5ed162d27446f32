#pragma once

// The threads this process runs, read from /proc/self/task, for checks that
// instances leave no thread behind: how many there are, each one's id and
// name, and a bounded wait for their number to come down.
//
// A join returns as soon as the kernel wakes the joiner, which it does before
// it removes the ended thread's task: for a short while after a join the task
// is still listed. A count read right after shutting something down can be
// one too high, so the checks wait for the count they expect instead of
// reading it once, and name the threads that really stay.
//
// Threads: any thread.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace thread_count
{

struct ThreadName
{
    long tid = 0;
    std::string name;  // as in /proc/self/task/<tid>/comm; "?" once it has gone

    bool operator==(const ThreadName& other) const { return tid == other.tid && name == other.name; }
};

// How long a check waits for ended threads to leave the task list: far above
// what a loaded machine takes to reap a joined thread (milliseconds), so only
// a thread that really stays makes it run out.
constexpr std::chrono::milliseconds kSettleBound{20000};

inline int threadsOfThisProcess()
{
    int n = 0;
    std::error_code ignored;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", ignored);
         it != std::filesystem::directory_iterator(); it.increment(ignored))
        ++n;
    return n;
}

// Every thread of this process with its name, by thread id.
inline std::vector<ThreadName> namedThreads()
{
    std::vector<ThreadName> threads;
    std::error_code ignored;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", ignored);
         it != std::filesystem::directory_iterator(); it.increment(ignored))
    {
        ThreadName thread;
        try
        {
            thread.tid = std::stol(it->path().filename().string());
        }
        catch (const std::exception&)
        {
            continue;
        }
        std::ifstream comm(it->path() / "comm");
        if (!std::getline(comm, thread.name))
            thread.name = "?";
        threads.push_back(std::move(thread));
    }
    std::sort(threads.begin(), threads.end(),
              [](const ThreadName& a, const ThreadName& b) { return a.tid < b.tid; });
    return threads;
}

// The threads of `now` that `before` did not have (same id and name).
inline std::vector<ThreadName> addedSince(const std::vector<ThreadName>& before, const std::vector<ThreadName>& now)
{
    std::vector<ThreadName> added;
    for (const auto& thread : now)
        if (std::find(before.begin(), before.end(), thread) == before.end())
            added.push_back(thread);
    return added;
}

// "tid 4242 'Layer B worker', tid 4250 'Patch feeder'", or "none".
inline std::string describe(const std::vector<ThreadName>& threads)
{
    if (threads.empty())
        return "none";
    std::string text;
    for (const auto& thread : threads)
        text += (text.empty() ? "" : ", ") + std::string("tid ") + std::to_string(thread.tid) + " '" + thread.name
                + "'";
    return text;
}

// Waits, polling every 2 ms, until this process runs at most `most` threads
// or `bound` has passed; returns the count it saw last.
inline int waitForThreadsAtMost(int most, std::chrono::milliseconds bound = kSettleBound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;)
    {
        const int count = threadsOfThisProcess();
        if (count <= most || std::chrono::steady_clock::now() >= deadline)
            return count;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// The failure text of a check that still saw `count` threads after waiting
// `waited` for at most as many as `before` lists: how many stayed, and the
// threads that are new since `before`.
inline std::string leftBehind(int count, const std::vector<ThreadName>& before,
                              std::chrono::milliseconds waited = kSettleBound)
{
    const int most = static_cast<int>(before.size());
    return std::to_string(count - most) + " thread(s) left behind (" + std::to_string(most) + " before, "
           + std::to_string(count) + " after waiting " + std::to_string(waited.count())
           + " ms); new since before: " + describe(addedSince(before, namedThreads()));
}

} // namespace thread_count
