#include "processor/plugin/file_lock.h"

#include "processor/plugin/file_in_folder.h"
#include "processor/plugin/file_read.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{

std::mutex& processLock()
{
    static std::mutex mutex;
    return mutex;
}

enum class Attempt
{
    taken,
    busy,    // try again: another holds it, or a passing error
    refused  // trying again would not help
};

// Errors that may go away by the next try.
bool isPassing(int error)
{
    return error == EINTR || error == EAGAIN || error == EMFILE || error == ENFILE || error == ENOMEM
           || error == ENOLCK;  // a network file system's lock service may answer again
}

// Tries `attempt` every millisecond until it takes the lock (true), is
// refused, or `deadline` passes (false). A wait of 10 ms between tries would
// rarely find the gap between two saves of a busy writer.
template <typename Try>
bool tryUntil(std::chrono::steady_clock::time_point deadline, Try&& attempt)
{
    for (;;)
    {
        const Attempt result = attempt();
        if (result == Attempt::taken)
            return true;
        if (result == Attempt::refused || std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The lock file opened for reading and writing, made when missing; where we
// may not write it (another user's file, a read-only one, a folder in its
// place), for reading only, which flock(2) locks as well. -1 with errno set
// when neither opens.
int openLockFile(const juce::File& file)
{
    const juce::String path = file.getFullPathName();
    // Made by this very open (O_EXCL: nothing stood at the path, not even a
    // link): every user may read it, whatever the umask it was made under (a
    // run as root with umask 077, say), since reading is all another user
    // needs to take the lock. The mode of a file that was there already, or
    // that a link at the path leads to, is never touched: it may be any file
    // of the user's.
    int fd = file_read::openWithoutBlocking(path.toRawUTF8(), O_RDWR | O_CREAT | O_EXCL);
    if (fd >= 0)
    {
        struct stat info{};
        if (::fstat(fd, &info) == 0 && (info.st_mode & 0444) != 0444)
            ::fchmod(fd, (info.st_mode & 07777) | 0444);
        return fd;
    }
    fd = file_read::openWithoutBlocking(path.toRawUTF8(), O_RDWR | O_CREAT);
    if (fd >= 0)
        return fd;
    if (errno != EACCES && errno != EPERM && errno != EISDIR && errno != EROFS)
        return fd;
    return file_read::openWithoutBlocking(path.toRawUTF8(), O_RDONLY);
}

// True while `fd` is what stands at `file`: a lock file removed or replaced
// since it was opened locks nothing another process would open.
bool isStillAt(int fd, const juce::File& file)
{
    struct stat opened{}, there{};
    return ::fstat(fd, &opened) == 0 && ::stat(file.getFullPathName().toRawUTF8(), &there) == 0
           && opened.st_dev == there.st_dev && opened.st_ino == there.st_ino;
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
    if (!tryUntil(deadline, [this] { return inProcess.try_lock() ? Attempt::taken : Attempt::busy; }))
        return;
    const juce::File lockFile = lockFileFor(target);
    if (lockFile == juce::File())
        return;
    held = tryUntil(deadline, [this, &lockFile] {
        if (descriptor < 0)
        {
            descriptor = openLockFile(lockFile);
            if (descriptor < 0)
                return isPassing(errno) ? Attempt::busy : Attempt::refused;
        }
        if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0)
            return errno == EWOULDBLOCK || isPassing(errno) ? Attempt::busy : Attempt::refused;
        if (isStillAt(descriptor, lockFile))
            return Attempt::taken;
        // Removed or replaced meanwhile: the lock goes with this descriptor,
        // and the file at the path is opened again.
        ::close(descriptor);
        descriptor = -1;
        return Attempt::busy;
    });
}

FileLock::~FileLock()
{
    // Closing the only descriptor of this open file releases its lock.
    if (descriptor >= 0)
        ::close(descriptor);
}
