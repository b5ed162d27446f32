#pragma once

// The number of threads this process runs now, read from /proc, for checks
// that instances leave no thread behind. Any thread.

#include <filesystem>
#include <system_error>

namespace thread_count
{

inline int threadsOfThisProcess()
{
    int n = 0;
    std::error_code ignored;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", ignored);
         it != std::filesystem::directory_iterator(); ++it)
        ++n;
    return n;
}

} // namespace thread_count
