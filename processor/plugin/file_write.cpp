#include "processor/plugin/file_write.h"

#include "processor/plugin/file_in_folder.h"

#include <cstring>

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
    return file.getSize() == static_cast<juce::int64>(size) && file.loadFileAsData(back) && back.getSize() == size
           && (size == 0 || std::memcmp(back.getData(), data, size) == 0);
}

bool replaceWithData(const juce::File& target, const void* data, size_t size)
{
    if (target == juce::File() || target.isDirectory() || (data == nullptr && size > 0))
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
    if (target == juce::File() || !target.exists())
        return {};
    const juce::String kept = target.getFileName() + suffix;
    for (int n = 1; n <= kMaxKeptAside; ++n)
    {
        const juce::File candidate =
            file_in_folder::child(target.getParentDirectory(), n == 1 ? kept : kept + "." + juce::String(n));
        if (candidate.exists())
            continue;
        return target.moveFileTo(candidate) ? candidate : juce::File();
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
        if (isTemporary(file) && (now - file.getLastModificationTime()).inMilliseconds() > kStaleAfterMs)
            file.deleteFile();
}

} // namespace file_write
