/*
 * Turns attribute and setting text into numbers that cannot overflow. parse takes only a finite
 * decimal number, and parseWhole only a signed run of digits. wholeAttribute falls back when the
 * attribute is absent or fails parseWhole. intAttribute instead reads the leading digits after
 * white space and an optional minus. Both whole-number readers cap the magnitude during the digit
 * loop, then clamp it into int range.
 */
#include "processor/plugin/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace number_text
{
namespace
{

// Up to one past INT_MAX in magnitude, so that INT_MIN is reached too.
constexpr long long kMagnitudeLimit = static_cast<long long>(std::numeric_limits<int>::max()) + 1;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The text without the white space around it, split into its sign and the
// rest. False when it holds nothing but a sign, or a second sign follows the
// first ("+-5", "--5").
struct Signed
{
    std::string text;
    bool negative = false;
    const char* first = nullptr;
    const char* last = nullptr;
};

bool splitSign(const juce::String& text, Signed& out)
{
    // The pointers below point into out.text, the Signed's own copy of the trimmed text, so they
    // stay valid as long as that Signed does.
    out.text = text.trim().toStdString();
    out.first = out.text.data();
    out.last = out.text.data() + out.text.size();
    if (out.first != out.last && (*out.first == '+' || *out.first == '-'))
    {
        out.negative = *out.first == '-';
        ++out.first;
    }
    return out.first != out.last && *out.first != '+' && *out.first != '-';
}

int heldInRange(long long value)
{
    return static_cast<int>(
        std::clamp<long long>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

bool parse(const juce::String& text, double& value)
{
    Signed number;
    if (!splitSign(text, number) || (*number.first != '.' && !isDigit(*number.first)))
        return false;  // no "inf", "nan" or hexadecimal forms
    double parsed = 0.0;
    const auto result = std::from_chars(number.first, number.last, parsed, std::chars_format::general);
    // Requiring ptr to reach last rejects trailing text: "1.5x" stops before the x and fails
    // instead of reading 1.5.
    if (result.ec != std::errc() || result.ptr != number.last || !std::isfinite(parsed))
        return false;
    value = number.negative ? -parsed : parsed;
    return true;
}

bool parseWhole(const juce::String& text, int& value)
{
    Signed number;
    if (!splitSign(text, number) || !std::all_of(number.first, number.last, isDigit))
        return false;
    long long magnitude = 0;
    for (const char* p = number.first; p != number.last; ++p)
        magnitude = std::min(kMagnitudeLimit, magnitude * 10 + (*p - '0'));
    value = heldInRange(number.negative ? -magnitude : magnitude);
    return true;
}

int wholeAttribute(const juce::XmlElement& element, const juce::StringRef name, int fallback)
{
    int value = fallback;
    // Text parseWhole rejects, such as "12abc", "" or "0x10", gives the fallback and not a partial
    // value.
    if (!element.hasAttribute(name) || !parseWhole(element.getStringAttribute(name), value))
        return fallback;
    return value;
}

int intAttribute(const juce::XmlElement& element, const juce::StringRef name, int fallback)
{
    if (!element.hasAttribute(name))
        return fallback;
    const juce::String text = element.getStringAttribute(name);
    auto p = text.getCharPointer().findEndOfWhitespace();
    const bool negative = *p == '-';
    if (negative)
        ++p;
    long long magnitude = 0;
    // The loop stops at the first non-digit, so "12abc" reads 12 and text with no leading digits
    // reads 0.
    for (auto c = *p; c >= '0' && c <= '9'; c = *++p)
        magnitude = std::min(kMagnitudeLimit, magnitude * 10 + (c - '0'));
    return heldInRange(negative ? -magnitude : magnitude);
}

} // namespace number_text
