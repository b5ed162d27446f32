#include "processor/plugin/number_text.h"

#include <charconv>
#include <cmath>
#include <string>

namespace number_text
{

bool parse(const juce::String& text, double& value)
{
    const std::string s = text.trim().toStdString();
    const char* first = s.data();
    const char* last = s.data() + s.size();
    if (first != last && *first == '+')
        ++first;
    if (first == last || (*first != '-' && *first != '.' && (*first < '0' || *first > '9')))
        return false;  // no "inf", "nan" or hexadecimal forms
    double parsed = 0.0;
    const auto result = std::from_chars(first, last, parsed, std::chars_format::general);
    if (result.ec != std::errc() || result.ptr != last || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

} // namespace number_text
