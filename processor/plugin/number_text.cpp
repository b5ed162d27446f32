#include "processor/plugin/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace number_text
{

bool parse(const juce::String& text, double& value)
{
    const std::string s = text.trim().toStdString();
    const char* first = s.data();
    const char* last = s.data() + s.size();
    if (first != last && *first == '+')
    {
        ++first;
        if (first != last && *first == '-')
            return false;  // one sign at most: "+5" and "-5", never "+-5"
    }
    if (first == last || (*first != '-' && *first != '.' && (*first < '0' || *first > '9')))
        return false;  // no "inf", "nan" or hexadecimal forms
    double parsed = 0.0;
    const auto result = std::from_chars(first, last, parsed, std::chars_format::general);
    if (result.ec != std::errc() || result.ptr != last || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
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
    // Up to one past INT_MAX in magnitude, so that INT_MIN is reached too.
    constexpr long long limit = static_cast<long long>(std::numeric_limits<int>::max()) + 1;
    long long magnitude = 0;
    for (auto c = *p; c >= '0' && c <= '9'; c = *++p)
        magnitude = std::min(limit, magnitude * 10 + (c - '0'));
    const long long value = negative ? -magnitude : magnitude;
    return static_cast<int>(std::clamp<long long>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace number_text
