/*
 * Reads and writes JSON text as JsonValue trees. JsonParser walks a [cur, end) character range by
 * recursive descent: parseValue picks a branch from the first character, and only the first
 * failure message is kept. Object members stay in insertion order, and a repeated key replaces the
 * earlier value in place, both in the parser and in set(). Numbers go through an exact fast path
 * for short plain decimals and otherwise through strtodC. Writing recurses through write(), turns
 * non-finite numbers into null, and prints the fewest digits that read back as the same double.
 */
#include "fm/patch/json_value.h"

#include "fm/patch/c_locale_number.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace orvel::fm
{

namespace
{

// Objects up to this many members find a repeated key by a linear scan.
constexpr size_t kLinearKeySearchLimit = 32;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Picks the 1 to 4 byte UTF-8 form by range, e.g. 0xE9 gives 0xC3 0xA9. Surrogate units below
// 0x10000 take the three-byte branch like any other unit.
void appendUtf8(std::string& out, uint32_t codePoint)
{
    if (codePoint < 0x80)
    {
        out.push_back(static_cast<char>(codePoint));
    }
    else if (codePoint < 0x800)
    {
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
    else if (codePoint < 0x10000)
    {
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
    else
    {
        out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

bool isHighSurrogate(uint32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(uint32_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Plain decimal numbers ([-]digits[.digits]) with at most 2^53 as their digit
// string and at most 22 fraction digits are read exactly by one division of
// two exactly representable doubles, which IEEE arithmetic rounds correctly,
// so the result equals strtod's. Anything else is left to strtod.
bool readSimpleDecimal(const char* cur, const char* end, double& value, const char*& stop)
{
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD == 0
    // Every power up to 1e22 is exactly representable as a double, which is why at most 22
    // fraction digits are accepted.
    static const double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char* p = cur;
    const bool negative = p < end && *p == '-';
    if (negative)
        ++p;
    // A leading '+' or '.' fails here, so strtod reads it instead.
    if (p == end || !isDigit(*p))
        return false;
    uint64_t mantissa = 0;
    int significant = 0;
    int fractionDigits = 0;
    while (p < end && isDigit(*p))
    {
        // Leading zeros do not count, so "0.000123" has three significant digits. Capping the
        // count at 16 keeps the mantissa below 10^16, so it cannot overflow 64 bits.
        if (mantissa != 0 || *p != '0')
        {
            if (++significant > 16)
                return false;
        }
        mantissa = mantissa * 10 + static_cast<uint64_t>(*p - '0');
        ++p;
    }
    if (p < end && *p == '.')
    {
        // Fraction zeros still count toward fractionDigits: "0.000123" gives mantissa 123 and 6
        // fraction digits. A '.' with no digits after it is consumed, so "1." reads as 1.
        ++p;
        while (p < end && isDigit(*p))
        {
            if (mantissa != 0 || *p != '0')
            {
                if (++significant > 16)
                    return false;
            }
            mantissa = mantissa * 10 + static_cast<uint64_t>(*p - '0');
            ++fractionDigits;
            ++p;
        }
    }
    // Exponents and hexadecimal forms such as "0x10" stop the fast path here and go to strtod.
    if (p < end && (*p == 'e' || *p == 'E' || *p == 'x' || *p == 'X'))
        return false;
    // Above 2^53 the mantissa might not convert exactly. "9007199254740993" has only 16
    // significant digits but exceeds 2^53, so it goes to strtod.
    if (mantissa > (uint64_t(1) << 53) || fractionDigits > 22)
        return false;
    // Example: "-12.5" gives mantissa 125 and 1 fraction digit, so 125 / 10 = 12.5, which is then
    // negated.
    const double magnitude = static_cast<double>(mantissa) / kPowersOfTen[fractionDigits];
    value = negative ? -magnitude : magnitude;
    stop = p;
    return true;
#else
    (void)cur;
    (void)end;
    (void)value;
    (void)stop;
    // Where floating expressions may be evaluated in wider precision, the single division is not
    // known to round only once, so every number goes to strtod.
    return false;
#endif
}

} // namespace

// ---------------------------------------------------------------- reading

bool JsonParser::fail(const char* message)
{
    // Keeps only the first message, the one from the point where parsing actually broke. Returning
    // false lets callers write "return fail(...)".
    if (error.empty())
        error = message;
    return false;
}

void JsonParser::skipWhitespace()
{
    while (cur < end && (*cur == ' ' || *cur == '\t' || *cur == '\n' || *cur == '\r'))
        ++cur;
}

bool JsonParser::parseValue(JsonValue& out, int depth)
{
    // Each object or array level adds one to depth, so nesting beyond kMaxDepth fails before the
    // recursion goes any deeper.
    if (depth > kMaxDepth)
        return fail("too deep");
    skipWhitespace();
    if (cur == end)
        return fail("unexpected end");

    switch (*cur)
    {
    case '{':
        return parseObject(out, depth);
    case '[':
        return parseArray(out, depth);
    case '"':
        // Each branch resets out first, so members or items left over from earlier contents never
        // remain.
        out = JsonValue();
        out.type = JsonValue::String;
        return parseString(out.text);
    default:
        break;
    }

    // The length check keeps memcmp inside the range. The character after a literal is not
    // checked: for "trueX", parsing stops at X, and the caller then fails with "expected , or }"
    // or "trailing characters".
    const size_t left = static_cast<size_t>(end - cur);
    if (left >= 4 && std::memcmp(cur, "true", 4) == 0)
    {
        out = JsonValue();
        out.type = JsonValue::Bool;
        out.boolValue = true;
        cur += 4;
        return true;
    }
    if (left >= 5 && std::memcmp(cur, "false", 5) == 0)
    {
        out = JsonValue();
        out.type = JsonValue::Bool;
        out.boolValue = false;
        cur += 5;
        return true;
    }
    if (left >= 4 && std::memcmp(cur, "null", 4) == 0)
    {
        out = JsonValue();
        cur += 4;
        return true;
    }
    // Any other first character, including ']' after a trailing comma, ends up as "bad value"
    // there.
    return parseNumber(out);
}

bool JsonParser::parseNumber(JsonValue& out)
{
    double value = 0.0;
    const char* stop = cur;
    if (!readSimpleDecimal(cur, end, value, stop))
    {
        // strtodC also accepts forms such as nan, inf, infinity and hexadecimal, so text like NaN
        // reads as a number. strtod is not bounded by end, so stopping past end is rejected, and
        // so is making no progress.
        char* strtodStop = nullptr;
        value = strtodC(cur, &strtodStop);
        stop = strtodStop;
        if (stop == cur || stop > end)
            return fail("bad value");
    }
    out = JsonValue();
    out.type = JsonValue::Number;
    out.number = value;
    cur = stop;
    return true;
}

bool JsonParser::parseObject(JsonValue& out, int depth)
{
    ++cur; // '{'
    out = JsonValue();
    out.type = JsonValue::Object;
    std::unordered_map<std::string, size_t> keyIndex; // filled once the object grows large
    skipWhitespace();
    if (cur < end && *cur == '}')
    {
        ++cur;
        return true;
    }
    for (;;)
    {
        skipWhitespace();
        std::string key;
        // A trailing comma before '}' fails here with "expected string".
        if (!parseString(key))
            return false;
        skipWhitespace();
        if (cur == end || *cur != ':')
            return fail("expected :");
        ++cur;
        JsonValue value;
        if (!parseValue(value, depth + 1))
            return false;
        // Same as set(): a repeated key replaces the earlier value in place.
        // Large objects look keys up in a hash index instead of scanning
        // the members, so that a long object does not take quadratic time.
        if (out.members.size() < kLinearKeySearchLimit)
        {
            JsonValue* existing = out.find(key);
            if (existing != nullptr)
                *existing = std::move(value);
            else
                out.members.emplace_back(std::move(key), std::move(value));
        }
        else
        {
            // An empty index means it has not been built yet, since once built it holds at least
            // 32 entries. Member keys are already distinct here, because repeats were replaced, so
            // no emplace collides.
            if (keyIndex.empty())
            {
                for (size_t i = 0; i < out.members.size(); ++i)
                    keyIndex.emplace(out.members[i].first, i);
            }
            const auto found = keyIndex.find(key);
            if (found != keyIndex.end())
            {
                out.members[found->second].second = std::move(value);
            }
            else
            {
                // The position is taken before emplace_back, and the key is copied into the index
                // before it is moved into members. Swapping these steps would index an emptied
                // string.
                keyIndex.emplace(key, out.members.size());
                out.members.emplace_back(std::move(key), std::move(value));
            }
        }
        skipWhitespace();
        if (cur == end)
            return fail("expected , or }");
        if (*cur == ',')
        {
            ++cur;
            continue;
        }
        if (*cur == '}')
        {
            ++cur;
            return true;
        }
        return fail("expected , or }");
    }
}

bool JsonParser::parseArray(JsonValue& out, int depth)
{
    ++cur; // '['
    out = JsonValue();
    out.type = JsonValue::Array;
    skipWhitespace();
    if (cur < end && *cur == ']')
    {
        ++cur;
        return true;
    }
    for (;;)
    {
        // Each item is parsed in place at the back of the array. A partly parsed item left after a
        // failure is never handed out, because parse() only assigns to its output on success.
        out.items.emplace_back();
        if (!parseValue(out.items.back(), depth + 1))
            return false;
        skipWhitespace();
        if (cur == end)
            return fail("expected , or ]");
        if (*cur == ',')
        {
            ++cur;
            continue;
        }
        if (*cur == ']')
        {
            ++cur;
            return true;
        }
        return fail("expected , or ]");
    }
}

bool JsonParser::parseHex4(uint32_t& unit)
{
    // cur moves only when all four characters are hex digits, e.g. "00e9" gives 0xE9.
    if (end - cur < 4)
        return fail("bad \\u");
    uint32_t result = 0;
    for (int i = 0; i < 4; ++i)
    {
        const char c = cur[i];
        uint32_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<uint32_t>(c - 'A' + 10);
        else
            return fail("bad \\u");
        result = (result << 4) | digit;
    }
    cur += 4;
    unit = result;
    return true;
}

bool JsonParser::parseString(std::string& out)
{
    if (cur == end || *cur != '"')
        return fail("expected string");
    ++cur;
    for (;;)
    {
        const char* run = cur;
        // Unescaped runs are copied in bulk. Raw control characters and bytes of 0x80 or above are
        // kept as they are, without validation.
        while (cur < end && *cur != '"' && *cur != '\\')
            ++cur;
        out.append(run, static_cast<size_t>(cur - run));
        if (cur == end)
            return fail("unterminated string");
        if (*cur == '"')
        {
            ++cur;
            return true;
        }
        ++cur; // backslash
        if (cur == end)
            return fail("bad escape");
        const char c = *cur++;
        switch (c)
        {
        case '"':
        case '\\':
        case '/':
            out.push_back(c);
            break;
        case 'b':
            out.push_back('\x08');
            break;
        case 'f':
            out.push_back('\x0C');
            break;
        case 'n':
            out.push_back('\x0A');
            break;
        case 'r':
            out.push_back('\x0D');
            break;
        case 't':
            out.push_back('\x09');
            break;
        case 'u':
        {
            uint32_t unit = 0;
            if (!parseHex4(unit))
                return false;
            // A high surrogate pairs with an immediately following low
            // surrogate escape. When the following escape is anything else,
            // both units are kept: the high surrogate in its own three-byte
            // form, and the second unit handled as if it began the escape
            // (so it may pair with a low surrogate after it).
            for (;;)
            {
                if (isHighSurrogate(unit) && end - cur >= 6 && cur[0] == '\\' && cur[1] == 'u')
                {
                    cur += 2;
                    uint32_t second = 0;
                    if (!parseHex4(second))
                        return false;
                    if (isLowSurrogate(second))
                    {
                        appendUtf8(out, 0x10000 + (unit - 0xD800) * 1024 + (second - 0xDC00));
                        break;
                    }
                    appendUtf8(out, unit);
                    unit = second;
                    continue;
                }
                appendUtf8(out, unit);
                break;
            }
            break;
        }
        default:
            return fail("bad escape");
        }
    }
}

bool JsonValue::parse(const std::string& text, JsonValue& out, std::string* error)
{
    JsonParser parser(text.c_str(), text.c_str() + text.size());
    JsonValue root;
    // The tree is built in a local root, so out is left unchanged on any failure, and error is
    // written only on failure.
    if (!parser.parseValue(root, 0))
    {
        if (error != nullptr)
            *error = parser.error;
        return false;
    }
    parser.skipWhitespace();
    // Trailing whitespace is allowed, anything else fails. Empty text fails earlier with
    // "unexpected end".
    if (parser.cur != parser.end)
    {
        if (error != nullptr)
            *error = "trailing characters";
        return false;
    }
    out = std::move(root);
    return true;
}

// ---------------------------------------------------------------- access

JsonValue* JsonValue::find(const std::string& key)
{
    // Returns the first member with an equal key. Both parse and set keep keys unique within an
    // object.
    if (type != Object)
        return nullptr;
    for (auto& member : members)
    {
        if (member.first == key)
            return &member.second;
    }
    return nullptr;
}

const JsonValue* JsonValue::find(const std::string& key) const
{
    // Shares the non-const scan, which only reads.
    return const_cast<JsonValue*>(this)->find(key);
}

JsonValue& JsonValue::set(const std::string& key, JsonValue&& value)
{
    // Take the value first: it may live inside this value, which is about to
    // be reset when it is not an Object.
    JsonValue stored(std::move(value));
    // Any non-Object value, including Null, becomes an empty object and loses its previous
    // contents.
    if (type != Object)
    {
        *this = JsonValue();
        type = Object;
    }
    if (JsonValue* existing = find(key))
    {
        *existing = std::move(stored);
        return *existing;
    }
    // The returned reference points into members, so a later set of a new key can invalidate it.
    members.emplace_back(key, std::move(stored));
    return members.back().second;
}

std::string JsonValue::getString(const std::string& fallback) const
{
    return type == String ? text : fallback;
}

// ---------------------------------------------------------------- writing

std::string JsonValue::toString(const JsonValue& value, int indent)
{
    std::string out;
    write(out, value, indent, 0);
    return out;
}

void JsonValue::writeNewline(std::string& out, int indent, int depth)
{
    // An indent of zero or less gives compact output with no newlines. With indent 2 at depth 1, a
    // newline is followed by 2 spaces.
    if (indent <= 0)
        return;
    out.push_back('\n');
    out.append(static_cast<size_t>(indent) * static_cast<size_t>(depth), ' ');
}

void JsonValue::appendQuoted(std::string& out, const std::string& bytes)
{
    static const char kHex[] = "0123456789abcdef";
    out.push_back('"');
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p < end)
    {
        const char* run = p;
        // Bytes of 0x20 and above, other than '"' and '\\', pass through unchanged, so multi-byte
        // UTF-8 survives and '/' is not escaped.
        while (p < end && static_cast<unsigned char>(*p) >= 0x20 && *p != '"' && *p != '\\')
            ++p;
        out.append(run, static_cast<size_t>(p - run));
        if (p == end)
            break;
        const unsigned char c = static_cast<unsigned char>(*p++);
        switch (c)
        {
        case 0x08:
            out += "\\b";
            break;
        case 0x09:
            out += "\\t";
            break;
        case 0x0A:
            out += "\\n";
            break;
        case 0x0C:
            out += "\\f";
            break;
        case 0x0D:
            out += "\\r";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
        {
            const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0x0F]};
            out.append(escape, sizeof escape);
            break;
        }
        }
    }
    out.push_back('"');
}

void JsonValue::write(std::string& out, const JsonValue& value, int indent, int depth)
{
    switch (value.type)
    {
    case Bool:
        out += value.boolValue ? "true" : "false";
        return;
    case Number:
        // Writing null keeps the output valid JSON, since formatNumber itself would produce NaN or
        // Infinity.
        if (std::isfinite(value.number))
            out += formatNumber(value.number);
        else
            out += "null";
        return;
    case String:
        appendQuoted(out, value.text);
        return;
    case Array:
        out.push_back('[');
        for (size_t i = 0; i < value.items.size(); ++i)
        {
            if (i > 0)
                out.push_back(',');
            writeNewline(out, indent, depth + 1);
            write(out, value.items[i], indent, depth + 1);
        }
        // An empty array or object is written as [] or {}, with no newline inside.
        if (!value.items.empty())
            writeNewline(out, indent, depth);
        out.push_back(']');
        return;
    case Object:
        out.push_back('{');
        for (size_t i = 0; i < value.members.size(); ++i)
        {
            if (i > 0)
                out.push_back(',');
            writeNewline(out, indent, depth + 1);
            appendQuoted(out, value.members[i].first);
            out += indent > 0 ? ": " : ":";
            write(out, value.members[i].second, indent, depth + 1);
        }
        if (!value.members.empty())
            writeNewline(out, indent, depth);
        out.push_back('}');
        return;
    case Null:
    default:
        out += "null";
        return;
    }
}

std::string JsonValue::formatNumber(double x)
{
    if (std::isnan(x))
        return "NaN";
    if (std::isinf(x))
        return x < 0 ? "-Infinity" : "Infinity";
    // Both +0 and -0 compare equal to zero, so both give "0".
    if (x == 0.0)
        return "0";

    const double magnitude = std::fabs(x);
    char buffer[64];

    // The fewest significant digits that can read back exactly; no "%.*e"
    // rendering with fewer digits can, so the search starts there.
    std::to_chars_result shortest =
        std::to_chars(buffer, buffer + sizeof buffer - 1, magnitude, std::chars_format::scientific);
    int shortestDigits = 0;
    for (const char* p = buffer; p < shortest.ptr && *p != 'e'; ++p)
    {
        if (isDigit(*p))
            ++shortestDigits;
    }

    // "%.*e" in the "C" locale, at the first precision whose text reads back
    // as the same double (precision 16 always does).
    const char* textEnd = buffer;
    // precision counts only the digits after the point, so the search starts one below the
    // shortest digit count. For 0.1 that is precision 0, and "1e-01" reads back at once.
    for (int precision = shortestDigits > 0 ? shortestDigits - 1 : 0; precision <= 16; ++precision)
    {
        std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer - 1, magnitude,
                                               std::chars_format::scientific, precision);
        *r.ptr = '\0';
        textEnd = r.ptr;
        // The sign is compared separately, since only the magnitude is formatted.
        if (strtodC(buffer, nullptr) == magnitude)
            break;
    }

    // Digits before the exponent, decimal point dropped, trailing zeros
    // removed down to one digit; then the exponent.
    char digits[24];
    int k = 0;
    const char* p = buffer;
    for (; p < textEnd && *p != 'e'; ++p)
    {
        if (isDigit(*p) && k < static_cast<int>(sizeof digits))
            digits[k++] = *p;
    }
    // Example: 1200 is "1.2e+03", giving digits "12" and exponent 3.
    while (k > 1 && digits[k - 1] == '0')
        --k;
    int exponent = 0;
    if (p < textEnd && *p == 'e')
    {
        ++p;
        const bool negativeExponent = *p == '-';
        if (*p == '-' || *p == '+')
            ++p;
        for (; p < textEnd && isDigit(*p); ++p)
            exponent = exponent * 10 + (*p - '0');
        if (negativeExponent)
            exponent = -exponent;
    }
    // n is where the decimal point falls: the value is 0.digits times 10^n, so 1200 has n = 4.
    const int n = exponent + 1;

    std::string out;
    if (x < 0)
        out.push_back('-');
    // Integers up to 21 digits are padded with zeros: 1200 is "12" followed by "00".
    if (k <= n && n <= 21)
    {
        out.append(digits, static_cast<size_t>(k));
        out.append(static_cast<size_t>(n - k), '0');
    }
    else if (0 < n && n <= 21)
    {
        out.append(digits, static_cast<size_t>(n));
        out.push_back('.');
        out.append(digits + n, static_cast<size_t>(k - n));
    }
    else if (-6 < n && n <= 0)
    {
        out += "0.";
        out.append(static_cast<size_t>(-n), '0');
        out.append(digits, static_cast<size_t>(k));
    }
    else
    {
        // Everything else uses exponent form with an explicit sign, e.g. 1e21 (n = 22) gives
        // "1e+21" and 1.5e-7 gives "1.5e-7".
        out.push_back(digits[0]);
        if (k > 1)
        {
            out.push_back('.');
            out.append(digits + 1, static_cast<size_t>(k - 1));
        }
        out.push_back('e');
        out.push_back(exponent >= 0 ? '+' : '-');
        out += std::to_string(exponent >= 0 ? exponent : -exponent);
    }
    return out;
}

} // namespace orvel::fm
