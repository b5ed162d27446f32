#include "editor/user_preset_file.h"

#include "editor/number_text.h"

#include <cmath>
#include <limits>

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
        size_t skip = 0;
        if (size >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf)
            skip = 3;
        if (!isStrictUtf8(bytes + skip, size - skip))
            return nullptr;
        text = juce::String::fromUTF8(reinterpret_cast<const char*>(bytes + skip), static_cast<int>(size - skip));
    }
    // Whatever the source, the text handed to the reader is valid UTF-8.
    const auto* utf8 = reinterpret_cast<const juce::uint8*>(text.toRawUTF8());
    if (!isStrictUtf8(utf8, text.getNumBytesAsUTF8()))
        return nullptr;
    // JUCE's reader loops forever on a processing instruction followed by
    // text inside an element. A preset has none but its XML declaration.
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

std::unique_ptr<juce::XmlElement> parseFile(const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (!file.existsAsFile() || !file.loadFileAsData(bytes))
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
        if (const auto* param = firstParamWithId(root, p.getParameterID()))
        {
            double v = 0.0;
            if (!readPlainValue(*param, v))
            {
                ++result.rejected;
                return;
            }
            if (fixValue)
                v = fixValue(p.getParameterID(), v, root);
            const auto& range = p.getNormalisableRange();
            const double slack = 1e-6 * std::max(1.0, static_cast<double>(range.end - range.start));
            if (!std::isfinite(v) || v < range.start - slack || v > range.end + slack)
            {
                ++result.rejected;
                return;
            }
            target = p.convertTo0to1(static_cast<float>(v));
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

} // namespace user_preset_file
