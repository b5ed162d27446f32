#pragma once

// A process that runs out of file descriptors, for tests of what a passing
// error does: while a DescriptorLimit lives, this process can open only
// `available` more descriptors (an open beyond them fails with EMFILE, as with
// too many files open).
//
// Threads: the test thread; the limit holds for the whole process, so no
// other thread may open files meanwhile.

#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>

namespace test_support
{

class DescriptorLimit
{
public:
    explicit DescriptorLimit(int available)
    {
        if (getrlimit(RLIMIT_NOFILE, &previous) != 0)
            return;
        // The limit is the number of the first unused descriptor beyond the
        // `available` lowest unused ones: open takes the lowest unused number.
        int unused = 0;
        rlim_t fd = 0;
        for (; fd < previous.rlim_cur; ++fd)
        {
            if (fcntl(static_cast<int>(fd), F_GETFD) != -1 || errno != EBADF)
                continue;
            if (unused == available)
                break;
            ++unused;
        }
        rlimit limited = previous;
        limited.rlim_cur = fd;
        active = unused == available && setrlimit(RLIMIT_NOFILE, &limited) == 0;
    }
    ~DescriptorLimit()
    {
        if (active)
            setrlimit(RLIMIT_NOFILE, &previous);
    }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;

    // False when the limit could not be set (the test cannot run).
    bool isActive() const { return active; }

private:
    rlimit previous{};
    bool active = false;
};

} // namespace test_support
