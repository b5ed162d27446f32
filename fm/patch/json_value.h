#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace orvel::fm
{

struct ParamInfo;

// A JSON value: null, switch, number, text, array, or object whose members
// keep the order in which they were first added. All fields exist whatever
// the kind and are public, so that tree walkers may read and extend `items`
// and `members` directly.
class JsonValue
{
public:
    enum Type : int32_t
    {
        Null = 0,
        Bool = 1,
        Number = 2,
        String = 3,
        Array = 4,
        Object = 5
    };

    int32_t type = Null;
    bool boolValue = false;
    double number = 0.0;
    std::string text; // bytes of a String (any byte, NUL included)
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members;

    JsonValue() = default;
    JsonValue(const JsonValue&) = default;
    JsonValue& operator=(const JsonValue&) = default;
    // Moving copies type, boolValue and number and moves text, items and
    // members, which the source loses.
    JsonValue(JsonValue&&) noexcept = default;
    JsonValue& operator=(JsonValue&&) noexcept = default;
    ~JsonValue() = default;

    // Reads the whole text. On success the root is moved into `out`, `*error`
    // is left as it was and the result is true. On failure `out` is left as
    // it was, the first failure's message goes to `*error` (when given) and
    // the result is false.
    static bool parse(const std::string& text, JsonValue& out, std::string* error);

    // Serialises a value; indent 0 (or less) gives the compact form without
    // whitespace outside strings.
    static std::string toString(const JsonValue& value, int indent);

    // The shortest "%.*e" rendering of x that reads back exactly, laid out as
    // ECMAScript's Number::toString does. NaN and the infinities give "NaN",
    // "Infinity" and "-Infinity"; both zeros give "0". Independent of the
    // process locale.
    static std::string formatNumber(double x);

    // The member with that key (first match), or null when this value is not
    // an Object or has no such member.
    JsonValue* find(const std::string& key);
    const JsonValue* find(const std::string& key) const;

    // Stores a member. A value that is not an Object first becomes an empty
    // Object. An existing member keeps its position and takes the new value;
    // otherwise the member is appended. Returns the stored value.
    JsonValue& set(const std::string& key, JsonValue&& value);

    // A copy of `text` for a String, else a copy of the fallback.
    std::string getString(const std::string& fallback) const;

    // Patch text paths: the node of a registry entry's dotted path, where a
    // segment of digits indexes an array.
    // makePath creates the containers leading to the node when missing.
    static JsonValue& makePath(JsonValue& root, const ParamInfo& entry);
    // findPath never changes the tree; null when any step is missing.
    static const JsonValue* findPath(const JsonValue* root, const ParamInfo& entry);
    // The number of a node: null 0, true 1, false 0, a number itself, a
    // string read in full as a number (trimmed; empty gives 0, anything not
    // read in full gives NaN), an array or object NaN.
    static double asNumber(const JsonValue& node);

private:
    static void write(std::string& out, const JsonValue& value, int indent, int depth);
    static void appendQuoted(std::string& out, const std::string& bytes);
    static void writeNewline(std::string& out, int indent, int depth);
};

// The state of one reading. `end` must point at a NUL byte (the terminator of
// a std::string), since numbers are read with strtod.
class JsonParser
{
public:
    static constexpr int kMaxDepth = 200;

    const char* cur = nullptr;
    const char* end = nullptr;
    std::string error;

    JsonParser(const char* begin, const char* endOfText) : cur(begin), end(endOfText) {}

    bool parseValue(JsonValue& out, int depth);
    bool parseString(std::string& out);
    bool parseHex4(uint32_t& unit);
    void skipWhitespace();

private:
    bool fail(const char* message);
    bool parseNumber(JsonValue& out);
    bool parseObject(JsonValue& out, int depth);
    bool parseArray(JsonValue& out, int depth);
};

} // namespace orvel::fm
