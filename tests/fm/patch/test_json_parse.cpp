#include "fm/patch/json_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace orvel::fm
{
namespace
{

// label names the case in the trace. text is a std::string, so it can carry any bytes.
struct ErrorCase
{
    const char* label;
    std::string text;
    const char* message;
};

// nestedArrays(3, "1") gives "[[[1]]]".
std::string nestedArrays(int count, const std::string& innermost)
{
    return std::string(static_cast<size_t>(count), '[') + innermost
           + std::string(static_cast<size_t>(count), ']');
}

// End of text where a value is due gives "unexpected end", and any other bad first byte gives "bad
// value", so "[1," and "[1,]" differ; a byte-order mark is not skipped. At a key position the
// message is "expected string" even at the end, as "{" shows. A literal followed by a letter
// counts as "trailing characters" at the root but as "expected , or ]" inside an array.
TEST(JsonParse, EveryErrorMessage)
{
    const std::vector<ErrorCase> cases = {
        {"empty text", "", "unexpected end"},
        {"whitespace only", " \t\r\n ", "unexpected end"},
        {"lone opening bracket", "[", "unexpected end"},
        {"bracket and whitespace", "[ \n", "unexpected end"},
        {"comma then end", "[1,", "unexpected end"},
        {"byte-order mark", "\xEF\xBB\xBF[1]", "bad value"},
        {"trailing comma in array", "[1,]", "bad value"},
        {"leading comma in array", "[,1]", "bad value"},
        {"missing member value", "{\"a\":}", "bad value"},
        {"nul is not null", "nul", "bad value"},
        {"lone minus", "-", "bad value"},
        {"bare word", "hello", "bad value"},
        {"single-quoted text", "'a'", "bad value"},
        {"trailing comma in object", "{\"a\":1,}", "expected string"},
        {"lone opening brace", "{", "expected string"},
        {"unquoted key", "{a:1}", "expected string"},
        {"number key", "{1:2}", "expected string"},
        {"unterminated text", "\"abc", "unterminated string"},
        {"unterminated key", "{\"ab", "unterminated string"},
        {"backslash at end", "\"abc\\", "bad escape"},
        {"unknown escape letter", "\"\\x\"", "bad escape"},
        {"escaped single quote", "\"\\'\"", "bad escape"},
        {"three hex digits then end", "\"\\u12\"", "bad \\u"},
        {"non-hex digit", "\"\\u12G4\"", "bad \\u"},
        {"second unit not hex", "\"\\ud83d\\uZZZZ\"", "bad \\u"},
        {"second unit too short", "\"\\ud83d\\u12\"", "bad \\u"},
        {"missing colon", "{\"a\" 1}", "expected :"},
        {"end after key", "{\"a\"", "expected :"},
        {"key without value", "{\"a\":1,\"b\"}", "expected :"},
        {"member not followed by comma", "{\"a\":1 \"b\":2}", "expected , or }"},
        {"end after member", "{\"a\":1", "expected , or }"},
        {"bracket closes object", "{\"a\":1]", "expected , or }"},
        {"elements without comma", "[1 2]", "expected , or ]"},
        {"end after element", "[1", "expected , or ]"},
        {"literal then letter inside array", "[truex]", "expected , or ]"},
        {"brace closes array", "[1}", "expected , or ]"},
        {"literal then letter", "truex", "trailing characters"},
        {"two roots", "1 2", "trailing characters"},
        {"second object", "{} {}", "trailing characters"},
        {"closing bracket left over", "[1]]", "trailing characters"},
    };
    for (const ErrorCase& c : cases)
    {
        SCOPED_TRACE(c.label);
        JsonValue out;
        // Seeding the error with text lets the exact comparison prove that a failure replaces it.
        std::string error = "previous message";
        EXPECT_FALSE(JsonValue::parse(c.text, out, &error));
        EXPECT_EQ(error, c.message);
        // A null error pointer is allowed.
        EXPECT_FALSE(JsonValue::parse(c.text, out, nullptr));
    }
}

TEST(JsonParse, NestingLimit)
{
    struct Case
    {
        const char* label;
        std::string text;
        bool ok;
    };
    // The root sits at depth 0, and a value may sit at depth 200 at most. 201 arrays put the
    // innermost empty array at depth 200, and a number inside them at 201. The 100000-level text
    // must still fail with "too deep".
    const std::vector<Case> cases = {
        {"201 nested empty arrays", nestedArrays(201, ""), true},
        {"201 nested arrays around a number", nestedArrays(201, "1"), false},
        {"202 nested empty arrays", nestedArrays(202, ""), false},
        {"200 nested arrays around a number", nestedArrays(200, "1"), true},
        {"deep text far beyond the limit", nestedArrays(100000, ""), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        JsonValue out;
        std::string error;
        EXPECT_EQ(JsonValue::parse(c.text, out, &error), c.ok);
        // A success leaves the empty error string as it was.
        EXPECT_EQ(error, c.ok ? "" : "too deep");
    }

    // Objects count the same way: the innermost empty object at depth 200.
    std::string objects;
    for (int i = 0; i < 200; ++i)
        objects += "{\"a\":";
    objects += "{}" + std::string(200, '}');
    JsonValue out;
    EXPECT_TRUE(JsonValue::parse(objects, out, nullptr));
    std::string error;
    // One more wrapper moves the innermost {} to depth 201.
    EXPECT_FALSE(JsonValue::parse("{\"a\":" + objects + "}", out, &error));
    EXPECT_EQ(error, "too deep");
}

TEST(JsonParse, WhitespaceAroundValuesIsSkipped)
{
    JsonValue out;
    ASSERT_TRUE(JsonValue::parse(" \r\n\t[ 1 ,\r\n 2 ] \r\n", out, nullptr));
    ASSERT_EQ(out.type, JsonValue::Array);
    ASSERT_EQ(out.items.size(), 2u);
    EXPECT_EQ(out.items[0].number, 1.0);
    EXPECT_EQ(out.items[1].number, 2.0);
}

// On success the error string is not touched. On failure the output keeps its previous tree, which
// is compared here through the compact text of toString.
TEST(JsonParse, SuccessKeepsErrorAndFailureKeepsValue)
{
    JsonValue out;
    std::string error = "untouched";
    ASSERT_TRUE(JsonValue::parse("{\"k\":[true,false,null,\"s\",-1.5]}", out, &error));
    EXPECT_EQ(error, "untouched");
    ASSERT_EQ(out.type, JsonValue::Object);

    const std::string before = JsonValue::toString(out, 0);
    EXPECT_FALSE(JsonValue::parse("{\"k\":[1,2,", out, &error));
    EXPECT_EQ(error, "unexpected end");
    EXPECT_EQ(JsonValue::toString(out, 0), before);
}

TEST(JsonParse, LiteralsAndKinds)
{
    JsonValue out;
    ASSERT_TRUE(JsonValue::parse("[true,false,null,\"x\",[],{}]", out, nullptr));
    ASSERT_EQ(out.items.size(), 6u);
    EXPECT_EQ(out.items[0].type, JsonValue::Bool);
    EXPECT_TRUE(out.items[0].boolValue);
    EXPECT_EQ(out.items[1].type, JsonValue::Bool);
    EXPECT_FALSE(out.items[1].boolValue);
    EXPECT_EQ(out.items[2].type, JsonValue::Null);
    EXPECT_EQ(out.items[3].type, JsonValue::String);
    EXPECT_EQ(out.items[3].text, "x");
    EXPECT_EQ(out.items[4].type, JsonValue::Array);
    EXPECT_EQ(out.items[5].type, JsonValue::Object);
}

// A repeated key keeps the member at its first position and takes the last value whole. A value
// that changes kind therefore drops its old items.
TEST(JsonParse, RepeatedKeyReplacesValueInItsFirstPosition)
{
    JsonValue out;
    ASSERT_TRUE(JsonValue::parse("{\"a\":1,\"a\":2,\"b\":3}", out, nullptr));
    ASSERT_EQ(out.members.size(), 2u);
    EXPECT_EQ(out.members[0].first, "a");
    EXPECT_EQ(out.members[0].second.number, 2.0);
    EXPECT_EQ(out.members[1].first, "b");
    EXPECT_EQ(out.members[1].second.number, 3.0);

    // A repeated key may also change the kind of the value.
    ASSERT_TRUE(JsonValue::parse("{\"a\":[1,2],\"b\":0,\"a\":\"t\"}", out, nullptr));
    ASSERT_EQ(out.members.size(), 2u);
    EXPECT_EQ(out.members[0].second.type, JsonValue::String);
    EXPECT_EQ(out.members[0].second.text, "t");
    EXPECT_TRUE(out.members[0].second.items.empty());
}

TEST(JsonParse, RepeatedKeysInALargeObject)
{
    // Past a few dozen members the reader finds keys by a hash index; the
    // result must be the same as with the scan: first positions kept, last
    // values win.
    std::string text = "{";
    for (int i = 0; i < 100; ++i)
        text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    // k5, k80 and k0 are overwritten at their first positions. "new" is added after k99 as member
    // 100 and then overwritten to 2, and k99 becomes a string, making 101 members in all.
    text += "\"k5\":500,\"k80\":800,\"new\":1,\"k0\":-1,\"new\":2,\"k99\":\"x\"}";
    JsonValue out;
    ASSERT_TRUE(JsonValue::parse(text, out, nullptr));
    ASSERT_EQ(out.members.size(), 101u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(out.members[static_cast<size_t>(i)].first, "k" + std::to_string(i));
    EXPECT_EQ(out.members[0].second.number, -1.0);
    EXPECT_EQ(out.members[5].second.number, 500.0);
    EXPECT_EQ(out.members[80].second.number, 800.0);
    EXPECT_EQ(out.members[99].second.text, "x");
    EXPECT_EQ(out.members[100].first, "new");
    EXPECT_EQ(out.members[100].second.number, 2.0);
    EXPECT_EQ(out.members[42].second.number, 42.0);
}

// Numbers are read with strtod's syntax.
TEST(JsonParse, NumberSyntax)
{
    struct Case
    {
        const char* text;
        double value;
    };
    // Covers a leading plus, leading zeros, a point with no digits on one side, and hexadecimal
    // with and without a binary exponent. It also covers underflow to 0 and 2^53 + 1, which has no
    // double and rounds to 2^53. Each value is also checked against strtod itself.
    const std::vector<Case> cases = {
        {"0", 0.0},
        {"+1", 1.0},
        {"007", 7.0},
        {".5", 0.5},
        {"-.5", -0.5},
        {"1.", 1.0},
        {"0.45", 0.45},
        {"-2.5", -2.5},
        {"12", 12.0},
        {"1e3", 1000.0},
        {"1E-3", 0.001},
        {"1.5e+2", 150.0},
        {"0x1p3", 8.0},
        {"0X10", 16.0},
        {"-0x1.8p1", -3.0},
        {"1e-400", 0.0},
        {"4.9e-324", 4.9e-324},
        {"9007199254740993", 9007199254740992.0},
        {"0.30000000000000004", 0.30000000000000004},
        {"123456789012345678901234567890", 123456789012345678901234567890.0},
        {"0.1234567890123456789", 0.1234567890123456789},
        {"2.2250738585072011e-308", 2.2250738585072011e-308},
        {"1.7976931348623157e308", 1.7976931348623157e308},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        JsonValue out;
        ASSERT_TRUE(JsonValue::parse(c.text, out, nullptr));
        ASSERT_EQ(out.type, JsonValue::Number);
        EXPECT_EQ(out.number, c.value);
        EXPECT_EQ(out.number, std::strtod(c.text, nullptr));
    }

    struct Special
    {
        const char* text;
        int kind; // 1 = +inf, -1 = -inf, 0 = NaN
    };
    // Infinity and NaN appear in strtod's spellings and in any letter case, along with a NaN
    // payload in parentheses and overflow to infinity.
    const std::vector<Special> specials = {
        {"1e999", 1}, {"-1e999", -1}, {"inf", 1},  {"-Infinity", -1}, {"INF", 1},
        {"NaN", 0},   {"nan", 0},     {"-nan", 0}, {"NAN(123)", 0},
    };
    for (const Special& c : specials)
    {
        SCOPED_TRACE(c.text);
        JsonValue out;
        ASSERT_TRUE(JsonValue::parse(c.text, out, nullptr));
        ASSERT_EQ(out.type, JsonValue::Number);
        if (c.kind == 0)
            EXPECT_TRUE(std::isnan(out.number));
        else
            EXPECT_EQ(out.number, c.kind * HUGE_VAL);
    }

    // Negative zero keeps its sign bit.
    JsonValue negativeZero;
    ASSERT_TRUE(JsonValue::parse("-0", negativeZero, nullptr));
    EXPECT_TRUE(std::signbit(negativeZero.number));
}

// Random decimal texts of every length read exactly as strtod reads them
// (the tests run in the "C" locale).
TEST(JsonParse, RandomDecimalsMatchStrtod)
{
    std::mt19937_64 random(4242);
    std::uniform_int_distribution<int> digit(0, 9);
    std::uniform_int_distribution<int> length(0, 24);
    for (int i = 0; i < 20000; ++i)
    {
        // Every third text is negative, and integer parts have 1 to 20 digits, with three leading
        // zeros in every fifth text. Three texts in four get a fraction of up to 24 digits, and
        // every seventh gets an exponent from -12 to 12.
        std::string text = (i % 3 == 0) ? "-" : "";
        const int intDigits = 1 + length(random) % 20;
        const bool leadingZeros = i % 5 == 0;
        for (int d = 0; d < intDigits; ++d)
            text.push_back(static_cast<char>('0' + (leadingZeros && d < 3 ? 0 : digit(random))));
        if (i % 4 != 0)
        {
            text.push_back('.');
            const int fractionDigits = length(random);
            for (int d = 0; d < fractionDigits; ++d)
                text.push_back(static_cast<char>('0' + digit(random)));
        }
        if (i % 7 == 0)
            text += "e" + std::to_string(static_cast<int>(length(random)) - 12);
        JsonValue out;
        ASSERT_TRUE(JsonValue::parse(text, out, nullptr)) << text;
        const double expected = std::strtod(text.c_str(), nullptr);
        // Comparing bytes demands the same rounding and the same sign of zero as strtod.
        ASSERT_EQ(std::memcmp(&out.number, &expected, sizeof expected), 0) << text;
    }
}

// The number ends where strtod stops, and the container checks what follows. In "[1e]" strtod
// takes "1", so the 'e' meets "expected , or ]", and "[0x]" reads the 0 and then meets the 'x'.
// "--1" gives strtod nothing to read, hence "bad value". An empty expected message means success
// with the error left empty.
TEST(JsonParse, NumbersEndWhereStrtodStops)
{
    struct Case
    {
        const char* text;
        const char* error; // "" when the text parses
    };
    const std::vector<Case> cases = {
        {"[1e]", "expected , or ]"}, // strtod stops before a bare exponent mark
        {"[1e+]", "expected , or ]"},   {"[0x]", "expected , or ]"}, // reads the 0
        {"[1.2.3]", "expected , or ]"}, {"[--1]", "bad value"},      {"[1,2e2,0x10,.5,+3]", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        JsonValue out;
        std::string error;
        EXPECT_EQ(JsonValue::parse(c.text, out, &error), *c.error == '\0');
        EXPECT_EQ(error, c.error);
    }
}

TEST(JsonParse, StringEscapesAndSurrogates)
{
    struct Case
    {
        const char* label;
        std::string text;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"two-byte code point", "\"\\u00e9\"", "\xC3\xA9"},
        {"upper-case hex", "\"\\u00E9\"", "\xC3\xA9"},
        {"one byte", "\"\\u0041\"", "A"},
        {"largest two-byte", "\"\\u07FF\"", "\xDF\xBF"},
        {"smallest three-byte", "\"\\u0800\"", "\xE0\xA0\x80"},
        {"largest three-byte", "\"\\uffff\"", "\xEF\xBF\xBF"},
        {"surrogate pair", "\"\\ud83d\\ude00\"", "\xF0\x9F\x98\x80"},
        {"largest pair", "\"\\udbff\\udfff\"", "\xF4\x8F\xBF\xBF"},
        {"lone high surrogate", "\"\\ud83d\"", "\xED\xA0\xBD"},
        {"lone low surrogate", "\"\\ude00\"", "\xED\xB8\x80"},
        {"high surrogate then text", "\"\\ud83dx\"",
         "\xED\xA0\xBDx"},
        {"high surrogate then other escape", "\"\\ud83d\\n\"", "\xED\xA0\xBD\n"},
        // The unit after an unpaired high surrogate is kept, not dropped.
        {"high surrogate then plain unit", "\"\\ud83d\\u0041\"",
         "\xED\xA0\xBD\x41"},
        {"high surrogate then two-byte unit", "\"\\ud83d\\u00e9z\"", "\xED\xA0\xBD\xC3\xA9z"},
        {"two high surrogates then low", "\"\\ud83d\\ud83d\\ude00\"", "\xED\xA0\xBD\xF0\x9F\x98\x80"},
        {"two high surrogates alone", "\"\\ud800\\udbff\"", "\xED\xA0\x80\xED\xAF\xBF"},
        {"NUL escape", "\"a\\u0000b\"", std::string("a\0b", 3)},
        {"short escapes", "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", "\"\\/\b\f\n\r\t"},
        {"raw tab and line feed", "\"a\tb\nc\"", "a\tb\nc"},
        {"raw high bytes unchecked", "\"\xFF\xC3\x28\x80\"", "\xFF\xC3\x28\x80"},
        {"raw NUL byte", std::string("\"a\0b\"", 5), std::string("a\0b", 3)},
        {"empty", "\"\"", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        JsonValue out;
        std::string error;
        ASSERT_TRUE(JsonValue::parse(c.text, out, &error)) << error;
        ASSERT_EQ(out.type, JsonValue::String);
        EXPECT_EQ(out.text, c.bytes);
    }
}

TEST(JsonParse, KeysUseTheSameEscapes)
{
    JsonValue out;
    // Keys pass through the same decoder as values, lone surrogate included.
    ASSERT_TRUE(JsonValue::parse("{\"\\u00e9\\ud83d\\u0041\":1}", out, nullptr));
    ASSERT_EQ(out.members.size(), 1u);
    EXPECT_EQ(out.members[0].first, "\xC3\xA9\xED\xA0\xBD"
                                    "A");
}

} // namespace
} // namespace orvel::fm
