// Seeded, bounded fuzzing of the JSON reader and the patch text reader:
// mutated patch texts and random byte strings, each checked for the
// properties of tests/fuzz/patch_json_checks.h (no crash, a failed read
// leaves its output alone, what is read writes and reads back stably).

#include "fuzz/patch_json_checks.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace orvel::fm
{
namespace
{

// Fragments inserted by mutate and mixed into randomText. They include JSON punctuation, escape
// starts, literals that strict JSON rejects, number forms such as 1e999 and 0x1p3, and bare byte
// sequences.
const std::vector<std::string> kTokens = {
    "{", "}", "[", "]", ",", ":", "\"", "\\", "\\u", "\\ud83d", "\\ude00", "\\u0000", "null", "true",
    "false", "1e999", "-0", "0x1p3", "nan", "inf", " ", "\n", "\"ops\":", "{\"0\":", "\"name\":", "12.5",
    "\"7\"", "[[[[", "]]]]", "\xEF\xBB\xBF", "\xF0\x9F\x98\x80", "\x80", "+", ".", "e", "9"};

// Concatenates count copies of piece; a count of zero or less gives an empty string.
std::string repeated(const std::string& piece, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += piece;
    return out;
}

// Replacement values for mutate's member-value step, chosen to reach the patch reader's
// conversions. They cover overflowing and underflowing numbers, strings that are numeric only
// after trimming or not at all, containers where scalars belong, escapes and a 140-byte string.
const std::vector<std::string> kValues = {"null",
                                          "true",
                                          "false",
                                          "0",
                                          "1",
                                          "-1",
                                          "0.5",
                                          "12.5",
                                          "1e999",
                                          "-1e999",
                                          "NaN",
                                          "\"7\"",
                                          "\" 7 \"",
                                          "\"7x\"",
                                          "\"\"",
                                          "\"true\"",
                                          "[]",
                                          "{}",
                                          "[1,2]",
                                          "{\"0\":1}",
                                          "1e-320",
                                          "2.5",
                                          "-2.5",
                                          "0x10",
                                          "\"\\ud83d\\u0041\"",
                                          "\"" + repeated("\xC3\xA9", 70) + "\""};

std::string mutate(const std::string& seed, std::mt19937& random)
{
    std::string text = seed;
    // Applies 1 to 8 edits to a copy of seed. Positions at or past the end make some edits do
    // nothing, so the result can equal the seed.
    const int steps = std::uniform_int_distribution<int>(1, 8)(random);
    // Half of the inputs only get member values replaced, so that many of
    // them still parse and reach the patch reader's conversions.
    const int firstKind = std::uniform_int_distribution<int>(0, 1)(random) == 0 ? 6 : 0;
    for (int s = 0; s < steps; ++s)
    {
        const size_t size = text.size();
        // at may equal size, so insertions can append; edits of a single byte check at < size
        // first.
        const size_t at = std::uniform_int_distribution<size_t>(0, size)(random);
        switch (std::uniform_int_distribution<int>(firstKind, 7)(random))
        {
        case 6: // replace a member value, keeping the syntax mostly intact
        case 7:
        {
            // Finds the next colon from at and the next comma, closing brace or bracket after it,
            // then replaces the text between them. If the old value is an object or array, its
            // first inner separator ends the stretch, so it is only partly replaced.
            const size_t colon = text.find(':', at);
            if (colon == std::string::npos)
                break;
            const size_t stop = text.find_first_of(",}]", colon + 1);
            if (stop == std::string::npos)
                break;
            text.replace(colon + 1, stop - colon - 1,
                         kValues[std::uniform_int_distribution<size_t>(0, kValues.size() - 1)(random)]);
            break;
        }
        case 0: // overwrite one byte
            if (at < size)
                text[at] = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random));
            break;
        case 1: // insert a token
            text.insert(at, kTokens[std::uniform_int_distribution<size_t>(0, kTokens.size() - 1)(random)]);
            break;
        case 2: // delete a stretch
            // erase clamps the count to what remains, and at == size erases nothing.
            text.erase(at, std::uniform_int_distribution<size_t>(1, 16)(random));
            break;
        case 3: // repeat a stretch
            if (at < size)
                text.insert(at, text.substr(at, std::uniform_int_distribution<size_t>(1, 64)(random)));
            break;
        case 4: // cut the text
            // at == size leaves the text whole.
            text.resize(at);
            break;
        // Kind 5. other is drawn only when size > 1, and nothing is swapped when at equals size.
        default: // swap two bytes
            if (size > 1)
            {
                const size_t other = std::uniform_int_distribution<size_t>(0, size - 1)(random);
                if (at < size)
                    std::swap(text[at], text[other]);
            }
            break;
        }
    }
    return text;
}

std::string randomText(std::mt19937& random)
{
    static const std::string kAlphabet =
        "{}[],:\"\\u0123456789abcdefABCDEF.-+eEx ntrlsINFa\n\t\r\x01\x80\xff";
    // Draws 0 to 120 pieces. Each piece is a whole token with chance one in four, so the byte
    // length can exceed 120.
    const size_t length = std::uniform_int_distribution<size_t>(0, 120)(random);
    std::string text;
    for (size_t i = 0; i < length; ++i)
    {
        // Otherwise one byte from kAlphabet, which holds characters found in JSON numbers, escapes
        // and literals plus whitespace and a few non-printing bytes.
        if (std::uniform_int_distribution<int>(0, 3)(random) == 0)
            text += kTokens[std::uniform_int_distribution<size_t>(0, kTokens.size() - 1)(random)];
        else
            text.push_back(kAlphabet[std::uniform_int_distribution<size_t>(0, kAlphabet.size() - 1)(random)]);
    }
    return text;
}

std::vector<std::string> seeds()
{
    // The named patch forces string escaping and non-default values into the writer's output.
    Patch named = Patch::makeDefault();
    named.name = "Glass \"Bow\" \xF0\x9F\x98\x80\n";
    named.setValue("voice.accent", 0.123456789);
    named.setValue("filter.cutoff", 1234.5);
    named.setValue("routing.morphOn", 1);
    JsonValue indentedTree;
    // The parse result is not checked; the tree only feeds toString with indent 2 to give a second
    // layout of the same content.
    JsonValue::parse(Patch::toJson(named), indentedTree, nullptr);
    // Eight seeds: three writer texts and hand-written texts with wrong member types, a wrapped
    // patch inside an array, escapes, non-JSON number forms and 199 levels of nesting.
    return {
        Patch::toJson(Patch::makeDefault()),
        Patch::toJson(named),
        JsonValue::toString(indentedTree, 2),
        "{\"ops\":{\"1\":{\"bank\":\"7\",\"env\":{\"attack\":null}}},\"name\":42,\"macroNames\":[true]}",
        "[{\"cat\":\"Pad\",\"patch\":{\"voice\":{\"maxVoices\":\" 7 \"}}}]",
        "\"\\ud83d\\u0041\\ud83d\\ude00\\u00e9\\n\"",
        "[0.45,-2.5,1e21,1e-7,+1,007,.5,0x1p3,NaN,-Infinity]",
        std::string(199, '[') + std::string(199, ']'),
    };
}

// Returns how many of the texts parse.
int checkAll(const std::vector<std::string>& texts)
{
    // Stops at the first text whose check reports a problem, so one failure does not flood the
    // log. The count then covers only the texts checked so far.
    int parsed = 0;
    for (const std::string& text : texts)
    {
        const std::string problem = fuzz_checks::checkText(text);
        // Only the first 300 bytes are printed; the size shows how much was cut.
        EXPECT_EQ(problem, "") << "input (" << text.size() << " bytes): " << text.substr(0, 300);
        if (!problem.empty())
            break;
        JsonValue ignored;
        // A text counts as parsed when JsonValue::parse accepts it, whatever the patch reader
        // would make of it.
        if (JsonValue::parse(text, ignored, nullptr))
            ++parsed;
    }
    return parsed;
}

TEST(PatchJsonFuzz, SeedsHoldTheProperties)
{
    checkAll(seeds());
}

TEST(PatchJsonFuzz, MutatedPatchTexts)
{
    // A fixed seed gives the same inputs on every run, so a failure repeats.
    std::mt19937 random(12345);
    const std::vector<std::string> base = seeds();
    std::vector<std::string> texts;
    // The eight seeds are cycled, so each gets 250 mutations.
    for (int i = 0; i < 2000; ++i)
        texts.push_back(mutate(base[static_cast<size_t>(i) % base.size()], random));
    // Both the failure and the success paths are reached.
    const int parsed = checkAll(texts);
    // More than 200 and fewer than 1800 of the 2000 texts must parse. These bounds hold for this
    // seed's inputs.
    EXPECT_GT(parsed, 200);
    EXPECT_LT(parsed, 1800);
}

TEST(PatchJsonFuzz, RandomTexts)
{
    std::mt19937 random(54321);
    std::vector<std::string> texts;
    for (int i = 0; i < 4000; ++i)
        texts.push_back(randomText(random));
    checkAll(texts);
}

TEST(PatchJsonFuzz, NestingAroundTheLimit)
{
    std::mt19937 random(777);
    std::vector<std::string> texts;
    // Each depth from 195 to 205 gives three texts around the nesting limit: nested arrays, nested
    // objects and a mutated copy of the objects.
    for (int depth = 195; depth <= 205; ++depth)
    {
        texts.push_back(std::string(static_cast<size_t>(depth), '[')
                        + std::string(static_cast<size_t>(depth), ']'));
        std::string objects;
        for (int i = 0; i < depth; ++i)
            objects += "{\"ops\":";
        // For depth 2 this yields {"ops":{"ops":1}}.
        objects += "1" + std::string(static_cast<size_t>(depth), '}');
        texts.push_back(objects);
        texts.push_back(mutate(objects, random));
    }
    checkAll(texts);
}

} // namespace
} // namespace orvel::fm
