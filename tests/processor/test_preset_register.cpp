// How the shipped presets hold up across the keyboard, from single held notes: basses at C2 keep
// their energy above 30 Hz, sung and vowel sounds keep their fundamental at C6, and sustained
// sounds keep their loudness from C2 to C6 (K-weighted, as a loudness meter reads it).

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "processor/core/preset_list.h"
#include "processor/layer_b_render.h"
#include "processor/preset_measures.h"
#include "processor/shipped_preset_params.h"

using namespace preset_measures;
using namespace shipped_presets;

namespace
{

bool contains(const std::string& text, const char* word)
{
    return text.find(word) != std::string::npos;
}

bool isBass(const PresetEntry& e)
{
    return e.category == "Bass" || e.name == "Rubber Bass" || e.name == "Acid FM";
}

bool isSung(const PresetEntry& e)
{
    return e.category == "Choir" || contains(e.name, "Vowel") || contains(e.name, "Vox")
           || contains(e.name, "Ooh") || contains(e.name, "Aah") || contains(e.name, "Choir");
}

bool isSustained(const PresetEntry& e)
{
    for (const char* c : {"Strings", "Choir", "Pad", "Drone", "Organ", "Brass", "Lead"})
        if (e.category == c)
            return true;
    return false;
}

// The sounding part of a held note: 0.3..2.0 s.
constexpr size_t kHeldBegin = static_cast<size_t>(0.3 * preset_render::kSampleRate);
constexpr size_t kHeldEnd = static_cast<size_t>(2.0 * preset_render::kSampleRate);

class PresetBassSound : public ::testing::TestWithParam<std::string>
{
};

TEST_P(PresetBassSound, C2SitsAbove30HzWithItsPitchAudible)
{
    const PresetEntry& e = presetNamed(GetParam());
    ASSERT_EQ(e.name, GetParam());
    const Spectrum sp = spectrum(renderHeldNote(e.patch, 36), kHeldBegin, kHeldEnd);
    EXPECT_LT(shareBelow(sp, 30.0), 0.2);
    // The strongest partial is no lower than an octave under the key (C1, 32.7 Hz).
    EXPECT_GE(sp.strongestHz(5.0), 0.97 * noteHz(24));
}

INSTANTIATE_TEST_SUITE_P(Shipped, PresetBassSound, ::testing::ValuesIn(namesWhere(isBass)), testName);

class PresetVoiceTopSound : public ::testing::TestWithParam<std::string>
{
};

TEST_P(PresetVoiceTopSound, C6KeepsItsFundamental)
{
    const PresetEntry& e = presetNamed(GetParam());
    ASSERT_EQ(e.name, GetParam());
    const int sounding = 84 + static_cast<int>(e.patch.getValue("voice.transpose"));
    const Spectrum sp = spectrum(renderHeldNote(e.patch, 84), kHeldBegin, kHeldEnd);
    EXPECT_GE(partialDbBelowStrongest(sp, noteHz(sounding), 1), -12.0);
}

INSTANTIATE_TEST_SUITE_P(Shipped, PresetVoiceTopSound, ::testing::ValuesIn(namesWhere(isSung)), testName);

class PresetBalanceSound : public ::testing::TestWithParam<std::string>
{
};

// As the default mode plays the preset, at the measurement's 32 kHz and at a 48 kHz host rate,
// where the partials of high notes between 16 and 24 kHz sound too.
TEST_P(PresetBalanceSound, C6IsWithin6DbOfC2AtBothRates)
{
    const PresetEntry& e = presetNamed(GetParam());
    ASSERT_EQ(e.name, GetParam());
    const orvel::fm::Patch played = layer_b_render::asPlayed(e.patch, layer_b_render::kPoly);
    for (double rate : {preset_render::kSampleRate, layer_b_render::kHostRate})
    {
        const double low = loudestKWeightedDb(renderHeldNote(played, 36, rate));
        const double high = loudestKWeightedDb(renderHeldNote(played, 84, rate));
        EXPECT_NEAR(high, low, 6.0) << rate << " Hz: K-weighted loudness of C2 " << low << " dB, C6 " << high
                                    << " dB";
    }
}

INSTANTIATE_TEST_SUITE_P(Shipped, PresetBalanceSound, ::testing::ValuesIn(namesWhere(isSustained)),
                         testName);

// The measures on plain fixtures, so that a broken measure cannot pass every preset.
TEST(PresetRegisterMeasure, SpectrumShareAndPartialsOfKnownSignals)
{
    // A 20 Hz sine with a weaker 80 Hz partial: most energy below 30 Hz, strongest at 20 Hz.
    Stereo s;
    for (size_t i = 0; i < 64000; ++i)
    {
        const double t = static_cast<double>(i) / preset_render::kSampleRate;
        const float x = static_cast<float>(0.5 * std::sin(2 * M_PI * 20 * t) + 0.1 * std::sin(2 * M_PI * 80 * t));
        s.left.push_back(x);
        s.right.push_back(x);
    }
    const Spectrum sp = spectrum(s, 0, s.size());
    EXPECT_GT(shareBelow(sp, 30.0), 0.9);
    EXPECT_NEAR(sp.strongestHz(5.0), 20.0, 1.0);
    EXPECT_NEAR(partialDbBelowStrongest(sp, 20.0, 4), 20.0 * std::log10(0.1 / 0.5), 0.5);
}

TEST(PresetRegisterMeasure, KWeightingFavoursTheHighs)
{
    // Equal sines at 100 Hz and 4 kHz: the 4 kHz one reads about 5 dB louder, and halving the
    // level reads 6 dB quieter.
    const auto sine = [](double hz, double amplitude) {
        Stereo s;
        for (size_t i = 0; i < 32000; ++i)
        {
            const float x = static_cast<float>(amplitude * std::sin(2 * M_PI * hz * i / preset_render::kSampleRate));
            s.left.push_back(x);
            s.right.push_back(x);
        }
        return s;
    };
    const double low = loudestKWeightedDb(sine(100.0, 0.5));
    const double high = loudestKWeightedDb(sine(4000.0, 0.5));
    EXPECT_NEAR(high - low, 5.0, 0.8);
    EXPECT_NEAR(loudestKWeightedDb(sine(100.0, 0.25)) - low, -6.02, 0.1);
}

TEST(PresetRegisterMeasure, KWeightingReadsTheSameAtEitherRate)
{
    // A 1 kHz sine reads the same at 32 and 48 kHz: the filters follow the signal's rate.
    const auto sine = [](double rate) {
        Stereo s;
        s.rate = rate;
        for (size_t i = 0; i < static_cast<size_t>(rate); ++i)
        {
            const float x = static_cast<float>(0.5 * std::sin(2 * M_PI * 1000.0 * i / rate));
            s.left.push_back(x);
            s.right.push_back(x);
        }
        return s;
    };
    EXPECT_NEAR(loudestKWeightedDb(sine(48000.0)), loudestKWeightedDb(sine(32000.0)), 0.05);
}

} // namespace
