#include "editor/user_preset_file.h"

#include "editor/file_name_fit.h"
#include "processor/plugin/number_text.h"
#include "processor/plugin/file_read.h"
#include "processor/plugin/file_write.h"
#include "processor/plugin/xml_text.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace user_preset_file
{
namespace
{

template <typename Visit>
void forEachRangedParameter(const juce::AudioProcessor& processor, Visit&& visit)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            visit(*ranged);
}

const juce::XmlElement* firstParamWithId(const juce::XmlElement& root, const juce::String& id)
{
    for (auto* child : root.getChildWithTagNameIterator("PARAM"))
        if (child->getStringAttribute("id") == id)
            return child;
    return nullptr;
}

} // namespace

juce::String fileNameFor(const juce::String& name)
{
    constexpr size_t extensionBytes = 4;      // ".xml"
    constexpr size_t temporaryBytes = file_write::kTemporaryNameExtraBytes;  // the save writes a temporary file first
    return file_name_fit::shorten(name.trim().removeCharacters(kDroppedCharacters),
                                  file_name_fit::kMaxFileNameBytes - extensionBytes - temporaryBytes);
}

std::unique_ptr<juce::XmlElement> build(const juce::String& rootTag, const juce::String& name,
                                        const juce::AudioProcessor& processor, const juce::String& extra)
{
    auto root = std::make_unique<juce::XmlElement>(rootTag);
    root->setAttribute("name", name.trim());
    root->setAttribute("fmt", kFormat);
    forEachRangedParameter(processor, [&root](juce::RangedAudioParameter& p) {
        auto* param = root->createNewChildElement("PARAM");
        param->setAttribute("id", p.getParameterID());
        param->setAttribute("value", static_cast<double>(p.convertFrom0to1(p.getValue())));
    });
    if (extra.isNotEmpty())
        root->createNewChildElement("EXTRA")->addTextElement(extra);
    return root;
}

std::unique_ptr<juce::XmlElement> parse(const void* data, size_t size)
{
    if (data == nullptr || size == 0 || size > static_cast<size_t>(std::numeric_limits<int>::max()))
        return nullptr;
    const auto* bytes = static_cast<const juce::uint8*>(data);
    const bool utf16 = size >= 2 && ((bytes[0] == 0xff && bytes[1] == 0xfe) || (bytes[0] == 0xfe && bytes[1] == 0xff));
    juce::String text;
    if (utf16)
        text = juce::String::createStringFromData(data, static_cast<int>(size));
    else
    {
        const size_t skip = xml_text::utf8ByteOrderMarkSize(bytes, size);
        if (!xml_text::isStrictUtf8(bytes + skip, size - skip))
            return nullptr;
        text = juce::String::fromUTF8(reinterpret_cast<const char*>(bytes + skip), static_cast<int>(size - skip));
    }
    return xml_text::parseText(text);
}

std::unique_ptr<juce::XmlElement> parseFile(const juce::File& file, file_read::Outcome* outcome)
{
    juce::MemoryBlock bytes;
    const auto read = file_read::readRegular(file, bytes);
    if (outcome != nullptr)
        *outcome = read;
    if (read != file_read::Outcome::read)
        return nullptr;
    return parse(bytes.getData(), bytes.getSize());
}

bool readPlainValue(const juce::XmlElement& param, double& value)
{
    if (!param.hasAttribute("value"))
        return false;
    return number_text::parse(param.getStringAttribute("value"), value);
}

ApplyResult applyToParameters(const juce::XmlElement& root, const juce::String& rootTag,
                              juce::AudioProcessor& processor, const FixValue& fixValue)
{
    ApplyResult result;
    if (!root.hasTagName(rootTag))
        return result;
    result.accepted = true;

    forEachRangedParameter(processor, [&](juce::RangedAudioParameter& p) {
        float target = p.getDefaultValue();
        double v = 0.0;
        if (const auto* param = firstParamWithId(root, p.getParameterID()); param != nullptr && readPlainValue(*param, v))
        {
            if (fixValue)
                v = fixValue(p.getParameterID(), v, root);
            if (std::isfinite(v))
            {
                const auto& range = p.getNormalisableRange();
                target = p.convertTo0to1(static_cast<float>(std::clamp(v, double(range.start), double(range.end))));
                ++result.read;
            }
        }
        if (std::abs(target - p.getValue()) > 1e-7f)
        {
            p.beginChangeGesture();
            p.setValueNotifyingHost(target);
            p.endChangeGesture();
            ++result.changed;
        }
    });
    return result;
}

juce::String extraText(const juce::XmlElement& root)
{
    if (const auto* extra = root.getChildByName("EXTRA"))
        return extra->getAllSubText();
    return {};
}

namespace
{

constexpr juce::int64 kLeftoverStaleMs = 60 * 1000;

// Earlier versions saved "<base>.xml" through JUCE's XML writer, which writes
// "<base>_temp" + one to eight lowercase hex digits + ".xml" first and renames
// it over the target when complete; a crash in between leaves it behind.
// The base of such a name, or an empty string for any other name.
juce::String writerTemporaryBase(const juce::File& file)
{
    const juce::String stem = file.getFileNameWithoutExtension();
    const int at = stem.lastIndexOf("_temp");
    const juce::String hex = stem.substring(at + 5);
    if (at <= 0 || hex.isEmpty() || hex.length() > 8 || !hex.containsOnly("0123456789abcdef"))
        return {};
    return stem.substring(0, at);
}

// True when `bytes`, however few, are the start of what JUCE's XML writer
// writes for an element of `rootTag`: its XML declaration, line breaks, then
// "<" + rootTag ending there. No bytes at all count too (nothing had reached
// the disk yet).
bool startsAsTheWriterDoes(const juce::MemoryBlock& bytes, const juce::String& rootTag)
{
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    const std::string tag = "<" + rootTag.toStdString();
    const auto* b = static_cast<const char*>(bytes.getData());
    const size_t size = bytes.getSize();
    size_t at = 0;
    auto follows = [&](const std::string& text) {
        for (size_t i = 0; i < text.size() && at < size; ++i, ++at)
            if (b[at] != text[i])
                return false;
        return true;
    };
    if (!follows(declaration))
        return false;
    while (at < size && (b[at] == '\r' || b[at] == '\n'))
        ++at;
    return follows(tag) && (at >= size || b[at] == ' ' || b[at] == '>' || b[at] == '/');
}

// The root element's start tag in `bytes` that begin as the writer's do:
// cut (the bytes end inside it), whole (`element` then holds it, with its
// attributes) or not one the writer makes. JUCE's writer escapes every ">"
// inside attribute values, so the first ">" ends the tag.
enum class StartTag
{
    cut,
    whole,
    foreign
};

StartTag readStartTag(const juce::MemoryBlock& bytes, const juce::String& rootTag,
                      std::unique_ptr<juce::XmlElement>& element)
{
    const auto* begin = static_cast<const char*>(bytes.getData());
    const auto* end = begin + bytes.getSize();
    const auto* close = std::find(begin, end, '>');
    if (close != end)
        close = std::find(close + 1, end, '>');  // the first ">" closes the declaration
    if (close == end)
        return StartTag::cut;
    std::string head(begin, close + 1);
    if (head[head.size() - 2] != '/')
        head += "</" + rootTag.toStdString() + ">";
    element = parse(head.data(), head.size());
    return element != nullptr ? StartTag::whole : StartTag::foreign;
}

// Surely a save of ours cut short: the temporary name of JUCE's writer, not
// a complete preset (a file that holds one is never removed, whatever its
// name), bytes that start as the writer starts a preset and, once the start
// tag is whole, the name of a preset that is saved under that base (by this
// version, or by the earlier ones, which took JUCE's legal file name).
bool isUnfinishedWrite(const juce::File& file, const juce::String& rootTag)
{
    const juce::String base = writerTemporaryBase(file);
    juce::MemoryBlock bytes;
    if (base.isEmpty() || file_read::readRegular(file, bytes) != file_read::Outcome::read)
        return false;  // what is not a regular file, or cannot be read, is not ours to remove
    if (const auto root = parse(bytes.getData(), bytes.getSize()); root != nullptr && root->hasTagName(rootTag))
        return false;
    if (!startsAsTheWriterDoes(bytes, rootTag))
        return false;
    std::unique_ptr<juce::XmlElement> start;
    switch (readStartTag(bytes, rootTag, start))
    {
    case StartTag::cut:
        return true;
    case StartTag::foreign:
        return false;
    case StartTag::whole:
        break;
    }
    const juce::String name = start->getStringAttribute("name");
    return start->hasAttribute("name")
           && (base == fileNameFor(name) || base == juce::File::createLegalFileName(name.trim()));
}

} // namespace

juce::Array<juce::File> listFiles(const juce::File& folder, const juce::String& rootTag)
{
    file_write::removeStaleTemporaries(folder);
    const juce::Time now = juce::Time::getCurrentTime();
    juce::Array<juce::File> files;
    // Files and folders both, since JUCE takes a socket or a block device
    // for a folder; only what really is a folder is left out.
    for (const auto& file : folder.findChildFiles(juce::File::findFilesAndDirectories, false, "*.xml"))
    {
        if (file_read::isFolder(file))
            continue;
        if (!isUnfinishedWrite(file, rootTag))
            files.add(file);
        else if ((now - file.getLastModificationTime()).inMilliseconds() > kLeftoverStaleMs)
            file.deleteFile();
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace user_preset_file
