/*
 * Checks JsonValue::formatNumber, which writes the fewest significant digits that read back to the
 * same double. The text takes one of three shapes: plain digits, "0." followed by zeros and
 * digits, or an exponent. A table pins the edges between those shapes. Random bit patterns, short
 * decimals and every power of two are read back with JsonValue::parse and compared with
 * referenceFormat. The last test runs the same checks in a decimal-comma locale.
 */
#include "fm/patch/json_value.h"

#include "test_json_decimal_comma.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace orvel::fm
{
namespace
{

// Random 64-bit patterns become doubles of every sign and binade, subnormals and NaNs included.
double fromBits(uint64_t bits)
{
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

uint64_t toBits(double x)
{
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

double readBack(const std::string& text)
{
    JsonValue v;
    EXPECT_TRUE(JsonValue::parse(text, v, nullptr)) << text;
    EXPECT_EQ(v.type, JsonValue::Number) << text;
    return v.number;
}

// 1e20 keeps 21 plain digits while 1e21 takes an exponent, and 0.000001 stays plain while 1e-7
// does not. -0.0 writes as "0", and NaN and the infinities are written as words.
TEST(JsonFormatNumber, Table)
{
    struct Case
    {
        double x;
        const char* text;
    };
    const std::vector<Case> cases = {
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {1e20, "100000000000000000000"},
        {1e21, "1e+21"},
        {-1e21, "-1e+21"},
        {0.000001, "0.000001"},
        {1e-7, "1e-7"},
        {1.5e-7, "1.5e-7"},
        {0.1 + 0.2, "0.30000000000000004"},
        {-0.0, "0"},
        {0.0, "0"},
        {1.0, "1"},
        {100.0, "100"},
        {12.0, "12"},
        {0.45, "0.45"},
        {0.002, "0.002"},
        {123.456, "123.456"},
        {0.0000012, "0.0000012"},
        {1.2345678901234568e20, "123456789012345680000"},
        {1.2345678901234568e21, "1.2345678901234568e+21"},
        {9007199254740992.0, "9007199254740992"},
        {1.0 / 3.0, "0.3333333333333333"},
        {2.0 / 3.0, "0.6666666666666666"},
        {5e-324, "5e-324"},
        {2.2250738585072014e-308, "2.2250738585072014e-308"},
        {DBL_MAX, "1.7976931348623157e+308"},
        {-1e-300, "-1e-300"},
        {1e100, "1e+100"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {HUGE_VAL, "Infinity"},
        {-HUGE_VAL, "-Infinity"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(JsonValue::formatNumber(c.x), c.text);
    }
}

// A reference built the plain way: "%.*e" with snprintf from precision 0
// upwards (the tests run in the "C" locale), laid out like Number::toString.
std::string referenceFormat(double x)
{
    if (x == 0.0)
        return "0";
    char buffer[64];
    // Precision p gives p + 1 significant digits. The first text that strtod reads back as |x| is
    // the shortest, and 17 digits always suffice for a double.
    for (int p = 0; p <= 16; ++p)
    {
        std::snprintf(buffer, sizeof buffer, "%.*e", p, std::fabs(x));
        if (std::strtod(buffer, nullptr) == std::fabs(x))
            break;
    }
    // Collects the mantissa digits before 'e' and skips the point; trailing zeros are dropped so
    // that k counts significant digits only.
    std::string digits;
    const char* e = std::strchr(buffer, 'e');
    for (const char* p = buffer; p < e; ++p)
    {
        if (*p != '.')
            digits.push_back(*p);
    }
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    const int exponent = std::atoi(e + 1);
    const int k = static_cast<int>(digits.size());
    // The value is 0.d1...dk times 10^n. For 123.456 the text is "1.23456e+02", which gives digits
    // "123456", k = 6, exponent 2 and n = 3, so the second branch writes "123.456".
    const int n = exponent + 1;
    std::string out = x < 0 ? "-" : "";
    // 1e20 gives digits "1" and n = 21, so 20 zeros follow. 1e21 has n = 22 and falls through to
    // the exponent form.
    if (k <= n && n <= 21)
        return out + digits + std::string(static_cast<size_t>(n - k), '0');
    if (0 < n && n <= 21)
        return out + digits.substr(0, static_cast<size_t>(n)) + "." + digits.substr(static_cast<size_t>(n));
    // Up to five zeros may follow the point: 0.000001 has n = -5 and is written plain, while 1e-7
    // has n = -6 and falls through.
    if (-6 < n && n <= 0)
        return out + "0." + std::string(static_cast<size_t>(-n), '0') + digits;
    out += digits.substr(0, 1);
    if (k > 1)
        out += "." + digits.substr(1);
    // The exponent sign is always written, so 1e21 gives "1e+21" and 1.5e-7 gives "1.5e-7".
    return out + "e" + (exponent >= 0 ? "+" : "-") + std::to_string(std::abs(exponent));
}

TEST(JsonFormatNumber, RandomDoublesReadBackExactly)
{
    std::mt19937_64 random(20261212);
    int checked = 0;
    for (int i = 0; i < 40000; ++i)
    {
        const double x = fromBits(random());
        if (!std::isfinite(x))
            continue;
        const std::string text = JsonValue::formatNumber(x);
        const double back = readBack(text);
        // Both zeros write as "0", which reads back as +0, so negative zero loses its sign.
        if (x == 0.0)
        {
            ASSERT_EQ(toBits(back), 0u) << text;
        }
        else
        {
            ASSERT_EQ(toBits(back), toBits(x)) << text;
        }
        // Only the first 8000 values go through the reference, which costs up to 17
        // snprintf/strtod rounds each.
        if (i < 8000)
        {
            ASSERT_EQ(text, referenceFormat(x));
        }
        ++checked;
    }
    // A random pattern is non-finite only when all 11 exponent bits are set, about 1 in 2048. That
    // skips roughly 20 of the 40000.
    EXPECT_GT(checked, 39000);
}

TEST(JsonFormatNumber, ShortDecimalsAndPowersOfTwoMatchTheReference)
{
    std::mt19937_64 random(7);
    std::uniform_int_distribution<int> digitsDist(0, 99999);
    std::uniform_int_distribution<int> scaleDist(-12, 25);
    for (int i = 0; i < 20000; ++i)
    {
        // Integers up to 99999 are scaled by 10^-12 to 10^25, with alternating sign. They have few
        // significant digits, but most of the products are inexact.
        const double x = digitsDist(random) * std::pow(10.0, scaleDist(random)) * (i % 2 ? -1 : 1);
        const std::string text = JsonValue::formatNumber(x);
        ASSERT_EQ(text, referenceFormat(x));
        ASSERT_EQ(readBack(text), x == 0.0 ? 0.0 : x);
    }
    // Powers of two sit at a binade edge, where the gap below is half the gap
    // above: the shortest digits and the rounded "%.*e" text can differ there.
    for (int e = -1074; e <= 1023; ++e)
    {
        // Runs from 2^-1074, the smallest subnormal, to 2^1023, giving one value in every binade.
        const double x = std::ldexp(1.0, e);
        const std::string text = JsonValue::formatNumber(x);
        ASSERT_EQ(text, referenceFormat(x)) << e;
        ASSERT_EQ(readBack(text), x);
    }
}

using JsonDecimalCommaLocale = testing_support::DecimalCommaLocaleTest;

TEST_F(JsonDecimalCommaLocale, NumbersReadAndWriteWithAPoint)
{
    JsonValue v;
    std::string error;
    // Hex floats, a leading plus, a bare point and an overflow to infinity are all strtod forms.
    // Each must still take '.' as the point under this locale.
    ASSERT_TRUE(JsonValue::parse("[0.45,1.5e-7,-2.5,0x1.8p1,+.5,0.30000000000000004,1e999]", v, &error))
        << error;
    ASSERT_EQ(v.items.size(), 7u);
    EXPECT_EQ(v.items[0].number, 0.45);
    EXPECT_EQ(v.items[1].number, 1.5e-7);
    EXPECT_EQ(v.items[2].number, -2.5);
    EXPECT_EQ(v.items[3].number, 3.0);
    EXPECT_EQ(v.items[4].number, 0.5);
    EXPECT_EQ(v.items[5].number, 0.1 + 0.2);
    EXPECT_EQ(v.items[6].number, HUGE_VAL);

    // A comma is still a separator, never a decimal point.
    ASSERT_TRUE(JsonValue::parse("[0,45]", v, nullptr));
    ASSERT_EQ(v.items.size(), 2u);

    EXPECT_EQ(JsonValue::formatNumber(0.45), "0.45");
    EXPECT_EQ(JsonValue::formatNumber(-2.5), "-2.5");
    EXPECT_EQ(JsonValue::formatNumber(1.5e-7), "1.5e-7");
    EXPECT_EQ(JsonValue::formatNumber(0.1 + 0.2), "0.30000000000000004");
    EXPECT_EQ(JsonValue::formatNumber(1e21), "1e+21");

    std::mt19937_64 random(99);
    for (int i = 0; i < 2000; ++i)
    {
        const double x = fromBits(random());
        // Zero is left out because its sign does not survive a round trip.
        if (!std::isfinite(x) || x == 0.0)
            continue;
        ASSERT_EQ(toBits(readBack(JsonValue::formatNumber(x))), toBits(x));
    }
}

} // namespace
} // namespace orvel::fm
