#include "processor/plugin/file_read.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace file_read
{
namespace
{

Outcome fromError(int error)
{
    switch (error)
    {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:  // no file can stand at such a path
        return Outcome::missing;
    case EACCES:
    case EPERM:
        return Outcome::denied;
    case ELOOP:  // links that lead round in a circle never reach a file
        return Outcome::notRegular;
    default:
        return Outcome::failed;
    }
}

Kind kindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return Kind::regular;
    return S_ISDIR(mode) ? Kind::folder : Kind::other;
}

// What the file described by `info` is to us: `read` for a regular file
// small enough to be ours.
Outcome outcomeOf(const struct stat& info)
{
    if (kindOf(info.st_mode) != Kind::regular)
        return Outcome::notRegular;
    return info.st_size > kMaxBytes ? Outcome::tooLarge : Outcome::read;
}

// Closes the descriptor however the read ends.
struct Descriptor
{
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

Kind kindAt(const juce::File& file)
{
    if (file == juce::File())
        return Kind::missing;
    struct stat info{};
    if (::stat(file.getFullPathName().toRawUTF8(), &info) == 0)
        return kindOf(info.st_mode);
    switch (fromError(errno))
    {
    case Outcome::missing:
        return Kind::missing;
    case Outcome::notRegular:
        return Kind::other;
    default:
        return Kind::unknown;
    }
}

bool isRegular(const juce::File& file)
{
    return kindAt(file) == Kind::regular;
}

bool isFolder(const juce::File& file)
{
    return kindAt(file) == Kind::folder;
}

int openWithoutBlocking(const char* path, int flags)
{
    int fd = -1;
    do
        fd = ::open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    while (fd < 0 && errno == EINTR);
    return fd;
}

Outcome readRegular(const juce::File& file, juce::MemoryBlock& bytes)
{
    bytes.reset();
    if (file == juce::File())
        return Outcome::missing;
    const char* path = file.getFullPathName().toRawUTF8();

    // A look first, so that a device is never even opened.
    struct stat info{};
    if (::stat(path, &info) != 0)
        return fromError(errno);
    if (const Outcome kind = outcomeOf(info); kind != Outcome::read)
        return kind;

    // Without blocking: a named pipe put in the file's place since the look
    // would otherwise wait here for a writer that may never come.
    Descriptor descriptor;
    descriptor.fd = openWithoutBlocking(path, O_RDONLY);
    if (descriptor.fd < 0)
        return fromError(errno);
    if (::fstat(descriptor.fd, &info) != 0)
        return Outcome::failed;
    if (const Outcome kind = outcomeOf(info); kind != Outcome::read)
        return kind;

    juce::MemoryOutputStream content(static_cast<size_t>(std::max<off_t>(info.st_size, 0)) + 1);
    char chunk[65536];
    for (;;)
    {
        const ssize_t got = ::read(descriptor.fd, chunk, sizeof(chunk));
        if (got == 0)
            break;
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            return Outcome::failed;
        }
        if (content.getDataSize() + static_cast<size_t>(got) > static_cast<size_t>(kMaxBytes))
            return Outcome::tooLarge;  // it grew while it was read
        if (!content.write(chunk, static_cast<size_t>(got)))
            return Outcome::failed;
    }
    bytes = content.getMemoryBlock();
    return Outcome::read;
}

} // namespace file_read
