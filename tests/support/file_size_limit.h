#pragma once

// A disk that fills up, for tests of file writes: while a FileSizeLimit lives,
// no file of this process can grow beyond `bytes` (the write fails as on a full
// disk; the signal the kernel would send is ignored). Pipes, such as the test's
// output, are not files and stay unaffected.
//
// Threads: the test thread; the limit holds for the whole process.

#include <csignal>
#include <sys/resource.h>

namespace test_support
{

class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous);
        rlimit limited = previous;
        limited.rlim_cur = bytes;
        active = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // False when the limit could not be set (the test cannot run).
    bool isActive() const { return active; }

private:
    rlimit previous{};
    void (*previousHandler)(int) = nullptr;
    bool active = false;
};

} // namespace test_support
