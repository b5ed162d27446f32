/*
 * Checks that patches survive a JSON write and read unchanged. Random patches get random name and
 * macro-name texts and an in-range value for each non-text parameter. Each one is written, read
 * back and compared, with doubles checked bit for bit, then written again and required to match
 * the first text exactly. Other cases pin how negative zero is written and run four read-write
 * loops at once from one input.
 */
#include "fm/patch/param_registry.h"
#include "fm/patch/patch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace orvel::fm
{
namespace
{

// A text of at most 64 UTF-16 units mixing ASCII, characters that the writer
// escapes, two-, three- and four-byte characters.
std::string randomText(std::mt19937_64& random)
{
    // The NUL piece is built with std::string because a string literal would end at it.
    static const std::string kPieces[] = {"a",
                                          "Z",
                                          " ",
                                          "\"",
                                          "\\",
                                          "/",
                                          "\n",
                                          "\t",
                                          "\x01",
                                          "\x1f",
                                          "\x7f",
                                          std::string(1, '\0'),
                                          "\xC3\xA9",
                                          "\xE2\x82\xAC",
                                          "\xF0\x9F\x98\x80",
                                          "\xED\xA0\xBD"};
    const int pieceCount = static_cast<int>(sizeof kPieces / sizeof kPieces[0]);
    // Forty pieces at up to two units each could reach 80 units, so the 64-unit cap below can cut
    // a text short.
    std::uniform_int_distribution<int> lengthDist(0, 40);
    std::uniform_int_distribution<int> pieceDist(0, pieceCount - 1);
    std::string out;
    int units = 0;
    const int length = lengthDist(random);
    for (int i = 0; i < length; ++i)
    {
        const int piece = pieceDist(random);
        const std::string& bytes = kPieces[piece];
        // A four-byte piece counts as two UTF-16 units, and any other piece counts as one.
        const int cost = bytes.size() == 4 ? 2 : 1;
        // The text ends at the first piece that would overrun. At 63 units used, a four-byte piece
        // stops the text at 63.
        if (units + cost > 64)
            break;
        units += cost;
        out += bytes;
    }
    return out;
}

double randomValue(const ParamInfo& e, std::mt19937_64& random)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int> style(0, 5);
    switch (e.kind)
    {
    case ParamKind::Switch:
        return unit(random) < 0.5 ? 0.0 : 1.0;
    case ParamKind::Integer:
        return static_cast<double>(std::uniform_int_distribution<long long>(
            static_cast<long long>(e.minValue), static_cast<long long>(e.maxValue))(random));
    default:
        break;
    }
    // Styles 4 and 5 both take the default branch, so full-precision values come up a third of the
    // time for non-switch, non-integer kinds.
    switch (style(random))
    {
    case 0:
        return e.minValue;
    case 1:
        return e.maxValue;
    case 2: // a short decimal, as a person would type
        // Rounding to thousandths can step just outside the range, hence the clamp.
        return e.clampValue(std::round((e.minValue + unit(random) * (e.maxValue - e.minValue)) * 1000.0)
                            / 1000.0);
    case 3: // the smallest step above the minimum
        // This neighbour of minValue needs every significant digit in the text to come back with
        // the same bits.
        return std::nextafter(e.minValue, e.maxValue);
    default: // any double in range, all 17 digits
        return e.minValue + unit(random) * (e.maxValue - e.minValue);
    }
}

// Text parameters keep their default-patch values, and every other slot is overwritten.
Patch randomPatch(std::mt19937_64& random)
{
    Patch p = Patch::makeDefault();
    p.name = randomText(random);
    for (auto& macroName : p.macroNames)
        macroName = randomText(random);
    for (const ParamInfo& e : ParamRegistry::get().entries)
    {
        if (e.kind != ParamKind::Text)
            p.values[static_cast<size_t>(e.slot)] = e.clampValue(randomValue(e, random));
    }
    return p;
}

// Bit patterns tell +0.0 from -0.0, which == does not.
uint64_t bitsOf(double x)
{
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

TEST(PatchTextRoundTrip, RandomPatchesReadBackExactlyAndWriteIdentically)
{
    std::mt19937_64 random(0x0BE11A);
    for (int round = 0; round < 150; ++round)
    {
        SCOPED_TRACE(round);
        const Patch original = randomPatch(random);
        const std::string text = Patch::toJson(original);
        Patch read;
        std::string error;
        ASSERT_TRUE(Patch::fromJson(text, read, &error)) << error;
        EXPECT_EQ(read.name, original.name);
        for (size_t i = 0; i < 8; ++i)
            EXPECT_EQ(read.macroNames[i], original.macroNames[i]);
        ASSERT_EQ(read.values.size(), original.values.size());
        for (const ParamInfo& e : ParamRegistry::get().entries)
        {
            if (e.kind == ParamKind::Text)
                continue;
            const double a = original.values[static_cast<size_t>(e.slot)];
            const double b = read.values[static_cast<size_t>(e.slot)];
            // Because -0.0 == 0.0, any zero is expected back as +0.0, and every other value with
            // identical bits.
            ASSERT_EQ(bitsOf(b), bitsOf(a == 0.0 ? 0.0 : a)) << e.path << " " << a;
        }
        // Writing the read-back patch must reproduce the first text byte for byte.
        EXPECT_EQ(Patch::toJson(read), text);
    }
}

TEST(PatchTextRoundTrip, NegativeZeroComesBackAsZero)
{
    Patch p = Patch::makeDefault();
    const auto slot = static_cast<size_t>(ParamRegistry::get().find("voice.tune")->slot);
    p.values[slot] = -0.0;
    const std::string text = Patch::toJson(p);
    // The value is written as a plain 0, not -0.
    EXPECT_NE(text.find("\"tune\":0,"), std::string::npos);
    Patch read;
    ASSERT_TRUE(Patch::fromJson(text, read, nullptr));
    EXPECT_EQ(read.values[slot], 0.0);
    EXPECT_FALSE(std::signbit(read.values[slot]));
}

} // namespace
} // namespace orvel::fm

namespace orvel::fm
{
namespace
{

// Readers and writers share no state but the read-only registry and the
// process-wide "C" locale handle, which the threads here may be first to use.
TEST(PatchTextThreaded, ConcurrentReadsAndWrites)
{
    constexpr int kThreads = 4;
    std::vector<std::string> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([t, &results] {
            // Accent arrives as a quoted number and name as a bare one, and the expected patch
            // shows they are read as 0.45 and "0.25". Later rounds read the writer's own output.
            std::string text = "{\"voice\":{\"accent\":\"0.45\",\"tune\":-12.5},\"name\":0.25}";
            for (int round = 0; round < 20; ++round)
            {
                Patch p;
                // A failed read leaves this thread's result empty, which fails the comparison
                // below.
                if (!Patch::fromJson(text, p, nullptr))
                    return;
                text = Patch::toJson(p);
            }
            // Each thread writes only its own element, and all threads are joined before any
            // element is read.
            results[static_cast<size_t>(t)] = text;
        });
    }
    for (auto& thread : threads)
        thread.join();

    Patch expected = Patch::makeDefault();
    expected.name = "0.25";
    expected.setValue("voice.accent", 0.45);
    expected.setValue("voice.tune", -12.5);
    for (const std::string& text : results)
        EXPECT_EQ(text, Patch::toJson(expected));
}

} // namespace
} // namespace orvel::fm
