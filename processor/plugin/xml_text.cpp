#include "processor/plugin/xml_text.h"

#include "processor/plugin/file_read.h"

#include <cstring>
#include <cwctype>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace xml_text
{
namespace
{

// Length of the well-formed UTF-8 character at p[0] (1..4), or 0 when it is
// broken, overlong, a surrogate, above U+10FFFF or a zero byte. Its code
// point goes to `code`.
size_t utf8CharLength(const juce::uint8* p, size_t available, juce::uint32& code)
{
    const juce::uint8 b = p[0];
    code = b;
    if (b == 0)
        return 0;
    if (b < 0x80)
        return 1;
    size_t extra = 0;
    juce::uint32 minimum = 0;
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

void appendUtf8(std::string& out, juce::uint32 code)
{
    if (code < 0x80)
        out += static_cast<char>(code);
    else if (code < 0x800)
    {
        out += static_cast<char>(0xc0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3f));
    }
    else if (code < 0x10000)
    {
        out += static_cast<char>(0xe0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    }
    else
    {
        out += static_cast<char>(0xf0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    }
}

bool isSpace(juce::uint8 c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// White space as JUCE's reader decides whether a text block is kept.
bool isTextSpace(juce::uint32 code)
{
    return std::iswspace(static_cast<wint_t>(code)) != 0;
}

// Characters of tag and attribute names: ASCII letters, digits and "_-:."
// (JUCE's reader takes letters beyond ASCII only in some locales).
bool isNameByte(juce::uint8 c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
           || c == ':' || c == '.';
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

// One forward pass over a document: the screen, and, when asked, the
// building of the elements as JUCE's reader builds them (attribute values and
// text with their references replaced; a text block between two pieces of
// markup, comments left out, "\r\n" and a lone "\r" read as "\n", kept only
// when it holds more than white space; a CDATA section as a text element of
// its own). Every step either moves on or refuses (returns false); nothing is
// ever read twice, and every text is built by appending, so the whole pass is
// linear in the size.
class Reader
{
public:
    Reader(const juce::uint8* bytes, size_t size, bool buildElements) : p(bytes), n(size), build(buildElements) {}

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

    std::unique_ptr<juce::XmlElement> takeRoot() { return std::move(root); }

private:
    struct Open
    {
        std::unique_ptr<juce::XmlElement> element;
        std::vector<std::unique_ptr<juce::XmlElement>> children;
    };

    const juce::uint8* p;
    size_t n;
    size_t i = 0;
    const bool build;
    std::vector<Open> open;  // the elements being read, the root first
    std::unique_ptr<juce::XmlElement> root;
    std::string text;        // the current text block, decoded
    bool textCounts = false; // it holds more than white space
    std::string value;       // the current attribute value, decoded

    bool at(const char* literal) const
    {
        const size_t length = std::strlen(literal);
        return n - i >= length && std::memcmp(p + i, literal, length) == 0;
    }

    // Steps over one character, checking its UTF-8 form.
    bool step()
    {
        juce::uint32 code = 0;
        const size_t length = utf8CharLength(p + i, n - i, code);
        i += length;
        return length > 0;
    }

    // Steps over one character, appending it to `out`.
    bool copyChar(std::string& out)
    {
        juce::uint32 code = 0;
        const size_t length = utf8CharLength(p + i, n - i, code);
        out.append(reinterpret_cast<const char*>(p + i), length);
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

    // A tag or attribute name; its bytes are p[start, i).
    bool name(size_t& start)
    {
        start = i;
        while (i < n && isNameByte(p[i]))
            if (!step())
                return false;
        return i > start;
    }

    juce::String textOf(size_t start, size_t end) const
    {
        return juce::String::fromUTF8(reinterpret_cast<const char*>(p + start), static_cast<int>(end - start));
    }

    // At "&": one of the five named references, or a numeric one of a
    // character XML allows. Its character goes to `code`.
    bool reference(juce::uint32& code)
    {
        ++i;
        static const std::pair<const char*, char> kNamed[] = {
            {"amp;", '&'}, {"quot;", '"'}, {"apos;", '\''}, {"lt;", '<'}, {"gt;", '>'}};
        for (const auto& [named, character] : kNamed)
            if (at(named))
            {
                i += std::strlen(named);
                code = static_cast<juce::uint32>(character);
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
        code = 0;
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

    // At a quote: the attribute value up to the same quote, into `value`.
    bool quoted()
    {
        const juce::uint8 quote = p[i++];
        value.clear();
        while (i < n && p[i] != quote)
        {
            if (p[i] == '&')
            {
                juce::uint32 code = 0;
                if (!reference(code))
                    return false;
                if (build)
                    appendUtf8(value, code);
            }
            else if (!(build ? copyChar(value) : step()))
                return false;
        }
        if (i >= n)
            return false;
        ++i;
        return true;
    }

    // At "<" + name: the start tag's name and attributes. `isOpen` tells
    // whether it ends in ">" (content follows) or "/>".
    bool startTag(std::unique_ptr<juce::XmlElement>& made, bool& isOpen)
    {
        ++i;
        size_t start = 0;
        if (!name(start))
            return false;
        if (build)
            made = std::make_unique<juce::XmlElement>(textOf(start, i));
        for (int attributes = 0;; ++attributes)
        {
            const size_t before = i;
            skipSpace();
            if (at("/>"))
            {
                i += 2;
                isOpen = false;
                return true;
            }
            if (at(">"))
            {
                ++i;
                isOpen = true;
                return true;
            }
            // Attributes are separated from the name and each other.
            size_t nameStart = 0;
            if (i == before || attributes == kMaxAttributes || !name(nameStart))
                return false;
            const size_t nameEnd = i;
            skipSpace();
            if (!at("="))
                return false;
            ++i;
            skipSpace();
            if (i >= n || (p[i] != '"' && p[i] != '\''))
                return false;
            if (!quoted())
                return false;
            if (build)
            {
                // Of two attributes with one name the first counts, as
                // for JUCE's reader.
                const juce::String attribute = textOf(nameStart, nameEnd);
                if (!made->hasAttribute(attribute))
                    made->setAttribute(juce::Identifier(attribute),
                                       juce::String::fromUTF8(value.data(), static_cast<int>(value.size())));
            }
        }
    }

    void addChild(std::unique_ptr<juce::XmlElement> child)
    {
        if (open.empty())
            root = std::move(child);
        else
            open.back().children.push_back(std::move(child));
    }

    // The text block read since the last markup, when it is more than white
    // space.
    void endTextBlock()
    {
        if (!build)
            return;
        if (textCounts)
            addChild(std::unique_ptr<juce::XmlElement>(juce::XmlElement::createTextElement(
                juce::String::fromUTF8(text.data(), static_cast<int>(text.size())))));
        text.clear();
        textCounts = false;
    }

    // One character of a text block (not markup, not a reference).
    bool textChar()
    {
        if (!build)
            return step();
        if (p[i] == '\r')
        {
            // "\r\n" reads as its "\n", a lone "\r" as "\n".
            if (i + 1 >= n || p[i + 1] != '\n')
                text += '\n';
            ++i;
            return true;
        }
        juce::uint32 code = 0;
        const size_t length = utf8CharLength(p + i, n - i, code);
        text.append(reinterpret_cast<const char*>(p + i), length);
        textCounts = textCounts || !isTextSpace(code);
        i += length;
        return length > 0;
    }

    // The children of the innermost open element, in document order, and
    // that element to its parent. Prepending in reverse keeps this linear.
    void closeElement()
    {
        if (!build)
            return;
        Open done = std::move(open.back());
        open.pop_back();
        for (auto it = done.children.rbegin(); it != done.children.rend(); ++it)
            done.element->prependChildElement(it->release());
        addChild(std::move(done.element));
    }

    // The root element and everything inside it, up to its end tag.
    bool element()
    {
        bool isOpen = false;
        std::unique_ptr<juce::XmlElement> made;
        if (!at("<") || i + 1 >= n || !isNameByte(p[i + 1]) || !startTag(made, isOpen))
            return false;
        if (!isOpen)
        {
            addChild(std::move(made));
            return true;
        }
        int depth = 1;
        if (build)
            open.push_back({std::move(made), {}});
        for (;;)
        {
            if (i >= n)
                return false;  // cut off before the root's end
            const juce::uint8 c = p[i];
            if (c == '&')
            {
                juce::uint32 code = 0;
                if (!reference(code))
                    return false;
                if (build)
                {
                    appendUtf8(text, code);
                    textCounts = textCounts || !isTextSpace(code);
                }
                continue;
            }
            if (c != '<')
            {
                if (!textChar())
                    return false;
                continue;
            }
            if (at("<!--"))
            {
                // Inside a text block a comment only leaves its text out.
                i += 4;
                if (!skipPast("-->"))
                    return false;
                continue;
            }
            endTextBlock();
            if (at("</"))
            {
                i += 2;
                size_t start = 0;
                if (!name(start))
                    return false;
                skipSpace();
                if (!at(">"))
                    return false;
                ++i;
                closeElement();
                if (--depth == 0)
                    return true;
                continue;
            }
            if (at("<![CDATA["))
            {
                i += 9;
                const size_t start = i;
                if (!skipPast("]]>"))
                    return false;
                if (build)
                    addChild(std::unique_ptr<juce::XmlElement>(juce::XmlElement::createTextElement(textOf(start, i - 3))));
                continue;
            }
            // Anything else after "<" must be a start tag.
            if (i + 1 >= n || !isNameByte(p[i + 1]) || !startTag(made, isOpen))
                return false;
            if (!isOpen)
            {
                if (build)
                    addChild(std::move(made));
                continue;
            }
            if (++depth > kMaxDepth)
                return false;
            if (build)
                open.push_back({std::move(made), {}});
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
        juce::uint32 code = 0;
        const size_t length = utf8CharLength(p + i, size - i, code);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

bool screen(const juce::uint8* bytes, size_t size)
{
    return bytes != nullptr && Reader(bytes, size, false).document();
}

std::unique_ptr<juce::XmlElement> read(const juce::uint8* bytes, size_t size)
{
    if (bytes == nullptr)
        return nullptr;
    Reader reader(bytes, size, true);
    if (!reader.document())
        return nullptr;
    return reader.takeRoot();
}

std::unique_ptr<juce::XmlElement> parseText(const juce::String& text)
{
    return read(reinterpret_cast<const juce::uint8*>(text.toRawUTF8()), text.getNumBytesAsUTF8());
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
    return read(reinterpret_cast<const juce::uint8*>(text), length);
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

size_t utf8ByteOrderMarkSize(const juce::uint8* bytes, size_t size)
{
    return size >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf ? 3 : 0;
}

std::unique_ptr<juce::XmlElement> parseFileContent(const void* data, size_t size)
{
    const auto* bytes = static_cast<const juce::uint8*>(data);
    const size_t mark = utf8ByteOrderMarkSize(bytes, size);
    return parse(bytes + mark, size - mark);
}

std::unique_ptr<juce::XmlElement> parseFile(const juce::File& file)
{
    juce::MemoryBlock data;
    if (file_read::readRegular(file, data) != file_read::Outcome::read)
        return nullptr;
    return parseFileContent(data.getData(), data.getSize());
}

} // namespace xml_text
