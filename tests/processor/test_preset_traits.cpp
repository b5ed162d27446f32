// The shipped presets hold what their names promise and sound apart from each other, as layer B
// plays them in the default mode (Poly, envelope controls centred).
//
// Names: a table of preset -> measured trait -> bound, each trait measured from a held note
// (C3 unless the trait says otherwise). Distinctness: a feature vector per preset (brightness at
// C3 and C6, attack, decay, release, width, motion, noisiness, inharmonicity); no two offered
// presets, and no two presets of one category, lie closer than a threshold, except a "... Wide"
// variant and its base, which differ only in width.

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "processor/core/preset_list.h"
#include "processor/layer_b_render.h"
#include "processor/preset_measures.h"
#include "processor/shipped_preset_params.h"

using namespace preset_measures;
using namespace shipped_presets;
using preset_render::kSampleRate;

namespace
{

size_t at(double seconds)
{
    return static_cast<size_t>(seconds * kSampleRate);
}

double soundingHz(const PresetEntry& e, int note)
{
    return noteHz(note + static_cast<int>(e.patch.getValue("voice.transpose")));
}

// Share of the held C3's energy (0.1..1.0 s) above `hz`.
double shareAbove(const PresetEntry& e, double hz)
{
    const Spectrum sp = averagedSpectrum(renderHeldNote(e.patch, 48), at(0.1), at(1.0));
    const double total = sp.energyBetween(20.0, kSampleRate / 2);
    return total > 0.0 ? sp.energyBetween(hz, kSampleRate / 2) / total : 0.0;
}

double centroidC3(const PresetEntry& e)
{
    return preset_render::spectralCentroid(renderHeldNote(e.patch, 48), at(0.1), at(1.0));
}

// Energy away from the harmonics of the held C3: noise and clangorous partials.
double inharmonicC3(const PresetEntry& e)
{
    return inharmonicShare(spectrum(renderHeldNote(e.patch, 48), at(0.1), at(1.0)), soundingHz(e, 48));
}

// Harmonics of the held C3 within 24 dB of the strongest one (harmonics 1..32 of the note).
double harmonicsWithin24Db(const PresetEntry& e)
{
    const double f0 = soundingHz(e, 48);
    const Spectrum sp = spectrum(renderHeldNote(e.patch, 48), at(0.3), at(1.8));
    int count = 0;
    for (int k = 1; k <= 32 && k * f0 < 15000.0; ++k)
        count += partialDbBelowStrongest(sp, f0, k, 32) >= -24.0 ? 1 : 0;
    return count;
}

// How far the brightness of a held C2 throbs: the median, over 250 ms stretches of 0.5..2.0 s,
// of the spread in dB of the 20 ms RMS of the signal's slope (a +6 dB per octave tilt, so a
// filter sweep shows even where the fundamental stays).
double wobbleDb(const PresetEntry& e)
{
    const Stereo s = renderHeldNote(e.patch, 36);
    Stereo slope;
    for (size_t i = 1; i < s.size(); ++i)
    {
        slope.left.push_back(s.left[i] - s.left[i - 1]);
        slope.right.push_back(s.right[i] - s.right[i - 1]);
    }
    std::vector<double> spreads;
    for (double t = 0.5; t + 0.25 <= 2.0; t += 0.25)
        spreads.push_back(levelSwingDb(slope, at(t), at(t + 0.25)));
    std::sort(spreads.begin(), spreads.end());
    return spreads[spreads.size() / 2];
}

// Share of a held C2's energy (0.3..2.0 s) within 3 Hz of the octave below the key.
double subShare(const PresetEntry& e)
{
    const Spectrum sp = spectrum(renderHeldNote(e.patch, 36), at(0.3), at(2.0));
    const double total = sp.energyBetween(5.0, kSampleRate / 2);
    return total > 0.0 ? sp.energyAround(noteHz(24), 3.0) / total : 0.0;
}

// A hat: the share of the loudness chord's energy above 5 kHz.
double hatHighShare(const PresetEntry& e)
{
    const Spectrum sp = averagedSpectrum(renderFourNoteChord(e.patch), 0, at(0.5));
    const double total = sp.energyBetween(20.0, kSampleRate / 2);
    return total > 0.0 ? sp.energyBetween(5000.0, kSampleRate / 2) / total : 0.0;
}

double loudness(const PresetEntry& e)
{
    return preset_render::loudestWindowRms(renderFourNoteChord(e.patch));
}

struct Trait
{
    const char* preset;
    const char* trait;
    double (*measure)(const PresetEntry&);
    double atLeast;
    const char* comparedWith; // when set, the bound is a ratio to this preset's measure
};

double shareAbove2k(const PresetEntry& e) { return shareAbove(e, 2000.0); }
double shareAbove4k(const PresetEntry& e) { return shareAbove(e, 4000.0); }
double noiseFlatness(const PresetEntry& e)
{
    return flatness(averagedSpectrum(renderHeldNote(e.patch, 48), at(0.1), at(1.0)), 200.0, 8000.0);
}
// A bell's brightness: the held C3's centroid as a multiple of the sounding fundamental.
double centroidOverFundamental(const PresetEntry& e)
{
    return centroidC3(e) / soundingHz(e, 48);
}
// A stab: how far the held C3 has fallen by 1.5..2.0 s below its loudest 10 ms, in dB.
double heldFallDb(const PresetEntry& e)
{
    return -features(e.patch).decayDb;
}

const Trait kTraits[] = {
    // bright: a brighter member than its plain sibling
    {"Bright Strings", "bright (centroid ratio)", centroidC3, 1.5, "Velvet Strings"},
    {"Bright Brass", "bright (centroid ratio)", centroidC3, 1.5, "Brass Chords"},
    // glass: a clear top above 2 kHz
    {"Glass Cathedral", "glass (share above 2 kHz)", shareAbove2k, 0.06, nullptr},
    {"Glass Halo", "glass (share above 2 kHz)", shareAbove2k, 0.04, nullptr},
    {"Glass Cathedral", "glass (centroid Hz)", centroidC3, 1000.0, nullptr},
    {"Glass Halo", "glass (centroid Hz)", centroidC3, 1000.0, nullptr},
    {"Glass Mallet", "glass (centroid Hz)", centroidC3, 1000.0, nullptr},
    {"Glass Keys", "glass (centroid Hz)", centroidC3, 1000.0, nullptr},
    {"Glass Chime", "glass (centroid Hz)", centroidC3, 1000.0, nullptr},
    // air: energy above 4 kHz
    {"Frosted Pad", "air (share above 4 kHz)", shareAbove4k, 0.02, nullptr},
    {"Silver Air", "air (share above 4 kHz)", shareAbove4k, 0.02, nullptr},
    {"Airy Pad", "air (share above 4 kHz)", shareAbove4k, 0.02, nullptr},
    // breath and noise: energy between the harmonics, a flat spectrum
    {"Breath Pad", "breath (share off the harmonics)", inharmonicC3, 0.05, nullptr},
    {"Whisper Pad", "breath (flatness)", noiseFlatness, 0.001, nullptr},
    {"Wind Noise Pad", "noise (share off the harmonics)", inharmonicC3, 0.2, nullptr},
    {"Noise Hat", "noise (flatness)", noiseFlatness, 0.02, nullptr},
    // inharmonic and metallic: partials off the harmonic series
    {"Inharmonic Bloom", "inharmonic (share off the harmonics)", inharmonicC3, 0.25, nullptr},
    {"Metallic Kalimba", "inharmonic (share off the harmonics)", inharmonicC3, 0.15, nullptr},
    {"Tubular Bell", "inharmonic (share off the harmonics)", inharmonicC3, 0.15, nullptr},
    {"Soft Bell", "inharmonic (share off the harmonics)", inharmonicC3, 0.15, nullptr},
    // bell: a bright strike, its centroid well above the fundamental
    {"Tubular Bell", "bell (centroid over the fundamental)", centroidOverFundamental, 2.5, nullptr},
    {"Soft Bell", "bell (centroid over the fundamental)", centroidOverFundamental, 2.5, nullptr},
    // stab: a struck chord that dies away while the keys are held
    {"Gospel Chord Stab", "stab (dB fallen by 1.5..2.0 s)", heldFallDb, 12.0, nullptr},
    {"Min7 Stab", "stab (dB fallen by 1.5..2.0 s)", heldFallDb, 12.0, nullptr},
    // razor: a saw-bright lead
    {"FM Razor Lead", "razor (centroid Hz)", centroidC3, 1500.0, nullptr},
    {"FM Razor Lead Wide", "razor (centroid Hz)", centroidC3, 1500.0, nullptr},
    {"FM Razor Lead", "razor (centroid ratio)", centroidC3, 3.0, "Init"},
    // full: every drawbar harmonic of the note (1, 2, 3, 4, 5, 6 and 8) within 24 dB
    {"Full Drawbars", "full (harmonics within 24 dB)", harmonicsWithin24Db, 7.0, nullptr},
    {"Full Drawbars", "full (centroid ratio)", centroidC3, 2.0, "Soft Drawbars"},
    // wobble: the brightness throbs within each quarter second
    {"Wobble Bass", "wobble (dB per 250 ms)", wobbleDb, 6.0, nullptr},
    {"Wobble Bass Wide", "wobble (dB per 250 ms)", wobbleDb, 6.0, nullptr},
    // sub: the octave below the key carries the sound
    {"Sub Sine FM", "sub (share at the octave below)", subShare, 0.5, nullptr},
    {"Metallic Sub Punch", "sub (share at the octave below)", subShare, 0.3, nullptr},
    // hat: high, short and loud enough to hear in the list
    {"Noise Hat", "hat (share above 5 kHz)", hatHighShare, 0.8, nullptr},
    {"Noise Hat", "hat (loudest 100 ms RMS)", loudness, 0.06, nullptr},
};

void PrintTo(const Trait& t, std::ostream* os)
{
    *os << t.preset << ": " << t.trait;
}

class PresetNameTraitSound : public ::testing::TestWithParam<Trait>
{
};

// The entry with its patch as the default mode plays it.
PresetEntry asPlayed(const PresetEntry& e)
{
    PresetEntry played = e;
    played.patch = layer_b_render::asPlayed(e.patch, layer_b_render::kPoly);
    return played;
}

TEST_P(PresetNameTraitSound, HoldsItsName)
{
    const Trait& t = GetParam();
    const PresetEntry& e = presetNamed(t.preset);
    ASSERT_EQ(e.name, t.preset);
    double value = t.measure(asPlayed(e));
    if (t.comparedWith != nullptr)
    {
        const PresetEntry& other = presetNamed(t.comparedWith);
        ASSERT_EQ(other.name, t.comparedWith);
        const double reference = t.measure(asPlayed(other));
        ASSERT_GT(reference, 0.0);
        value /= reference;
    }
    std::printf("[ trait    ] %-20s %-38s %10.4f >= %g%s%s\n", t.preset, t.trait, value, t.atLeast,
                t.comparedWith ? " x " : "", t.comparedWith ? t.comparedWith : "");
    EXPECT_GE(value, t.atLeast) << t.preset << ": " << t.trait;
}

std::string traitName(const ::testing::TestParamInfo<Trait>& info)
{
    return asTestName(std::string(info.param.preset) + "_" + info.param.trait) + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Shipped, PresetNameTraitSound, ::testing::ValuesIn(kTraits), traitName);

// Closer than this in the feature space, two presets sound like one patch (set by listening to
// and looking at the closest pairs).
constexpr double kDistinctThreshold = 0.45;

bool wideSiblings(const std::string& a, const std::string& b)
{
    return a + " Wide" == b || b + " Wide" == a;
}

bool offered(const PresetEntry& e)
{
    const auto& current = PresetList::current();
    return std::any_of(current.begin(), current.end(), [&e](const PresetEntry& c) { return c.name == e.name; });
}

// Every pair of offered presets (the picker's list, whatever their categories) and every pair
// within a category of the full list.
TEST(PresetDistinctSound, NoTwoOfferedPresetsAndNoTwoOfACategorySoundAlikeAsPlayed)
{
    const auto& list = PresetList::legacy();
    std::vector<Features> features(list.size());
    std::vector<bool> inPicker(list.size());
    for (size_t i = 0; i < list.size(); ++i)
    {
        features[i] = preset_measures::features(layer_b_render::asPlayed(list[i].patch, layer_b_render::kPoly));
        inPicker[i] = offered(list[i]);
    }

    const std::vector<FeaturePair> pairs = closestPairs(features, [&](size_t a, size_t b) {
        return (list[a].category == list[b].category || (inPicker[a] && inPicker[b]))
               && !wideSiblings(list[a].name, list[b].name);
    });
    ASSERT_FALSE(pairs.empty());

    for (size_t i = 0; i < std::min<size_t>(10, pairs.size()); ++i)
        std::printf("[ closest  ] %.3f  %-22s %-22s (%s, %s)\n", pairs[i].d, list[pairs[i].a].name.c_str(),
                    list[pairs[i].b].name.c_str(), list[pairs[i].a].category.c_str(),
                    list[pairs[i].b].category.c_str());
    for (const FeaturePair& p : pairs)
    {
        if (p.d >= kDistinctThreshold)
            break;
        ADD_FAILURE() << list[p.a].name << " (" << list[p.a].category << ") and " << list[p.b].name << " ("
                      << list[p.b].category << ") lie " << p.d << " apart\n  " << features[p.a].describe()
                      << "\n  " << features[p.b].describe();
    }
}

// The distance sees the differences it is meant to see: a slower attack, a wider image and a
// brighter tone each move a patch well past the threshold, and a patch is at 0 from itself.
TEST(PresetDistinctMeasure, FeaturesSeparateAttackWidthAndBrightness)
{
    orvel::fm::Patch base = orvel::fm::Patch::makeDefault();
    base.setValue("character.volume", 0.3);
    const Features plain = features(base);
    EXPECT_NEAR(distance(plain, plain), 0.0, 1e-12);

    orvel::fm::Patch slow = base;
    for (int n = 0; n < 4; ++n)
        slow.setValue("ops." + std::to_string(n) + ".env.attack", 0.8);
    EXPECT_GT(distance(plain, features(slow)), 2 * kDistinctThreshold);

    orvel::fm::Patch wide = base;
    wide.setValue("voice.unison.voices", 3);
    wide.setValue("voice.unison.spread", 1.0);
    wide.setValue("character.chorus.mix", 0.6);
    wide.setValue("character.chorus.spread", 1.0);
    EXPECT_GT(distance(plain, features(wide)), 2 * kDistinctThreshold);

    orvel::fm::Patch bright = base;
    bright.setValue("routing.a.m.4", 0.9);
    EXPECT_GT(distance(plain, features(bright)), 2 * kDistinctThreshold);
}

} // namespace
