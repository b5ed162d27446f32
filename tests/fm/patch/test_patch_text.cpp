/*
 * Tests the patch text format. Patch::toJson writes compact JSON whose member layout follows the
 * registry paths, and Patch::fromJson reads any JSON text, taking each entry's default where a
 * member is missing or unusable. Numbers go through rounding and clamping, switches are on only
 * for a few exact forms, and text is cut to 64 UTF-16 units without splitting a pair. Failed
 * parses must leave the output patch as it was, which comparisons against sentinelPatch check. The
 * helpers compare patches slot by slot through the registry, and they list object keys in stored
 * order so the writer's member order can be checked.
 */
#include "fm/patch/json_value.h"
#include "fm/patch/param_registry.h"
#include "fm/patch/patch.h"

#include "test_json_decimal_comma.h"
#include "fuzz/patch_json_checks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace orvel::fm
{
namespace
{

using fuzz_checks::sentinelPatch;

// Callers pass only registry paths; EXPECT_NE reports any other path.
const ParamInfo& entryOf(const std::string& path)
{
    const ParamInfo* e = ParamRegistry::get().find(path);
    EXPECT_NE(e, nullptr) << path;
    return *e;
}

double valueAt(const Patch& p, const std::string& path)
{
    // at() throws when a patch holds fewer values than the slot.
    return p.values.at(static_cast<size_t>(entryOf(path).slot));
}

// Same texts and the same value in every slot.
void expectSamePatch(const Patch& a, const Patch& b)
{
    // Compares through the registry's non-text entries, so values in no such slot are not
    // compared. The size ASSERT returns early when the lists differ in length.
    EXPECT_EQ(a.name, b.name);
    for (size_t i = 0; i < a.macroNames.size(); ++i)
        EXPECT_EQ(a.macroNames[i], b.macroNames[i]) << "macro name " << i;
    ASSERT_EQ(a.values.size(), b.values.size());
    for (const ParamInfo& e : ParamRegistry::get().entries)
    {
        if (e.kind != ParamKind::Text)
        {
            EXPECT_EQ(a.values[static_cast<size_t>(e.slot)], b.values[static_cast<size_t>(e.slot)]) << e.path;
        }
    }
}


// Keys come back in the members' stored order, which lets the shape test check the order the
// writer used.
std::vector<std::string> keysOf(const JsonValue& object)
{
    std::vector<std::string> keys;
    for (const auto& member : object.members)
        keys.push_back(member.first);
    return keys;
}

// Member order of every envelope object. pitchEnv has the same list after a leading amount key.
const std::vector<std::string> kEnvelopeFields = {
    "delay", "attack", "hold",        "decay",      "sustain",      "release", "l0",
    "l1",    "l3",     "attackCurve", "decayCurve", "releaseCurve", "loop",    "retrigger"};

TEST(PatchText, DefaultPatchShape)
{
    const std::string text = Patch::toJson(Patch::makeDefault());
    // rfind(..., 0) == 0 is a prefix check, so the text must start with exactly this compact form.
    EXPECT_EQ(text.rfind("{\"name\":\"Init\",\"voice\":{\"mode\":0,\"maxVoices\":12,\"glide\":0,", 0), 0u)
        << text.substr(0, 80);
    EXPECT_NE(text.find("\"phaseRand\":true"), std::string::npos);
    EXPECT_NE(text.find("\"morphOn\":false"), std::string::npos);
    EXPECT_NE(text.find("\"a\":{\"m\":[0,0,0,0,0.45,0,0,0,0,0.45,0,0,0,0,0.45,0],\"mix\":[1,0,0,0]}"),
              std::string::npos);
    EXPECT_NE(text.find("\"macroNames\":[\"Macro 1\",\"Macro 2\",\"Macro 3\",\"Macro 4\",\"Macro 5\","
                        "\"Macro 6\",\"Macro 7\",\"Macro 8\"]"),
              std::string::npos);
    EXPECT_NE(text.find("\"macros\":[0,0,0,0,0,0,0,0]"), std::string::npos);
    // The first whitespace byte must be the space in "Macro 1", so the writer puts no space or
    // newline between tokens.
    EXPECT_EQ(text.find_first_of(" \n\t\r"), text.find(" 1")) << "whitespace only inside macro names";

    JsonValue root;
    ASSERT_TRUE(JsonValue::parse(text, root, nullptr));
    EXPECT_EQ(keysOf(root), (std::vector<std::string>{"name", "voice", "routing", "ops", "pitchEnv", "lfo1",
                                                      "lfo2", "modEnv1", "modEnv2", "filter", "character",
                                                      "matrix", "macros", "macroNames", "macroMap"}));
    const JsonValue& voice = *root.find("voice");
    EXPECT_EQ(keysOf(voice),
              (std::vector<std::string>{"mode", "maxVoices", "glide", "slideTime", "transpose", "tune",
                                        "bendRange", "accent", "unison", "chord", "humanize"}));
    EXPECT_EQ(keysOf(*voice.find("unison")),
              (std::vector<std::string>{"voices", "detune", "spread", "phaseRand"}));
    EXPECT_EQ(keysOf(*voice.find("chord")), (std::vector<std::string>{"type", "inversion", "strum"}));
    EXPECT_EQ(keysOf(*root.find("routing")),
              (std::vector<std::string>{"index", "morph", "morphOn", "a", "b"}));

    const JsonValue& ops = *root.find("ops");
    // The writer emits ops as an array of four, although the reader also accepts an object with
    // digit keys.
    ASSERT_EQ(ops.type, JsonValue::Array);
    ASSERT_EQ(ops.items.size(), 4u);
    for (const JsonValue& op : ops.items)
    {
        EXPECT_EQ(keysOf(op),
                  (std::vector<std::string>{"bank", "wave", "warp", "pmAfterWarp", "mode", "ratio",
                                            "ratioSnap", "fine", "keytrack", "fixed", "fixedHz", "phaseReset",
                                            "phase", "sync", "level", "velSens", "keyScale", "pan", "env"}));
        EXPECT_EQ(keysOf(*op.find("env")), kEnvelopeFields);
        EXPECT_EQ(keysOf(*op.find("warp")), (std::vector<std::string>{"type", "amount"}));
        EXPECT_EQ(keysOf(*op.find("sync")), (std::vector<std::string>{"source", "mode"}));
    }
    std::vector<std::string> pitchKeys = {"amount"};
    pitchKeys.insert(pitchKeys.end(), kEnvelopeFields.begin(), kEnvelopeFields.end());
    EXPECT_EQ(keysOf(*root.find("pitchEnv")), pitchKeys);
    EXPECT_EQ(keysOf(*root.find("modEnv2")), kEnvelopeFields);
    EXPECT_EQ(keysOf(*root.find("lfo2")),
              (std::vector<std::string>{"wave", "rate", "sync", "division", "delay", "fade", "keySync",
                                        "phase", "unipolar"}));
    EXPECT_EQ(keysOf(*root.find("character")),
              (std::vector<std::string>{"era", "tilt", "volume", "pan", "hq", "chorus", "drift"}));
    ASSERT_EQ(root.find("matrix")->items.size(), 16u);
    EXPECT_EQ(keysOf(root.find("matrix")->items[15]),
              (std::vector<std::string>{"source", "via", "dest", "op", "depth"}));
    // macroMap has 32 entries; only the last one's keys are checked.
    ASSERT_EQ(root.find("macroMap")->items.size(), 32u);
    EXPECT_EQ(keysOf(root.find("macroMap")->items[31]),
              (std::vector<std::string>{"macro", "dest", "op", "depth"}));

    // Every registry path is present, with the kind its entry asks for.
    for (const ParamInfo& e : ParamRegistry::get().entries)
    {
        // findPath follows e's dotted path, so every registry path must exist in the written tree.
        const JsonValue* node = JsonValue::findPath(&root, e);
        ASSERT_NE(node, nullptr) << e.path;
        // Text entries must be strings, switches booleans and all other kinds numbers.
        const int32_t expected = e.kind == ParamKind::Text     ? JsonValue::String
                                 : e.kind == ParamKind::Switch ? JsonValue::Bool
                                                               : JsonValue::Number;
        EXPECT_EQ(node->type, expected) << e.path;
    }
}

TEST(PatchText, DefaultPatchReadsBackAsTheDefault)
{
    // The sentinel makes any slot the reader fails to set show up as a mismatch. The error string
    // must stay unchanged after a successful read.
    Patch read = sentinelPatch();
    std::string error = "untouched";
    ASSERT_TRUE(Patch::fromJson(Patch::toJson(Patch::makeDefault()), read, &error));
    EXPECT_EQ(error, "untouched");
    expectSamePatch(read, Patch::makeDefault());
}

TEST(PatchText, DocumentsWithoutPatchKeysGiveTheDefault)
{
    // These are non-object roots, a patch wrapped in an array, unknown keys and a key differing in
    // case. All of them parse, but none matches a path, so every slot takes its default.
    for (const char* text : {"{}", "42", "\"text\"", "[]", "null", "true", "[{\"voice\":{\"maxVoices\":3}}]",
                             "{\"unknown\":{\"voice\":1},\"Voice\":{\"maxVoices\":3}}"})
    {
        SCOPED_TRACE(text);
        Patch read = sentinelPatch();
        ASSERT_TRUE(Patch::fromJson(text, read, nullptr));
        expectSamePatch(read, Patch::makeDefault());
    }
}

TEST(PatchText, SyntaxErrorsLeaveThePatchAlone)
{
    struct Case
    {
        std::string text;
        const char* message;
    };
    // Messages are compared exactly. 300 nested arrays exceed the depth limit. With a null error
    // pointer the read still fails and still leaves the sentinel alone.
    const std::vector<Case> cases = {
        {"", "unexpected end"},
        {"{", "expected string"},
        {"{\"voice\":{\"maxVoices\":3}", "expected , or }"},
        {"{\"voice\":{\"maxVoices\":3}}}", "trailing characters"},
        {"{\"name\":\"abc}", "unterminated string"},
        {std::string(300, '[') + std::string(300, ']'), "too deep"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        Patch read = sentinelPatch();
        std::string error;
        EXPECT_FALSE(Patch::fromJson(c.text, read, &error));
        EXPECT_EQ(error, c.message);
        expectSamePatch(read, sentinelPatch());
        EXPECT_FALSE(Patch::fromJson(c.text, read, nullptr));
        expectSamePatch(read, sentinelPatch());
    }
}

TEST(PatchText, NumberConversions)
{
    struct Case
    {
        const char* json; // the value of voice.maxVoices
        double expected;
    };
    // voice.maxVoices is clamped to 1..40 with default 12. Numbers round to nearest (12.5 to 13),
    // then clamp (100 to 40, -5 to 1). A string counts only if its whole trimmed text is a number,
    // hex and exponents included. null, booleans and blank strings read as 0 or 1 and clamp to 1.
    // Containers, non-finite values and partial numbers give the default 12.
    const std::vector<Case> cases = {
        {"100", 40},     {"12.5", 13},     {"12.49", 12},
        {"\"7\"", 7},    {"\" 7 \"", 7},   {"\"\\t\\r\\n 8 \\n\"", 8},
        {"\"7x\"", 12},  {"\"x7\"", 12},   {"\"\"", 1},
        {"\"   \"", 1},  {"null", 1},      {"true", 1},
        {"false", 1},    {"[]", 12},       {"[5]", 12},
        {"{}", 12},      {"\"0x10\"", 16}, {"\"1e1\"", 10},
        {"\"+3\"", 3},   {"\"12.5\"", 13}, {"\"nan\"", 12},
        {"\"inf\"", 12}, {"1e999", 12},    {"-1e999", 12},
        {"NaN", 12},     {"-5", 1},        {"\"7\\u0000\"", 12},
        {"\"7 8\"", 12}, {"0", 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.json);
        Patch read;
        ASSERT_TRUE(
            Patch::fromJson(std::string("{\"voice\":{\"maxVoices\":") + c.json + "}}", read, nullptr));
        EXPECT_EQ(valueAt(read, "voice.maxVoices"), c.expected);
    }

    struct PathCase
    {
        const char* json;
        const char* path;
        double expected;
    };
    // chorus.rate 5.5 clamps to 5. chord.inversion shows halves rounding upward: -2.5 gives -2,
    // but -2.51 gives -3. A short m array leaves later slots at 0.45. A repeated key takes its
    // last value. A container where an object is expected leaves the defaults.
    const std::vector<PathCase> others = {
        {"{\"character\":{\"chorus\":{\"rate\":5.5}}}", "character.chorus.rate", 5},
        {"{\"voice\":{\"chord\":{\"inversion\":-2.5}}}", "voice.chord.inversion", -2},
        {"{\"voice\":{\"chord\":{\"inversion\":-2.51}}}", "voice.chord.inversion", -3},
        {"{\"ops\":[{},{\"mode\":1.5}]}", "ops.1.mode", 2},
        {"{\"voice\":{\"accent\":\"0.45\"}}", "voice.accent", 0.45},
        {"{\"voice\":{\"accent\":null}}", "voice.accent", 0},
        {"{\"voice\":{\"slideTime\":null}}", "voice.slideTime", 0.001},
        {"{\"filter\":{\"cutoff\":\"abc\"}}", "filter.cutoff", 6000},
        {"{\"filter\":{\"cutoff\":-1e300}}", "filter.cutoff", 20},
        {"{\"routing\":{\"a\":{\"m\":[0,0,0,0,0.25]}}}", "routing.a.m.4", 0.25},
        {"{\"routing\":{\"a\":{\"m\":[0,0,0,0,0.25]}}}", "routing.a.m.9", 0.45},
        {"{\"macros\":[0.5,\"0.75\",true]}", "macros.2", 1},
        {"{\"macros\":[0.5,\"0.75\",true]}", "macros.1", 0.75},
        {"{\"macroMap\":{\"31\":{\"depth\":-0.5}}}", "macroMap.31.depth", -0.5},
        {"{\"voice\":{\"maxVoices\":{\"value\":3}}}", "voice.maxVoices", 12},
        {"{\"voice\":[1,2,3]}", "voice.mode", 0},
        {"{\"voice\":{\"maxVoices\":3,\"maxVoices\":5}}", "voice.maxVoices", 5},
    };
    for (const PathCase& c : others)
    {
        SCOPED_TRACE(c.json);
        Patch read;
        ASSERT_TRUE(Patch::fromJson(c.json, read, nullptr));
        EXPECT_EQ(valueAt(read, c.path), c.expected) << c.path;
    }
}

TEST(PatchText, SwitchConversions)
{
    struct Case
    {
        const char* json; // the value of voice.unison.phaseRand, or null for no member
        double expected;
    };
    // Only true, the number 1 and the strings "1" and "true" turn the switch on. Every other
    // present value, null included, turns it off. A missing member keeps the default, which is on.
    const std::vector<Case> cases = {
        {"true", 1},     {"1", 1},       {"1.0", 1},    {"\"1\"", 1}, {"\"true\"", 1}, {"false", 0},
        {"0", 0},        {"2", 0},       {"0.5", 0},    {"-1", 0},    {"0.999", 0},    {"\"yes\"", 0},
        {"\"TRUE\"", 0}, {"\"1.0\"", 0}, {"\" 1\"", 0}, {"\"\"", 0},  {"null", 0},     {"{}", 0},
        {"[1]", 0},      {"NaN", 0},     {nullptr, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.json == nullptr ? "missing" : c.json);
        const std::string member = c.json == nullptr ? "" : std::string("\"phaseRand\":") + c.json;
        Patch read;
        ASSERT_TRUE(Patch::fromJson("{\"voice\":{\"unison\":{" + member + "}}}", read, nullptr));
        EXPECT_EQ(valueAt(read, "voice.unison.phaseRand"), c.expected);
    }

    // A switch whose default is off stays off when missing.
    Patch read;
    ASSERT_TRUE(Patch::fromJson("{\"routing\":{}}", read, nullptr));
    EXPECT_EQ(valueAt(read, "routing.morphOn"), 0.0);
}

TEST(PatchText, TextConversionsAndCutting)
{
    const std::string emoji = "\xF0\x9F\x98\x80"; // two UTF-16 units
    const std::string eAcute = "\xC3\xA9";        // one unit
    std::string emojis40;
    for (int i = 0; i < 40; ++i)
        emojis40 += emoji;
    std::string acutes70;
    for (int i = 0; i < 70; ++i)
        acutes70 += eAcute;

    struct Case
    {
        const char* label;
        std::string json; // the value of name
        std::string expected;
    };
    // Numbers and booleans become their text, and null and containers keep Init. Cutting counts
    // UTF-16 units: 63 ASCII plus a two-unit character would make 65, so the character is dropped,
    // while 62 plus it is exactly 64. Each stray continuation byte counts as a four-byte start
    // worth two units, so 32 of them reach 64 units and keep 128 bytes.
    const std::vector<Case> cases = {
        {"number", "42", "42"},
        {"fraction", "0.1", "0.1"},
        {"large number", "1e21", "1e+21"},
        {"overflowing number", "1e999", "Infinity"},
        {"true", "true", "true"},
        {"false", "false", "false"},
        {"null", "null", "Init"},
        {"array", "[\"x\"]", "Init"},
        {"object", "{\"a\":\"x\"}", "Init"},
        {"empty text", "\"\"", ""},
        {"70 ASCII characters", "\"" + std::string(70, 'a') + "\"", std::string(64, 'a')},
        {"exactly 64", "\"" + std::string(64, 'b') + "\"", std::string(64, 'b')},
        {"40 four-byte characters", "\"" + emojis40 + "\"", emojis40.substr(0, 32 * 4)},
        {"70 two-byte characters", "\"" + acutes70 + "\"", acutes70.substr(0, 64 * 2)},
        {"63 ASCII then a pair", "\"" + std::string(63, 'c') + emoji + "\"", std::string(63, 'c')},
        {"62 ASCII then a pair", "\"" + std::string(62, 'c') + emoji + "x\"", std::string(62, 'c') + emoji},
        {"escaped pair counts two", "\"" + std::string(63, 'd') + "\\ud83d\\ude00\"", std::string(63, 'd')},
        {"text ends inside a character", "\"ab\xF0\x9F\"", "ab\xF0\x9F"},
        {"stray continuation bytes count as four-byte starts", "\"" + std::string(200, '\x80') + "\"",
         std::string(128, '\x80')},
        {"NUL inside", "\"a\\u0000b\"", std::string("a\0b", 3)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        Patch read;
        ASSERT_TRUE(Patch::fromJson("{\"name\":" + c.json + "}", read, nullptr));
        EXPECT_EQ(read.name, c.expected);
    }

    Patch read;
    // Each macro name follows the same rules. null keeps the default "Macro 3", the 65-character
    // name is cut to 64, and slots past the array's end keep their defaults.
    ASSERT_TRUE(Patch::fromJson("{\"macroNames\":[\"Bow\",5,null,true,\"" + std::string(65, 'm') + "\"]}",
                                read, nullptr));
    EXPECT_EQ(read.name, "Init");
    const std::vector<std::string> expected = {"Bow",     "5",       "Macro 3", "true", std::string(64, 'm'),
                                               "Macro 6", "Macro 7", "Macro 8"};
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(read.macroNames[i], expected[i]) << i;
}

TEST(PatchText, ArraysMayBeObjectsWithDigitKeys)
{
    Patch asArray;
    ASSERT_TRUE(
        Patch::fromJson("{\"ops\":[{\"bank\":1},{\"bank\":2},{\"bank\":3},{\"bank\":4}]}", asArray, nullptr));
    Patch asObject;
    // The object lists digit keys out of order and adds key x, which matches no op and is ignored.
    ASSERT_TRUE(Patch::fromJson("{\"ops\":{\"3\":{\"bank\":4},\"0\":{\"bank\":1},\"1\":{\"bank\":2},"
                                "\"2\":{\"bank\":3},\"x\":{\"bank\":9}}}",
                                asObject, nullptr));
    expectSamePatch(asArray, asObject);
    EXPECT_EQ(valueAt(asObject, "ops.0.bank"), 1);
    EXPECT_EQ(valueAt(asObject, "ops.3.bank"), 4);

    Patch twoOps;
    // Ops missing from a short array keep their defaults: level 0.6 and ratio 1.
    ASSERT_TRUE(Patch::fromJson("{\"ops\":[{\"level\":0.1,\"ratio\":3},{\"level\":0.2}]}", twoOps, nullptr));
    EXPECT_EQ(valueAt(twoOps, "ops.0.level"), 0.1);
    EXPECT_EQ(valueAt(twoOps, "ops.0.ratio"), 3);
    EXPECT_EQ(valueAt(twoOps, "ops.1.level"), 0.2);
    EXPECT_EQ(valueAt(twoOps, "ops.2.level"), 0.6);
    EXPECT_EQ(valueAt(twoOps, "ops.3.level"), 0.6);
    EXPECT_EQ(valueAt(twoOps, "ops.3.ratio"), 1);
}

TEST(PatchText, FindPathSteps)
{
    JsonValue root;
    ASSERT_TRUE(JsonValue::parse("{\"a\":[10,[20,21],{\"1\":30}],\"b\":{\"c\":5},\"n\":7}", root, nullptr));
    struct Case
    {
        const char* path;
        bool found;
        double number; // when found and a number
    };
    // A digit step indexes arrays and also matches digit keys of objects, so a.2.1 finds key "1".
    // The step is parsed as a number, so +0 and 00 mean 0, while -1, 1x and out-of-range or
    // overflowing steps fail. Keys match by exact case, and a step into a number fails.
    const std::vector<Case> cases = {
        {"a.0", true, 10},  {"a.1.1", true, 21},   {"a.2.1", true, 30},
        {"a.3", false, 0},  {"a.-1", false, 0},    {"a.x", false, 0},
        {"a.1x", false, 0}, {"a.+0", true, 10},    {"a.00", true, 10},
        {"b.c", true, 5},   {"b.C", false, 0},     {"b.c.d", false, 0},
        {"n.0", false, 0},  {"missing", false, 0}, {"a.99999999999999999999", false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        ParamInfo info;
        info.path = c.path;
        const JsonValue* node = JsonValue::findPath(&root, info);
        ASSERT_EQ(node != nullptr, c.found);
        if (c.found && node->type == JsonValue::Number)
        {
            EXPECT_EQ(node->number, c.number);
        }
    }
    ParamInfo info;
    info.path = "a";
    // A null root finds nothing.
    EXPECT_EQ(JsonValue::findPath(nullptr, info), nullptr);
}

TEST(PatchText, MakePathBuildsContainers)
{
    JsonValue root;
    root.type = JsonValue::Object;
    ParamInfo info;
    info.path = "ops.2.env.attack";
    // makePath creates objects for name steps and arrays for digit steps, padding with null up to
    // the index; the new leaf is null.
    JsonValue& leaf = JsonValue::makePath(root, info);
    leaf.type = JsonValue::Number;
    leaf.number = 0.5;
    EXPECT_EQ(JsonValue::toString(root, 0), "{\"ops\":[null,null,{\"env\":{\"attack\":0.5}}]}");

    // The same path finds the same node; a sibling is appended in order.
    EXPECT_EQ(&JsonValue::makePath(root, info), &leaf);
    info.path = "ops.2.env.decay";
    // A Bool leaf with no value set is written as false, and a String leaf as an empty string,
    // after the existing members.
    JsonValue::makePath(root, info).type = JsonValue::Bool;
    info.path = "ops.0.bank";
    JsonValue::makePath(root, info).type = JsonValue::String;
    EXPECT_EQ(JsonValue::toString(root, 0),
              "{\"ops\":[{\"bank\":\"\"},null,{\"env\":{\"attack\":0.5,\"decay\":false}}]}");

    // A node of another kind on the way becomes an empty object.
    JsonValue number;
    number.type = JsonValue::Number;
    number.number = 3;
    info.path = "x.y";
    JsonValue::makePath(number, info);
    EXPECT_EQ(JsonValue::toString(number, 0), "{\"x\":{\"y\":null}}");
}

TEST(PatchText, AsNumberOfEveryKind)
{
    struct Case
    {
        const char* json;
        double expected; // NaN expected when nan is true
        bool nan;
    };
    // asNumber gives 0 for null and false and 1 for true. Strings are trimmed; blank strings give
    // 0, and hex, exponent and leading-dot forms parse. Junk, an embedded NUL, containers and
    // "nan" give NaN, which the maxVoices cases above turn into the entry default.
    const std::vector<Case> cases = {
        {"null", 0, false},           {"true", 1, false},      {"false", 0, false},
        {"-2.5", -2.5, false},        {"\" 7 \"", 7, false},   {"\"\"", 0, false},
        {"\" \\t\\n\\r\"", 0, false}, {"\"0x1A\"", 26, false}, {"\"1e3\"", 1000, false},
        {"\".5\"", 0.5, false},       {"\"7x\"", 0, true},     {"\"a\\u0000\"", 0, true},
        {"\"1\\u00002\"", 0, true},   {"[]", 0, true},         {"{}", 0, true},
        {"\"nan\"", 0, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.json);
        JsonValue node;
        ASSERT_TRUE(JsonValue::parse(c.json, node, nullptr));
        const double x = JsonValue::asNumber(node);
        if (c.nan)
        {
            EXPECT_TRUE(std::isnan(x)) << x;
        }
        else
        {
            EXPECT_EQ(x, c.expected);
        }
    }
}

TEST(PatchText, IncompletePatchIsWrittenAsItsSanitisedCopy)
{
    // toJson writes an incomplete patch as sanitise would leave it, without changing the caller's
    // values. The 10 values of 0.5 are kept, and voice.accent reads back as one of them. Surplus
    // values past the registry size do not reach the text.
    Patch sanitised;
    sanitised.sanitise();
    const std::string expectedEmpty = Patch::toJson(sanitised);

    const Patch empty;
    EXPECT_EQ(Patch::toJson(empty), expectedEmpty);
    EXPECT_TRUE(empty.values.empty());

    Patch shortList;
    shortList.name = "short";
    shortList.values.assign(10, 0.5);
    Patch shortFixed = shortList;
    shortFixed.sanitise();
    EXPECT_EQ(Patch::toJson(shortList), Patch::toJson(shortFixed));
    EXPECT_EQ(shortList.values.size(), 10u);

    Patch longList = Patch::makeDefault();
    longList.values.resize(600, 7.0);
    EXPECT_EQ(Patch::toJson(longList), Patch::toJson(Patch::makeDefault()));

    Patch read;
    ASSERT_TRUE(Patch::fromJson(Patch::toJson(shortList), read, nullptr));
    EXPECT_EQ(read.name, "short");
    EXPECT_EQ(valueAt(read, "voice.accent"), 0.5);
}

TEST(PatchText, NonFiniteValuesOfACompletePatch)
{
    // Written as null (numbers) or true (switches); read back through the value rule.
    Patch p = Patch::makeDefault();
    p.values[static_cast<size_t>(entryOf("voice.accent").slot)] = std::nan("");
    p.values[static_cast<size_t>(entryOf("routing.morphOn").slot)] = std::nan("");
    const std::string text = Patch::toJson(p);
    EXPECT_NE(text.find("\"accent\":null"), std::string::npos);
    EXPECT_NE(text.find("\"morphOn\":true"), std::string::npos);
    Patch read;
    ASSERT_TRUE(Patch::fromJson(text, read, nullptr));
    // null converts to 0, inside accent's range, so the default 0.35 is not used.
    EXPECT_EQ(valueAt(read, "voice.accent"), 0.0);
    EXPECT_EQ(valueAt(read, "routing.morphOn"), 1.0);
}

using PatchTextDecimalCommaLocale = testing_support::DecimalCommaLocaleTest;

// Under a locale with a decimal comma, the writer still uses dots, so 0.35 must not appear as
// 0,35. String numbers such as " -12.5 " still parse with a dot, and a number used as the name is
// written as "0.25".
TEST_F(PatchTextDecimalCommaLocale, TextIsTheSameAsInTheCLocale)
{
    const std::string text = Patch::toJson(Patch::makeDefault());
    EXPECT_NE(text.find("\"accent\":0.35"), std::string::npos);
    EXPECT_NE(text.find("\"m\":[0,0,0,0,0.45,"), std::string::npos);
    EXPECT_EQ(text.find(",45"), std::string::npos);

    Patch read;
    ASSERT_TRUE(Patch::fromJson(text, read, nullptr));
    expectSamePatch(read, Patch::makeDefault());

    ASSERT_TRUE(Patch::fromJson("{\"voice\":{\"accent\":\"0.45\",\"tune\":\" -12.5 \",\"glide\":\"0,5\"},"
                                "\"name\":0.25}",
                                read, nullptr));
    EXPECT_EQ(valueAt(read, "voice.accent"), 0.45);
    EXPECT_EQ(valueAt(read, "voice.tune"), -12.5);
    EXPECT_EQ(valueAt(read, "voice.glide"), 0.0); // "0,5" is not a number in full: the default
    EXPECT_EQ(read.name, "0.25");
}

} // namespace
} // namespace orvel::fm
