// The patch text: the JSON form of a Patch, whose keys are the registry paths
// split at the dots (a segment of digits indexes an array).

#include "fm/patch/c_locale_number.h"
#include "fm/patch/json_value.h"
#include "fm/patch/param_registry.h"
#include "fm/patch/patch.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace orvel::fm
{

namespace
{

// The cap, in UTF-16 units, on the name and each macro name read from a patch.
constexpr size_t kMaxTextUnits = 64;

// Walks the dot-separated segments of a path without allocating.
class PathSegments
{
public:
    // Keeps a reference, so the path string must outlive the walker.
    explicit PathSegments(const std::string& path) : path_(path) {}

    // The next segment in [begin, begin + length); false after the last one.
    bool next(const char*& begin, size_t& length)
    {
        if (done_)
            return false;
        // An empty path gives one empty segment and "a." gives "a" then an empty segment; every
        // path yields at least one.
        const size_t dot = path_.find('.', position_);
        const size_t stop = dot == std::string::npos ? path_.size() : dot;
        begin = path_.data() + position_;
        length = stop - position_;
        if (dot == std::string::npos)
            done_ = true;
        else
            position_ = dot + 1;
        return true;
    }

    bool atLast() const { return done_; }

    // The segment after the current one (empty after the last).
    void peek(const char*& begin, size_t& length) const
    {
        if (done_)
        {
            begin = path_.data() + path_.size();
            length = 0;
            return;
        }
        const size_t dot = path_.find('.', position_);
        const size_t stop = dot == std::string::npos ? path_.size() : dot;
        begin = path_.data() + position_;
        length = stop - position_;
    }

private:
    const std::string& path_;
    size_t position_ = 0;
    bool done_ = false;
};

bool allDigits(const char* s, size_t length)
{
    if (length == 0)
        return false;
    for (size_t i = 0; i < length; ++i)
    {
        if (s[i] < '0' || s[i] > '9')
            return false;
    }
    return true;
}

bool sameKey(const std::string& key, const char* s, size_t length)
{
    return key.size() == length && (length == 0 || std::memcmp(key.data(), s, length) == 0);
}

// Linear search in member order returning the first match, the same rule as JsonValue::find.
JsonValue* memberOf(JsonValue& object, const char* s, size_t length)
{
    for (auto& member : object.members)
    {
        if (sameKey(member.first, s, length))
            return &member.second;
    }
    return nullptr;
}

// The longest run of whole leading UTF-8 characters whose UTF-16 length is at
// most 64 units. A byte that cannot start a character of one to three bytes
// counts as the start of a four-byte one (two units).
std::string cutToUtf16Units(const std::string& text)
{
    size_t units = 0;
    size_t i = 0;
    const size_t size = text.size();
    while (i < size)
    {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t length = 4;
        if (lead < 0x80)
            length = 1;
        else if ((lead & 0xE0) == 0xC0)
            length = 2;
        else if ((lead & 0xF0) == 0xE0)
            length = 3;
        // Example: 63 ASCII bytes then a four-byte character reach 65 units, so the loop stops
        // before that character and keeps 63 bytes.
        units += length == 4 ? 2 : 1;
        if (units > kMaxTextUnits)
            break;
        i += length;
    }
    // A lead byte whose declared length runs past the end pushes i beyond size, so the cut is
    // capped at the whole text.
    return text.substr(0, i < size ? i : size);
}

std::string textOf(const JsonValue* node, const std::string& fallback)
{
    if (node == nullptr)
        return fallback;
    // A number is rendered through formatNumber (12.0 gives "12") and a Bool as true or false;
    // null, arrays and objects keep the fallback.
    switch (node->type)
    {
    case JsonValue::String:
        return node->text;
    case JsonValue::Number:
        return JsonValue::formatNumber(node->number);
    case JsonValue::Bool:
        return node->boolValue ? "true" : "false";
    default:
        return fallback;
    }
}

double switchOf(const JsonValue& node)
{
    switch (node.type)
    {
    case JsonValue::Bool:
        return node.boolValue ? 1.0 : 0.0;
    case JsonValue::Number:
        // Only exact 1, true, "1" and "true" turn a switch on; 2, "1.0" and null give 0, so an
        // explicit null turns a default-on switch off.
        return node.number == 1.0 ? 1.0 : 0.0;
    case JsonValue::String:
        return node.text == "1" || node.text == "true" ? 1.0 : 0.0;
    default:
        return 0.0;
    }
}

bool isTrimmed(char c)
{
    // The four JSON whitespace characters, trimmed from strings read as numbers.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

JsonValue& JsonValue::makePath(JsonValue& root, const ParamInfo& entry)
{
    JsonValue* n = &root;
    PathSegments segments(entry.path);
    const char* s = nullptr;
    size_t length = 0;
    while (segments.next(s, length))
    {
        JsonValue* child = nullptr;
        if (n->type == Array)
        {
            size_t index = 0;
            // The index comes from the segment's leading digits; null items pad the array up to
            // it, so segment 2 on an empty array adds three items.
            for (size_t i = 0; i < length && s[i] >= '0' && s[i] <= '9'; ++i)
                index = index * 10 + static_cast<size_t>(s[i] - '0');
            while (n->items.size() <= index)
                n->items.emplace_back();
            child = &n->items[index];
        }
        else
        {
            if (n->type != Object)
            {
                *n = JsonValue();
                n->type = Object;
            }
            child = memberOf(*n, s, length);
            if (child == nullptr)
            {
                n->members.emplace_back(std::string(s, length), JsonValue());
                child = &n->members.back().second;
            }
        }
        // The leaf is returned as found, possibly null; the caller overwrites it.
        if (segments.atLast())
            return *child;
        if (child->type == Null)
        {
            const char* t = nullptr;
            size_t nextLength = 0;
            segments.peek(t, nextLength);
            // A new container's kind comes from the next segment: for ops.0.bank, ops becomes an
            // Array because 0 is all digits, and item 0 becomes an Object because bank is not.
            child->type = allDigits(t, nextLength) ? Array : Object;
        }
        n = child;
    }
    return *n; // an empty path names the root itself
}

const JsonValue* JsonValue::findPath(const JsonValue* root, const ParamInfo& entry)
{
    const JsonValue* n = root;
    PathSegments segments(entry.path);
    const char* s = nullptr;
    size_t length = 0;
    while (segments.next(s, length))
    {
        // Once a step is missing, the rest of the walk returns null.
        if (n == nullptr)
            return nullptr;
        if (n->type == Object)
        {
            // memberOf only reads, so casting away const leaves the tree unchanged.
            n = memberOf(const_cast<JsonValue&>(*n), s, length);
        }
        else if (n->type == Array)
        {
            const std::string segment(s, length);
            char* stop = nullptr;
            const long index = std::strtol(segment.c_str(), &stop, 10);
            // strtol must consume the whole segment and give an index inside items; otherwise the
            // step counts as missing.
            if (stop != segment.c_str() + segment.size() || index < 0
                || static_cast<unsigned long>(index) >= n->items.size())
                n = nullptr;
            else
                n = &n->items[static_cast<size_t>(index)];
        }
        else
        {
            n = nullptr;
        }
    }
    return n;
}

double JsonValue::asNumber(const JsonValue& node)
{
    switch (node.type)
    {
    case Null:
        return 0.0;
    case Bool:
        return node.boolValue ? 1.0 : 0.0;
    case Number:
        return node.number;
    case String:
    {
        size_t first = 0;
        size_t last = node.text.size();
        while (first < last && isTrimmed(node.text[first]))
            ++first;
        while (last > first && isTrimmed(node.text[last - 1]))
            --last;
        // Blank text counts as 0, not NaN: "  " gives 0, " 0.5 " gives 0.5 and "1x" gives NaN.
        if (first == last)
            return 0.0;
        // A copy ends at its own terminator; an embedded NUL stops strtod
        // early, so such a text is not read in full.
        const std::string trimmed = node.text.substr(first, last - first);
        char* stop = nullptr;
        const double value = strtodC(trimmed.c_str(), &stop);
        if (stop != trimmed.c_str() + trimmed.size())
            return std::numeric_limits<double>::quiet_NaN();
        return value;
    }
    default:
        return std::numeric_limits<double>::quiet_NaN();
    }
}

std::string Patch::toJson(const Patch& patch)
{
    // A patch whose value list has the wrong length would be read out of
    // bounds; write a sanitised copy of it instead.
    if (!patch.isComplete())
    {
        Patch copy = patch;
        copy.sanitise();
        // The recursion ends after one step, because the sanitised copy is complete.
        return toJson(copy);
    }

    const auto& registry = ParamRegistry::get();
    JsonValue root;
    root.type = JsonValue::Object;
    size_t macro = 0;
    // Objects keep first-added order, so keys come out in registry order, with name first.
    for (const ParamInfo& entry : registry.entries)
    {
        JsonValue& n = JsonValue::makePath(root, entry);
        // Clears whatever makePath left at the leaf before its kind is set.
        n = JsonValue();
        switch (entry.kind)
        {
        case ParamKind::Text:
            n.type = JsonValue::String;
            if (entry.path == "name")
                n.text = patch.name;
            else if (macro < patch.macroNames.size())
                n.text = patch.macroNames[macro++];
            break;
        case ParamKind::Switch:
            n.type = JsonValue::Bool;
            // Any nonzero switch value is written as true.
            n.boolValue = patch.values[static_cast<size_t>(entry.slot)] != 0.0;
            break;
        case ParamKind::Integer:
        case ParamKind::Real:
            n.type = JsonValue::Number;
            n.number = patch.values[static_cast<size_t>(entry.slot)];
            break;
        }
    }
    return JsonValue::toString(root, 0);
}

bool Patch::fromJson(const std::string& text, Patch& out, std::string* error)
{
    JsonValue tree;
    if (!JsonValue::parse(text, tree, error))
        return false;

    const auto& registry = ParamRegistry::get();
    // Starting from the defaults, a path absent from the text keeps its default.
    Patch p = makeDefault();
    size_t macro = 0;
    for (const ParamInfo& entry : registry.entries)
    {
        const JsonValue* node = JsonValue::findPath(&tree, entry);
        if (entry.kind == ParamKind::Text)
        {
            // A missing or non-scalar node keeps the default text; either way the result is cut to
            // 64 UTF-16 units.
            const std::string value = cutToUtf16Units(textOf(node, entry.defaultText));
            if (entry.path == "name")
                p.name = value;
            else if (macro < p.macroNames.size())
                p.macroNames[macro++] = value;
            continue;
        }
        if (node == nullptr)
            continue;
        double& value = p.values[static_cast<size_t>(entry.slot)];
        if (entry.kind == ParamKind::Switch)
            value = switchOf(*node);
        else
            value = entry.clampValue(JsonValue::asNumber(*node));
    }
    // out changes only here, after every entry has been read.
    out = std::move(p);
    return true;
}

} // namespace orvel::fm
