/*
 * Reads value texts back into normalised parameter values. continuousFromText trims the text and
 * first tries the word forms in wordFromText: register footages, the mix split, "preset" and
 * preset factors. Otherwise it reads a leading number, whose unit selects a percent, a signed
 * percent for b_sustain, or an envelope time inverted through envelopeSeconds by bisection.
 * choiceFromText matches a choice exactly, then ignoring case and surrounding spaces, then by
 * equal numeric value. Every number goes through leadingNumber, which accepts '.' or ',' and
 * ignores the locale.
 */
#include "processor/core/value_from_text.h"

#include "processor/core/value_text.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace value_text
{
namespace
{

std::string trimmed(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    // This loop stops at begin, so an all-space text yields an empty string.
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

std::string lowered(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string withoutSpaces(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)))
            out += c;
    return out;
}

// A decimal number at the start of `text` (sign, digits, a '.' or ','
// fraction), read without the locale. `rest` gets what follows, trimmed and
// in lower case; `signed_` whether a sign was written.
bool leadingNumber(const std::string& text, double& number, std::string& rest, bool& signed_)
{
    size_t i = 0;
    double sign = 1.0;
    signed_ = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    {
        sign = text[i] == '-' ? -1.0 : 1.0;
        signed_ = true;
        ++i;
    }
    double whole = 0.0;
    // Counts the digits of both parts, so ".5" reads as 0.5 while "+" or "." alone fail.
    int digits = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i, ++digits)
        whole = whole * 10.0 + (text[i] - '0');
    if (i < text.size() && (text[i] == '.' || text[i] == ','))
    {
        ++i;
        double scale = 0.1;
        for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i, ++digits, scale *= 0.1)
            whole += (text[i] - '0') * scale;
    }
    // A long run of digits can overflow to infinity, and that is refused too.
    if (digits == 0 || !std::isfinite(whole))
        return false;
    number = sign * whole;
    rest = lowered(trimmed(text.substr(i)));
    return true;
}

float clamped(double v)
{
    return static_cast<float>(std::clamp(v, 0.0, 1.0));
}

// The value whose envelope time is `seconds` (the knob curves rise steadily).
double fromSeconds(const std::string& id, double seconds)
{
    // envelopeSeconds must rise with d; times outside its 0..1 span clamp to the ends.
    if (seconds <= envelopeSeconds(id, 0.0))
        return 0.0;
    if (seconds >= envelopeSeconds(id, 1.0))
        return 1.0;
    double low = 0.0, high = 1.0;
    // Sixty halvings shrink the interval to 2^-60, finer than a float needs. For example, decay at
    // 1.52 s solves 6d² + 0.02 = 1.52, giving 0.5.
    for (int i = 0; i < 60; ++i)
    {
        const double mid = 0.5 * (low + high);
        (envelopeSeconds(id, mid) < seconds ? low : high) = mid;
    }
    return 0.5 * (low + high);
}

bool isEnvelopeTime(const std::string& id)
{
    return id == "swell" || id == "decay" || id == "release";
}

bool isPresetFactor(const std::string& id)
{
    return id == "b_attack" || id == "b_decay" || id == "b_release";
}

// Texts that are not a number first: footages, the mix split, "preset",
// factors against the preset.
bool wordFromText(const std::string& id, const std::string& text, double& value)
{
    // Spaces are dropped, so "8' + 4'" and "A 30 | 70 B" compare as "8'+4'" and "a30|70b".
    const std::string word = lowered(withoutSpaces(text));
    if (id == "register")
    {
        if (word == "8'")
            value = 0.0;
        else if (word == "4'")
            value = 1.0;
        else if (word == "8'+4'" || word == "4'+8'")
            value = 0.5;
        else
            return false;
        return true;
    }
    if (id == "mix")
    {
        double a = 0.0, b = 0.0;
        std::string rest;
        bool sign = false;
        if (word == "a" || word == "b")
        {
            value = word == "b" ? 1.0 : 0.0;
            return true;
        }
        // "a30|70b"
        if (word.size() < 2 || word.front() != 'a' || word.back() != 'b')
            return false;
        const size_t bar = word.find('|');
        if (bar == std::string::npos)
            return false;
        // Takes the text between 'a' and '|'; a signed number or text after it fails.
        if (!leadingNumber(word.substr(1, bar - 1), a, rest, sign) || !rest.empty() || sign)
            return false;
        if (!leadingNumber(word.substr(bar + 1, word.size() - bar - 2), b, rest, sign) || !rest.empty() || sign)
            return false;
        // The two parts must sum to 100 within 1; "a30|70b" gives 0.7.
        if (std::abs(a + b - 100.0) > 1.0)
            return false;
        value = b / 100.0;
        return true;
    }
    if ((isPresetFactor(id) || id == "b_sustain") && word == "preset")
    {
        // The centre, meaning factor 1 or no offset against the preset.
        value = 0.5;
        return true;
    }
    if (isPresetFactor(id))
    {
        // "×1.5" (the knob's multiplication sign) or "x1.5".
        static const std::string times = "\xc3\x97";
        std::string number;
        if (word.compare(0, times.size(), times) == 0)
            number = word.substr(times.size());
        else if (!word.empty() && word.front() == 'x')
            number = word.substr(1);
        else
            return false;
        double factor = 0.0;
        std::string rest;
        bool sign = false;
        if (!leadingNumber(number, factor, rest, sign) || !rest.empty() || sign || factor <= 0.0)
            return false;
        // Inverts presetFactor: x1 gives 0.5, x8 gives 1 and x1.5 about 0.597. Factors beyond ×8
        // or below ×1/8 are clamped by the caller.
        value = std::log2(factor) / 6.0 + 0.5;
        return true;
    }
    return false;
}

} // namespace

bool continuousFromText(const std::string& id, const std::string& text, float& value)
{
    const std::string t = trimmed(text);
    double v = 0.0;
    if (wordFromText(id, t, v))
    {
        value = clamped(v);
        return true;
    }
    double number = 0.0;
    std::string unit;
    bool sign = false;
    if (!leadingNumber(t, number, unit, sign))
        return false;
    // Only a written sign makes a b_sustain percent relative: "+20 %" gives 0.6, while "20 %"
    // reads as a plain 0.2.
    if (id == "b_sustain" && sign && unit == "%")
        v = number / 200.0 + 0.5;  // the knob's "+20 %": against the preset
    else if (unit.empty() || unit == "%")
        v = number / 100.0;
    else if (isEnvelopeTime(id) && (unit == "ms" || unit == "s"))
    {
        // The float value that reaches the time, not one just short of it:
        // "1.0 s" must not come back as "1000 ms".
        const double seconds = unit == "ms" ? number / 1000.0 : number;
        float f = clamped(fromSeconds(id, seconds));
        // Each step moves to the next float up, so the loop ends at the smallest float reaching
        // the time, or at 1.
        while (f < 1.0f && envelopeSeconds(id, f) < seconds)
            f = std::nextafter(f, 2.0f);
        value = f;
        return true;
    }
    else
        return false;
    // Values out of range are clamped: "150" gives 1.
    value = clamped(v);
    return true;
}

int choiceFromText(const std::vector<std::string>& choices, const std::string& text)
{
    // The exact text first: two choices may differ in letter case only.
    const std::string exact = trimmed(text);
    for (size_t i = 0; i < choices.size(); ++i)
        if (choices[i] == exact)
            return static_cast<int>(i);
    const std::string wanted = lowered(exact);
    for (size_t i = 0; i < choices.size(); ++i)
        if (lowered(trimmed(choices[i])) == wanted)
            return static_cast<int>(i);

    double number = 0.0;
    std::string rest;
    bool sign = false;
    // Any remaining unit fails, so "7 st" names no choice even where "7" would.
    if (!leadingNumber(wanted, number, rest, sign) || !rest.empty())
        return -1;
    for (size_t i = 0; i < choices.size(); ++i)
    {
        double choice = 0.0;
        // Numeric choices compare by value: "07" finds "7", and "7.0" finds "+7".
        if (leadingNumber(choices[i], choice, rest, sign) && rest.empty() && choice == number)
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace value_text
