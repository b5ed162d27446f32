#include "editor/user_trash.h"

#include "editor/file_name_fit.h"
#include "processor/plugin/file_in_folder.h"
#include "processor/plugin/file_read.h"
#include "processor/plugin/file_write.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace user_trash
{
namespace
{

// A folder of the trash: created for the user alone when it is missing.
bool makeFolder(const juce::File& folder)
{
    if (file_read::isFolder(folder))
        return true;
    if (!folder.getParentDirectory().createDirectory())
        return false;
    namespace fs = std::filesystem;
    const fs::path path(folder.getFullPathName().toStdString());
    std::error_code error;
    if (!fs::create_directory(path, error))
        return file_read::isFolder(folder);
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace, error);
    return !error;
}

// The path as the info file holds it: a URL path, every byte outside the
// unreserved characters and "/" written as %XX.
juce::String escapedPath(const juce::String& path)
{
    juce::String out;
    for (const char* p = path.toRawUTF8(); *p != 0; ++p)
    {
        const auto byte = static_cast<unsigned char>(*p);
        if (juce::CharacterFunctions::isLetterOrDigit(static_cast<char>(byte)) && byte < 0x80)
            out << static_cast<char>(byte);
        else if (byte == '/' || byte == '-' || byte == '_' || byte == '.' || byte == '~')
            out << static_cast<char>(byte);
        else
            out << "%" << juce::String::toHexString(static_cast<int>(byte)).paddedLeft('0', 2).toUpperCase();
    }
    return out;
}

juce::String infoText(const juce::File& file)
{
    return "[Trash Info]\nPath=" + escapedPath(file.getFullPathName()) + "\nDeletionDate=" +
           juce::Time::getCurrentTime().formatted("%Y-%m-%dT%H:%M:%S") + "\n";
}

// Creates `info` only when no file of that name exists (so two programs
// trashing at once never take the same name) and writes `text` into it.
enum class Claim
{
    written,
    taken,
    failed
};

Claim claimInfo(const juce::File& info, const juce::String& text)
{
    // "x": the open fails when the file exists already.
    errno = 0;
    std::FILE* out = std::fopen(info.getFullPathName().toRawUTF8(), "wx");
    if (out == nullptr)
        return errno == EEXIST || info.exists() ? Claim::taken : Claim::failed;
    const char* bytes = text.toRawUTF8();
    const auto size = text.getNumBytesAsUTF8();
    const bool ok = std::fwrite(bytes, 1, size, out) == size;
    const bool closed = std::fclose(out) == 0;
    if (ok && closed)
        return Claim::written;
    info.deleteFile();
    return Claim::failed;
}

// Moves `file` to `target` (which does not exist yet): renamed where both lie
// on one file system; else copied, the copy written and checked in full
// before `file` is removed. False, with `file` where it was and no `target`,
// when either way fails.
bool moveFile(const juce::File& file, const juce::File& target, Rename rename)
{
    const std::error_code renamed = rename(file, target);
    if (!renamed)
        return true;
    if (renamed != std::errc::cross_device_link)
        return false;
    // Only a regular file is copied: a named pipe would stop the copy for good.
    juce::MemoryBlock bytes;
    if (file_read::readRegular(file, bytes) != file_read::Outcome::read
        || static_cast<juce::int64>(bytes.getSize()) != file.getSize())
        return false;
    if (file_write::writeAndCheck(target, bytes.getData(), bytes.getSize()) && file.deleteFile())
        return true;
    target.deleteFile();
    return false;
}

} // namespace

std::error_code renameFile(const juce::File& from, const juce::File& to)
{
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(from.getFullPathName().toStdString()),
                            std::filesystem::path(to.getFullPathName().toStdString()), error);
    return error;
}

juce::File homeTrash()
{
    const auto dataHome = juce::SystemStats::getEnvironmentVariable("XDG_DATA_HOME", {});
    // Only a path from the root counts: juce::File reads a leading "~" as a home folder.
    if (dataHome.startsWithChar('/'))
        return juce::File(dataHome).getChildFile("Trash");
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".local/share/Trash");
}

bool moveToTrash(const juce::File& file, const juce::File& trash, Rename rename)
{
    // Anything but a folder goes to the trash: a named pipe or a socket that
    // the list shows can be deleted too.
    const auto kind = file_read::kindAt(file);
    if (kind == file_read::Kind::missing || kind == file_read::Kind::folder)
        return false;
    const auto files = trash.getChildFile("files");
    const auto infos = trash.getChildFile("info");
    if (!makeFolder(trash) || !makeFolder(files) || !makeFolder(infos))
        return false;

    const auto text = infoText(file);
    const auto stem = file.getFileNameWithoutExtension();
    const auto extension = file.getFileExtension();
    const juce::String infoSuffix = ".trashinfo";
    for (int n = 1; n < 10000; ++n)
    {
        // The info file's name is the longer one: a long name is shortened
        // in the trash (the info file keeps the original path).
        const juce::String number = n == 1 ? juce::String() : " " + juce::String(n);
        const size_t fixed = static_cast<size_t>(number.getNumBytesAsUTF8() + extension.getNumBytesAsUTF8() +
                                                 infoSuffix.getNumBytesAsUTF8());
        if (fixed >= file_name_fit::kMaxFileNameBytes)
            return false;
        const auto name = file_name_fit::shorten(stem, file_name_fit::kMaxFileNameBytes - fixed) + number + extension;
        const auto target = file_in_folder::child(files, name);
        if (target.exists())
            continue;
        const auto info = file_in_folder::child(infos, name + infoSuffix);
        const auto claim = claimInfo(info, text);
        if (claim == Claim::taken)
            continue;
        if (claim == Claim::failed)
            return false;
        if (moveFile(file, target, rename))
            return true;
        info.deleteFile();
        return false;
    }
    return false;
}

} // namespace user_trash
