#include "processor/plugin/xml_text.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace xml_text
{
namespace
{

// Length of the well-formed UTF-8 character at p[0] (1..4), or 0 when it is
// broken, overlong, a surrogate, above U+10FFFF or a zero byte.
size_t utf8CharLength(const juce::uint8* p, size_t available)
{
    const juce::uint8 b = p[0];
    if (b == 0)
        return 0;
    if (b < 0x80)
        return 1;
    size_t extra = 0;
    juce::uint32 code = 0, minimum = 0;
    if (b >= 0xc2 && b <= 0xdf)
        extra = 1, code = b & 0x1fu, minimum = 0x80;
    else if (b >= 0xe0 && b <= 0xef)
        extra = 2, code = b & 0x0fu, minimum = 0x800;
    else if (b >= 0xf0 && b <= 0xf4)
        extra = 3, code = b & 0x07u, minimum = 0x10000;
    else
        return 0;
    if (available <= extra)
        return 0;
    for (size_t k = 1; k <= extra; ++k)
    {
        const juce::uint8 c = p[k];
        if ((c & 0xc0) != 0x80)
            return 0;
        code = (code << 6) | (c & 0x3fu);
    }
    if (code < minimum || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
        return 0;
    return extra + 1;
}

bool isSpace(juce::uint8 c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Characters of tag and attribute names as the parser reads them: ASCII
// letters, digits, "_-:." and any non-ASCII character (checked as UTF-8 when
// stepped over).
bool isNameByte(juce::uint8 c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
           || c == ':' || c == '.' || c >= 0x80;
}

int hexValue(juce::uint8 c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One forward pass over a document. Every step either moves on or refuses
// (returns false); nothing is ever read twice.
class Scanner
{
public:
    Scanner(const juce::uint8* bytes, size_t size) : p(bytes), n(size) {}

    bool document()
    {
        skipSpace();
        // The XML declaration, only at the very start.
        if (at("<?"))
        {
            i += 2;
            if (!skipPast("?>"))
                return false;
        }
        if (!misc() || !element())
            return false;
        return misc() && i == n;
    }

private:
    const juce::uint8* p;
    size_t n;
    size_t i = 0;

    bool at(const char* literal) const
    {
        const size_t length = std::strlen(literal);
        return n - i >= length && std::memcmp(p + i, literal, length) == 0;
    }

    // Steps over one character, checking its UTF-8 form.
    bool step()
    {
        const size_t length = utf8CharLength(p + i, n - i);
        i += length;
        return length > 0;
    }

    void skipSpace()
    {
        while (i < n && isSpace(p[i]))
            ++i;
    }

    // Moves past the next `end`; false when the text ends first.
    bool skipPast(const char* end)
    {
        while (i < n)
        {
            if (at(end))
            {
                i += std::strlen(end);
                return true;
            }
            if (!step())
                return false;
        }
        return false;
    }

    // White space and comments between and around the root.
    bool misc()
    {
        for (;;)
        {
            skipSpace();
            if (!at("<!--"))
                return true;
            i += 4;
            if (!skipPast("-->"))
                return false;
        }
    }

    bool name()
    {
        const size_t start = i;
        while (i < n && isNameByte(p[i]))
            if (!step())
                return false;
        return i > start;
    }

    // At "&": one of the five named references, or a numeric one of a
    // character XML allows.
    bool reference()
    {
        ++i;
        for (const char* named : {"amp;", "quot;", "apos;", "lt;", "gt;"})
            if (at(named))
            {
                i += std::strlen(named);
                return true;
            }
        if (i >= n || p[i] != '#')
            return false;
        ++i;
        const bool hex = i < n && (p[i] == 'x' || p[i] == 'X');
        if (hex)
            ++i;
        const int base = hex ? 16 : 10;
        const size_t maxDigits = hex ? 6 : 7;
        size_t digits = 0;
        juce::uint32 code = 0;
        for (; i < n && p[i] != ';'; ++i, ++digits)
        {
            const int digit = hexValue(p[i]);
            if (digit < 0 || digit >= base || digits >= maxDigits)
                return false;
            code = code * static_cast<juce::uint32>(base) + static_cast<juce::uint32>(digit);
        }
        if (i >= n || digits == 0 || code == 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        ++i;
        return true;
    }

    // At a quote: the attribute value up to the same quote.
    bool quoted()
    {
        const juce::uint8 quote = p[i++];
        while (i < n && p[i] != quote)
        {
            if (p[i] == '&' ? !reference() : !step())
                return false;
        }
        if (i >= n)
            return false;
        ++i;
        return true;
    }

    // At "<" + name: the start tag's name and attributes. `open` tells whether
    // it ends in ">" (content follows) or "/>".
    bool startTag(bool& open)
    {
        ++i;
        if (!name())
            return false;
        for (;;)
        {
            const size_t before = i;
            skipSpace();
            if (at("/>"))
            {
                i += 2;
                open = false;
                return true;
            }
            if (at(">"))
            {
                ++i;
                open = true;
                return true;
            }
            // Attributes are separated from the name and each other.
            if (i == before || !name())
                return false;
            skipSpace();
            if (!at("="))
                return false;
            ++i;
            skipSpace();
            if (i >= n || (p[i] != '"' && p[i] != '\''))
                return false;
            if (!quoted())
                return false;
        }
    }

    // The root element and everything inside it, up to its end tag.
    bool element()
    {
        bool open = false;
        if (!at("<") || i + 1 >= n || !isNameByte(p[i + 1]) || !startTag(open))
            return false;
        if (!open)
            return true;
        int depth = 1;
        for (;;)
        {
            if (i >= n)
                return false;  // cut off before the root's end
            const juce::uint8 c = p[i];
            if (c == '&')
            {
                if (!reference())
                    return false;
                continue;
            }
            if (c != '<')
            {
                if (!step())
                    return false;
                continue;
            }
            if (at("</"))
            {
                i += 2;
                if (!name())
                    return false;
                skipSpace();
                if (!at(">"))
                    return false;
                ++i;
                if (--depth == 0)
                    return true;
                continue;
            }
            if (at("<!--"))
            {
                i += 4;
                if (!skipPast("-->"))
                    return false;
                continue;
            }
            if (at("<![CDATA["))
            {
                i += 9;
                if (!skipPast("]]>"))
                    return false;
                continue;
            }
            // Anything else after "<" must be a start tag.
            if (i + 1 >= n || !isNameByte(p[i + 1]) || !startTag(open))
                return false;
            if (open && ++depth > kMaxDepth)
                return false;
        }
    }
};

} // namespace

// Well-formed UTF-8 only: no overlong forms, surrogates, code points above
// U+10FFFF or NUL bytes (JUCE's own check lets overlong forms through, and its
// strings then disagree with themselves about their length).
bool isStrictUtf8(const juce::uint8* p, size_t size)
{
    for (size_t i = 0; i < size;)
    {
        const size_t length = utf8CharLength(p + i, size - i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

bool screen(const juce::uint8* bytes, size_t size)
{
    return bytes != nullptr && Scanner(bytes, size).document();
}

std::unique_ptr<juce::XmlElement> parseText(const juce::String& text)
{
    // Whatever the source, the text handed to the reader passed the screen.
    if (!screen(reinterpret_cast<const juce::uint8*>(text.toRawUTF8()), text.getNumBytesAsUTF8()))
        return nullptr;
    // Trailing white space changes nothing and keeps any step the reader
    // takes past the document's last character inside the text.
    return juce::parseXML(text + juce::String::repeatedString(" ", 8));
}

std::unique_ptr<juce::XmlElement> parse(const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return nullptr;
    const auto* text = static_cast<const char*>(data);
    const auto* end = static_cast<const char*>(std::memchr(text, 0, size));
    const size_t length = end == nullptr ? size : static_cast<size_t>(end - text);
    if (length == 0 || length > static_cast<size_t>(std::numeric_limits<int>::max()) - 8)
        return nullptr;
    if (!screen(reinterpret_cast<const juce::uint8*>(text), length))
        return nullptr;
    juce::String padded = juce::String::fromUTF8(text, static_cast<int>(length));
    padded << juce::String::repeatedString(" ", 8);
    return juce::parseXML(padded);
}

std::unique_ptr<juce::XmlElement> fromBinary(const void* data, int size)
{
    constexpr juce::uint32 magic = 0x21324356;  // "VC2!"
    if (data == nullptr || size <= 8 || juce::ByteOrder::littleEndianInt(data) != magic)
        return nullptr;
    const auto* bytes = static_cast<const char*>(data);
    const auto length = static_cast<int>(juce::ByteOrder::littleEndianInt(bytes + 4));
    // A blob cut short holds less than its length says: it is refused, even
    // when what is left happens to parse.
    if (length <= 0 || length > size - 8)
        return nullptr;
    return parse(bytes + 8, static_cast<size_t>(length));
}

std::unique_ptr<juce::XmlElement> parseFile(const juce::File& file)
{
    juce::MemoryBlock data;
    if (!file.existsAsFile() || !file.loadFileAsData(data))
        return nullptr;
    return parse(data.getData(), data.getSize());
}

} // namespace xml_text
