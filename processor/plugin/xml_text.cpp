#include "processor/plugin/xml_text.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace xml_text
{

std::unique_ptr<juce::XmlElement> parse(const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return nullptr;
    const auto* text = static_cast<const char*>(data);
    const auto* end = static_cast<const char*>(std::memchr(text, 0, size));
    const size_t length = end == nullptr ? size : static_cast<size_t>(end - text);
    if (length == 0 || length > static_cast<size_t>(std::numeric_limits<int>::max()))
        return nullptr;
    const int bytes = static_cast<int>(length);
    if (!juce::CharPointer_UTF8::isValidString(text, bytes))
        return nullptr;
    return juce::parseXML(juce::String::fromUTF8(text, bytes));
}

std::unique_ptr<juce::XmlElement> fromBinary(const void* data, int size)
{
    constexpr juce::uint32 magic = 0x21324356;  // "VC2!"
    if (data == nullptr || size <= 8 || juce::ByteOrder::littleEndianInt(data) != magic)
        return nullptr;
    const auto* bytes = static_cast<const char*>(data);
    const auto length = static_cast<int>(juce::ByteOrder::littleEndianInt(bytes + 4));
    if (length <= 0)
        return nullptr;
    return parse(bytes + 8, static_cast<size_t>(std::min(size - 8, length)));
}

std::unique_ptr<juce::XmlElement> parseFile(const juce::File& file)
{
    juce::MemoryBlock data;
    if (!file.existsAsFile() || !file.loadFileAsData(data))
        return nullptr;
    return parse(data.getData(), data.getSize());
}

} // namespace xml_text
