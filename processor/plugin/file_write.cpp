#include "processor/plugin/file_write.h"

#include "processor/plugin/file_in_folder.h"
#include "processor/plugin/file_read.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace file_write
{
namespace
{

constexpr const char* kSuffix = ".partial";
constexpr int kHexDigits = 8;
constexpr juce::int64 kStaleAfterMs = 60 * 1000;
// Names tried for a file kept aside before giving up.
constexpr int kMaxKeptAside = 1000;

juce::File newTemporaryFor(const juce::File& target)
{
    juce::Random random;  // seeded from the clock, private to this call
    for (;;)
    {
        const juce::String hex = juce::String::toHexString(static_cast<juce::int64>(static_cast<juce::uint32>(random.nextInt())))
                                     .paddedLeft('0', kHexDigits);
        const juce::File candidate =
            file_in_folder::child(target.getParentDirectory(), "." + target.getFileName() + "." + hex + kSuffix);
        if (candidate == juce::File() || !candidate.exists())
            return candidate;
    }
}

// What a rename that must not replace anything came to.
enum class Renamed
{
    done,
    nameTaken,  // something is at the new name already: nothing moved
    failed      // nothing moved
};

// Renames `from` to `to` only while nothing is at `to`, in one step that
// another process cannot slip a file into. Where the file system has no such
// rename, a second link is made (which fails as well when the name is taken)
// and the old one removed. Never a copy: the file is never opened, so its
// type, owner and mode do not matter.
Renamed renameWithoutReplacing(const juce::File& from, const juce::File& to)
{
    const juce::String fromPath = from.getFullPathName();
    const juce::String toPath = to.getFullPathName();
    if (::renameat2(AT_FDCWD, fromPath.toRawUTF8(), AT_FDCWD, toPath.toRawUTF8(), RENAME_NOREPLACE) == 0)
        return Renamed::done;
    if (errno == EEXIST)
        return Renamed::nameTaken;
    if (errno != EINVAL && errno != ENOSYS)
        return Renamed::failed;
    if (::link(fromPath.toRawUTF8(), toPath.toRawUTF8()) != 0)
        return errno == EEXIST ? Renamed::nameTaken : Renamed::failed;
    if (::unlink(fromPath.toRawUTF8()) == 0)
        return Renamed::done;
    ::unlink(toPath.toRawUTF8());  // the file stays where it was, once
    return Renamed::failed;
}

} // namespace

bool writeAndCheck(const juce::File& file, const void* data, size_t size)
{
    {
        juce::FileOutputStream out(file);
        if (!out.openedOk() || !out.setPosition(0) || out.truncate().failed())
            return false;
        if (size > 0 && !out.write(data, size))
            return false;
        out.flush();  // synchronises the file with the disk
        if (out.getStatus().failed())
            return false;
    }
    juce::MemoryBlock back;
    return file_read::readRegular(file, back) == file_read::Outcome::read && back.getSize() == size
           && (size == 0 || std::memcmp(back.getData(), data, size) == 0);
}

bool replaceWithData(const juce::File& target, const void* data, size_t size)
{
    // A folder at the target is the user's, and no rename may replace it;
    // anything else there (a socket, a pipe, a device's name) is replaced.
    if (target == juce::File() || file_read::isFolder(target) || (data == nullptr && size > 0))
        return false;
    removeStaleTemporaries(target.getParentDirectory());
    const juce::File temporary = newTemporaryFor(target);
    // rename(2): the target holds either its old or its new content, whole.
    if (temporary != juce::File() && writeAndCheck(temporary, data, size) && temporary.replaceFileIn(target))
        return true;
    temporary.deleteFile();
    return false;
}

bool replaceWithText(const juce::File& target, const juce::String& text)
{
    return replaceWithData(target, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

bool replaceWithXml(const juce::File& target, const juce::XmlElement& xml, const juce::XmlElement::TextFormat& format)
{
    juce::MemoryOutputStream text;
    xml.writeTo(text, format);
    return replaceWithData(target, text.getData(), text.getDataSize());
}

juce::File keepAside(const juce::File& target, const juce::String& suffix)
{
    if (target == juce::File())
        return {};
    const juce::String kept = target.getFileName() + suffix;
    for (int n = 1; n <= kMaxKeptAside; ++n)
    {
        const juce::File candidate =
            file_in_folder::child(target.getParentDirectory(), n == 1 ? kept : kept + "." + juce::String(n));
        if (candidate == juce::File())
            return {};
        switch (renameWithoutReplacing(target, candidate))
        {
        case Renamed::done:
            return candidate;
        case Renamed::nameTaken:
            continue;
        case Renamed::failed:
            return {};
        }
    }
    return {};
}

bool isTemporary(const juce::File& file)
{
    const juce::String name = file.getFileName();
    if (!name.startsWithChar('.') || !name.endsWith(kSuffix))
        return false;
    const juce::String stem = name.dropLastCharacters(static_cast<int>(std::strlen(kSuffix)));
    const juce::String hex = stem.getLastCharacters(kHexDigits);
    return stem.length() > kHexDigits + 2 && stem[stem.length() - kHexDigits - 1] == '.'
           && hex.containsOnly("0123456789abcdef");
}

void removeStaleTemporaries(const juce::File& folder)
{
    const juce::Time now = juce::Time::getCurrentTime();
    for (const auto& file : folder.findChildFiles(juce::File::findFiles, false, juce::String(".*") + kSuffix))
        if (isTemporary(file) && file_read::isRegular(file)
            && (now - file.getLastModificationTime()).inMilliseconds() > kStaleAfterMs)
            file.deleteFile();
}

} // namespace file_write
