/*
 * Runs one input text through both the JSON reader and the patch reader and returns the first
 * property that fails as a message, or an empty string when all hold. The parse writes into a
 * value preloaded with a sentinel string and an error text preloaded with "kept", so any write on
 * success or on failure shows up. A successful parse is written compact and indented and read
 * again to test round trips. The same text then goes to Patch::fromJson, starting from a sentinel
 * patch. fromJson must agree with the parser, leave the patch alone and repeat the parser's
 * message on failure, and otherwise give a complete, clamped patch whose names fit 64 UTF-16 units
 * and which writes and reads back identically.
 */
#pragma once

// Properties that must hold for any input text given to the JSON reader and
// to Patch::fromJson. Shared by the libFuzzer target and the seeded fuzz test.

#include "fm/patch/json_value.h"
#include "fm/patch/param_registry.h"
#include "fm/patch/patch.h"

#include <string>

namespace orvel::fm::fuzz_checks
{

// Exact match against the fixed set of messages the parser may give; checkText reports a failed
// parse whose message is outside this set.
inline bool isParserMessage(const std::string& message)
{
    static const char* const kMessages[] = {"too deep",        "unexpected end",      "bad value",
                                            "expected string", "unterminated string", "bad escape",
                                            "bad \\u",         "expected :",          "expected , or }",
                                            "expected , or ]", "trailing characters"};
    for (const char* m : kMessages)
    {
        if (message == m)
            return true;
    }
    return false;
}

// UTF-16 length as the text cutter counts it.
inline size_t utf16Units(const std::string& text)
{
    size_t units = 0;
    for (size_t i = 0; i < text.size();)
    {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The sequence length comes from the lead byte alone: below 0x80 is one byte, 110xxxxx
        // two, 1110xxxx three, and anything else, including a stray continuation byte, four. A
        // four-byte sequence counts as a surrogate pair, so "a", "€" and one four-byte emoji (1 +
        // 3 + 4 bytes) give 1 + 1 + 2 = 4 units.
        const size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 4;
        units += length == 4 ? 2 : 1;
        i += length;
    }
    return units;
}

// Every non-text parameter is set to its clamped maximum, and both the name and macro name 7 are
// changed, so a failed fromJson that wrote any of these fields no longer compares equal under
// samePatch.
inline Patch sentinelPatch()
{
    Patch p = Patch::makeDefault();
    p.name = "sentinel";
    p.macroNames[7] = "m7";
    for (const ParamInfo& e : ParamRegistry::get().entries)
    {
        if (e.kind != ParamKind::Text)
            p.values[static_cast<size_t>(e.slot)] = e.clampValue(e.maxValue);
    }
    return p;
}

inline bool samePatch(const Patch& a, const Patch& b)
{
    // Only the name, the macro names and the value array are compared; other members of Patch play
    // no part in the checks.
    return a.name == b.name && a.macroNames == b.macroNames && a.values == b.values;
}

// Returns "" when every property holds, else a description of the first that
// does not.
inline std::string checkText(const std::string& text)
{
    // The reader.
    JsonValue value;
    // A string value set up front lets the failure branch detect any write that a failed parse
    // made to its output.
    value.type = JsonValue::String;
    value.text = "sentinel";
    std::string error = "kept";
    const bool parsed = JsonValue::parse(text, value, &error);
    if (parsed)
    {
        if (error != "kept")
            return "a successful parse changed the error text";
        // Indent 0 is the reference form. It must parse and write the same text again, and the
        // indent-2 form must read back to this same compact text.
        const std::string compact = JsonValue::toString(value, 0);
        JsonValue again;
        if (!JsonValue::parse(compact, again, nullptr))
            return "the compact text of a parsed value does not parse";
        if (JsonValue::toString(again, 0) != compact)
            return "the compact text changes when read and written again";
        JsonValue indented;
        if (!JsonValue::parse(JsonValue::toString(value, 2), indented, nullptr))
            return "the indented text of a parsed value does not parse";
        if (JsonValue::toString(indented, 0) != compact)
            return "the indented text reads back as another value";
    }
    else
    {
        if (value.type != JsonValue::String || value.text != "sentinel" || !value.items.empty()
            || !value.members.empty())
            return "a failed parse changed the output value";
        if (!isParserMessage(error))
            return "a failed parse gave an unknown message: " + error;
    }

    // The patch reader.
    const Patch sentinel = sentinelPatch();
    Patch patch = sentinel;
    std::string patchError = "kept";
    const bool read = Patch::fromJson(text, patch, &patchError);
    // fromJson must accept exactly the texts the parser accepts, so a patch-level refusal of valid
    // JSON also fails here.
    if (read != parsed)
        return "fromJson and parse disagree about the text";
    if (!read)
    {
        if (!samePatch(patch, sentinel))
            return "a failed fromJson changed the patch";
        // On failure the patch reader must pass the parser's message through unchanged, which the
        // "kept" preload makes visible.
        if (patchError != error)
            return "fromJson reported another message than the parser";
        return "";
    }
    if (patchError != "kept")
        return "a successful fromJson changed the error text";
    if (!patch.isComplete())
        return "fromJson gave an incomplete patch";
    for (const ParamInfo& e : ParamRegistry::get().entries)
    {
        if (e.kind == ParamKind::Text)
            continue;
        const double v = patch.values[static_cast<size_t>(e.slot)];
        // clampValue must leave every stored value as it is; NaN also fails this test, because NaN
        // == NaN is false.
        if (!(e.clampValue(v) == v))
            return "fromJson stored a value outside the value rule at " + e.path;
    }
    // The limit counts UTF-16 units, not bytes: 64 four-byte characters are 256 bytes but 128
    // units, and they fail.
    if (utf16Units(patch.name) > 64)
        return "fromJson kept a name longer than 64 units";
    for (const std::string& m : patch.macroNames)
    {
        if (utf16Units(m) > 64)
            return "fromJson kept a macro name longer than 64 units";
    }

    // Written and read again, the patch is the same and writes identically.
    const std::string written = Patch::toJson(patch);
    // The second read starts from a default patch, not from the sentinel, so a field survives only
    // if toJson wrote it.
    Patch back;
    if (!Patch::fromJson(written, back, nullptr))
        return "the text of a read patch does not read";
    if (!samePatch(back, patch))
        return "a read patch changes when written and read again";
    // The second write must match the first byte for byte, so the writer is stable after one read.
    if (Patch::toJson(back) != written)
        return "a read patch writes differently the second time";
    return "";
}

} // namespace orvel::fm::fuzz_checks
