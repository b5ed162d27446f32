#include "processor/plugin/xml_text.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace xml_text
{

// Well-formed UTF-8 only: no overlong forms, surrogates, code points above
// U+10FFFF or NUL bytes (JUCE's own check lets overlong forms through, and its
// strings then disagree with themselves about their length).
bool isStrictUtf8(const juce::uint8* p, size_t size)
{
    size_t i = 0;
    while (i < size)
    {
        const juce::uint8 b = p[i];
        if (b == 0)
            return false;
        if (b < 0x80)
        {
            ++i;
            continue;
        }
        size_t extra = 0;
        juce::uint32 code = 0, minimum = 0;
        if (b >= 0xc2 && b <= 0xdf)
            extra = 1, code = b & 0x1fu, minimum = 0x80;
        else if (b >= 0xe0 && b <= 0xef)
            extra = 2, code = b & 0x0fu, minimum = 0x800;
        else if (b >= 0xf0 && b <= 0xf4)
            extra = 3, code = b & 0x07u, minimum = 0x10000;
        else
            return false;
        if (size - i <= extra)
            return false;
        for (size_t k = 1; k <= extra; ++k)
        {
            const juce::uint8 c = p[i + k];
            if ((c & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (c & 0x3fu);
        }
        if (code < minimum || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        i += extra + 1;
    }
    return true;
}

namespace
{

// Every "&" starts one of XML's five named references or a complete numeric
// one. Files written here hold nothing else; JUCE's reader runs past the text
// on references cut short and on entities that expand to markup.
bool referencesAreSimple(const juce::String& text)
{
    static const char* const kNamed[] = {"amp;", "quot;", "apos;", "lt;", "gt;"};
    for (int at = text.indexOfChar('&'); at >= 0; at = text.indexOfChar(at + 1, '&'))
    {
        const auto rest = text.substring(at + 1, at + 12);
        bool ok = false;
        for (const char* name : kNamed)
            ok = ok || rest.startsWith(name);
        if (!ok && rest.startsWithChar('#'))
        {
            const bool hex = rest[1] == 'x' || rest[1] == 'X';
            const int digitsStart = hex ? 2 : 1;
            int i = digitsStart;
            while (i < rest.length() && (hex ? juce::CharacterFunctions::getHexDigitValue(rest[i]) >= 0
                                             : juce::CharacterFunctions::isDigit(rest[i])))
                ++i;
            ok = i > digitsStart && i - digitsStart <= (hex ? 6 : 7) && i < rest.length() && rest[i] == ';';
        }
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

std::unique_ptr<juce::XmlElement> parseText(const juce::String& text)
{
    // Whatever the source, the text handed to the reader is valid UTF-8.
    const auto* utf8 = reinterpret_cast<const juce::uint8*>(text.toRawUTF8());
    if (!isStrictUtf8(utf8, text.getNumBytesAsUTF8()))
        return nullptr;
    // JUCE's reader loops forever on a processing instruction followed by
    // text inside an element. Our documents have none but the XML declaration.
    int afterDeclaration = 0;
    const auto start = text.indexOfAnyOf("<", 0);
    if (start >= 0 && text.substring(0, start).trim().isEmpty() && text.substring(start).startsWith("<?"))
    {
        const int end = text.indexOf(start, "?>");
        if (end < 0)
            return nullptr;
        afterDeclaration = end + 2;
    }
    if (text.indexOf(afterDeclaration, "<?") >= 0 || text.contains("<!DOCTYPE") || text.contains("<!ENTITY") ||
        !referencesAreSimple(text))
        return nullptr;
    // The reader steps one character past a numeric entity cut short ("&#x"
    // with no ";"); at the very end that is past the terminator. Trailing
    // white space after the document changes nothing and keeps that step
    // inside the text.
    return juce::parseXML(text + juce::String::repeatedString(" ", 8));
}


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
    if (!isStrictUtf8(reinterpret_cast<const juce::uint8*>(text), length))
        return nullptr;
    return parseText(juce::String::fromUTF8(text, bytes));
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
