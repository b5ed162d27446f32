/*
 * Checks the writing side of JsonValue and its member access. toString with an indent of 0 or less
 * gives compact text, while a positive indent puts each element on its own line. Non-finite
 * numbers and string bytes are written in forms the reader takes back. set, find, getString and
 * the move constructor are held to the rules in the tests below.
 */
#include "fm/patch/json_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace orvel::fm
{
namespace
{

// These builders set the type and its one field, leaving the rest at their defaults.
JsonValue number(double x)
{
    JsonValue v;
    v.type = JsonValue::Number;
    v.number = x;
    return v;
}

JsonValue text(const std::string& s)
{
    JsonValue v;
    v.type = JsonValue::String;
    v.text = s;
    return v;
}

JsonValue boolean(bool b)
{
    JsonValue v;
    v.type = JsonValue::Bool;
    v.boolValue = b;
    return v;
}

JsonValue array(std::vector<JsonValue> items)
{
    JsonValue v;
    v.type = JsonValue::Array;
    v.items = std::move(items);
    return v;
}

TEST(JsonWrite, CompactForm)
{
    JsonValue root;
    root.set("a", array({number(1), boolean(true), JsonValue()}));
    root.set("b", text("x\ny"));
    EXPECT_EQ(JsonValue::toString(root, 0), "{\"a\":[1,true,null],\"b\":\"x\\ny\"}");
    // A negative indent writes compact text, just as 0 does.
    EXPECT_EQ(JsonValue::toString(root, -3), "{\"a\":[1,true,null],\"b\":\"x\\ny\"}");
}

TEST(JsonWrite, IndentedForm)
{
    JsonValue root;
    root.set("a", array({number(1)}));
    // Indent 2 puts the member at two spaces and the array element at four, with ": " after keys
    // in place of ":".
    EXPECT_EQ(JsonValue::toString(root, 2), "{\n  \"a\": [\n    1\n  ]\n}");

    JsonValue nested;
    nested.set("x", JsonValue());
    nested.set("e", array({}));
    JsonValue emptyObject;
    emptyObject.type = JsonValue::Object;
    nested.set("o", std::move(emptyObject));
    // Empty containers stay "[]" and "{}" even with an indent.
    EXPECT_EQ(JsonValue::toString(nested, 4), "{\n    \"x\": null,\n    \"e\": [],\n    \"o\": {}\n}");
    EXPECT_EQ(JsonValue::toString(nested, 0), "{\"x\":null,\"e\":[],\"o\":{}}");
}

TEST(JsonWrite, EmptyContainersAndScalars)
{
    JsonValue emptyObject;
    emptyObject.type = JsonValue::Object;
    struct Case
    {
        JsonValue value;
        const char* compact;
    };
    // Each case writes the same text at indent 0 and 2. NaN and both infinities become null,
    // unlike the words formatNumber gives them.
    const std::vector<Case> cases = {
        {JsonValue(), "null"},      {boolean(false), "false"},
        {array({}), "[]"},          {emptyObject, "{}"},
        {number(-2.5), "-2.5"},     {number(std::numeric_limits<double>::quiet_NaN()), "null"},
        {number(HUGE_VAL), "null"}, {number(-HUGE_VAL), "null"},
        {text(""), "\"\""},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(JsonValue::toString(c.value, 0), c.compact);
        EXPECT_EQ(JsonValue::toString(c.value, 2), c.compact);
    }
}

TEST(JsonWrite, NonFiniteNumbersReadBackAsNull)
{
    JsonValue parsed;
    ASSERT_TRUE(JsonValue::parse("[1e999,-1e999,NaN,2]", parsed, nullptr));
    // Non-finite numbers therefore do not survive a parse and write, since each is written as
    // null.
    EXPECT_EQ(JsonValue::toString(parsed, 0), "[null,null,null,2]");
}

TEST(JsonWrite, QuotedTextEscapes)
{
    struct Case
    {
        const char* label;
        std::string bytes;
        std::string quoted;
    };
    const std::vector<Case> cases = {
        {"short escapes", "\b\t\n\f\r\"\\", "\"\\b\\t\\n\\f\\r\\\"\\\\\""},
        {"other control bytes", std::string("\x01\x1f\0", 3), "\"\\u0001\\u001f\\u0000\""},
        {"vertical tab", "\x0b", "\"\\u000b\""},
        {"slash, DEL and high bytes unchanged", "/\x7f\x80\xff\xC3\xA9", "\"/\x7f\x80\xff\xC3\xA9\""},
        {"plain", "Init", "\"Init\""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(JsonValue::toString(text(c.bytes), 0), c.quoted);
        // And the reader gives the bytes back.
        JsonValue back;
        ASSERT_TRUE(JsonValue::parse(c.quoted, back, nullptr));
        EXPECT_EQ(back.text, c.bytes);
    }

    JsonValue keyed;
    keyed.set(std::string("k\"\n\0", 4), number(1));
    // Keys get the same escapes, an embedded NUL included.
    EXPECT_EQ(JsonValue::toString(keyed, 0), "{\"k\\\"\\n\\u0000\":1}");
}

TEST(JsonWrite, ParseWriteRoundTripIsStable)
{
    const std::vector<std::string> texts = {
        "{\"name\":\"A \\\"b\\\"\",\"v\":[0.45,-2.5,1e+21,1e-7,0,true,false,null],\"o\":{\"x\":{}}}",
        "[[],[[]],{\"\":\"\"},\"\\u0000\\u001f\",\"\xF0\x9F\x98\x80\"]",
    };
    for (const std::string& t : texts)
    {
        JsonValue first;
        ASSERT_TRUE(JsonValue::parse(t, first, nullptr));
        const std::string compact = JsonValue::toString(first, 0);
        // For these texts the compact writer reproduces the input byte for byte, and the indented
        // text parses back to the same tree.
        EXPECT_EQ(compact, t);
        const std::string indented = JsonValue::toString(first, 2);
        JsonValue second;
        ASSERT_TRUE(JsonValue::parse(indented, second, nullptr));
        EXPECT_EQ(JsonValue::toString(second, 0), compact);
    }
}

TEST(JsonValueAccess, GetStringFindAndSet)
{
    // getString gives the fallback for any non-string, but an empty string is returned as it is.
    EXPECT_EQ(number(3).getString("fallback"), "fallback");
    EXPECT_EQ(JsonValue().getString("fallback"), "fallback");
    EXPECT_EQ(text("").getString("fallback"), "");
    EXPECT_EQ(text("abc").getString("fallback"), "abc");

    JsonValue arr = array({number(1)});
    EXPECT_EQ(arr.find("0"), nullptr);

    JsonValue n = number(5);
    // set on a non-object turns it into an object, resets number to 0 and returns a reference to
    // the stored member. find then gives that member back, matching case exactly.
    JsonValue& stored = n.set("k", text("v"));
    EXPECT_EQ(stored.text, "v");
    EXPECT_EQ(n.type, JsonValue::Object);
    EXPECT_EQ(n.number, 0.0);
    ASSERT_EQ(n.members.size(), 1u);
    EXPECT_EQ(n.find("k"), &n.members[0].second);
    EXPECT_EQ(n.find("K"), nullptr);

    n.set("second", number(2));
    n.set("k", number(9)); // existing member keeps its position
    ASSERT_EQ(n.members.size(), 2u);
    EXPECT_EQ(n.members[0].first, "k");
    EXPECT_EQ(n.members[0].second.type, JsonValue::Number);
    EXPECT_EQ(n.members[0].second.number, 9.0);
    // The whole value is replaced, so the old member's text is gone.
    EXPECT_TRUE(n.members[0].second.text.empty());

    // A value taken from inside the container being converted survives.
    JsonValue holder = array({text("kept")});
    // The argument lives in the items that set clears on conversion, and it must come out intact.
    holder.set("x", std::move(holder.items[0]));
    ASSERT_EQ(holder.members.size(), 1u);
    EXPECT_EQ(holder.members[0].second.text, "kept");
    EXPECT_TRUE(holder.items.empty());
}

TEST(JsonValueAccess, MoveTakesContentsAndKeepsScalars)
{
    JsonValue source = array({number(1), number(2)});
    source.text = "t";
    source.number = 4;
    JsonValue target(std::move(source));
    EXPECT_EQ(target.type, JsonValue::Array);
    EXPECT_EQ(target.items.size(), 2u);
    EXPECT_EQ(target.text, "t");
    EXPECT_EQ(target.number, 4.0);
    // The source keeps its type, but its items list is left empty.
    EXPECT_EQ(source.type, JsonValue::Array); // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(source.items.empty());
}

} // namespace
} // namespace orvel::fm
