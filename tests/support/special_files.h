#pragma once

// What else than a regular file can stand at a path, made where a test needs
// it (a Unix socket, a device, links to them), and the file system's identity
// of what stands at a path, which tells a rename (same identity) from a copy.
//
// Threads: the test thread.

#include <juce_core/juce_core.h>

#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace special_files
{

// A Unix socket bound at `file`; the socket is closed again and its name
// stays. False when it could not be made (a path longer than a socket
// address takes, say).
inline bool makeSocket(const juce::File& file)
{
    const std::string path = file.getFullPathName().toStdString();
    sockaddr_un address{};
    if (path.size() >= sizeof(address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bound;
}

// A block device node at `file`; only root may make one. Its number (major
// 60) is kept for local, experimental use, so no driver answers it: even
// code that wrongly opened it could read nothing (a link to a real disk
// could be read, or copied, for hundreds of gigabytes).
inline bool makeBlockDevice(const juce::File& file)
{
    return ::mknod(file.getFullPathName().toRawUTF8(), S_IFBLK | 0600, makedev(60, 0)) == 0;
}

// A link at `file` to a block device node made beside it (see
// makeBlockDevice).
inline bool makeLinkToABlockDevice(const juce::File& file)
{
    const juce::File device = file.getSiblingFile(file.getFileName() + ".device");
    return makeBlockDevice(device) && ::symlink(device.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) == 0;
}

// A link at `file` to `target`, which need not exist.
inline bool makeLink(const juce::File& file, const std::string& target)
{
    return !target.empty() && ::symlink(target.c_str(), file.getFullPathName().toRawUTF8()) == 0;
}

// What stands at a path, the link itself for a link; zero when nothing does.
struct Identity
{
    dev_t device = 0;
    ino_t inode = 0;

    bool operator==(const Identity& other) const { return device == other.device && inode == other.inode; }
    bool operator!=(const Identity& other) const { return !(*this == other); }
    bool isNothing() const { return inode == 0; }
};

inline Identity identityOf(const juce::File& file)
{
    struct stat info{};
    if (::lstat(file.getFullPathName().toRawUTF8(), &info) != 0)
        return {};
    return {info.st_dev, info.st_ino};
}

} // namespace special_files
