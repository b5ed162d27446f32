// Loudness of the offered layer B presets through the plug-in: each preset as the default mode
// plays it (Poly, envelope controls centred) at a 48 kHz host rate, times the level gain that the
// layer B worker measures on the preset. The level gain evens out the presets' RMS; what a
// listener compares is the K-weighted loudness of a held chord, which the gain's rule does not
// see (brightness, a stab's short peak), so the bank is staged until every offered preset lies
// within 5 LU of the median.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "processor/core/preset_list.h"
#include "processor/layer_b_render.h"
#include "processor/preset_measures.h"

using layer_b_render::playedLoudnessDb;

namespace
{

constexpr double kSpreadLu = 5.0;

TEST(PresetPlayedLoudnessSound, OfferedPresetsLieWithin5LuOfTheMedian)
{
    struct Measured
    {
        std::string name;
        double db;
    };
    std::vector<Measured> measured;
    for (const PresetEntry& e : PresetList::current())
        if (e.name != "Init") // the registry default, kept as the registry defines it
            measured.push_back({e.name, playedLoudnessDb(e.patch)});
    ASSERT_GT(measured.size(), 100u);

    std::vector<double> sorted;
    for (const Measured& m : measured)
        sorted.push_back(m.db);
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    std::printf("[ loudness ] median %.2f dB, %.2f .. %+.2f LU from it\n", median, sorted.front() - median,
                sorted.back() - median);
    for (const Measured& m : measured)
        EXPECT_LE(std::fabs(m.db - median), kSpreadLu) << m.name << " lies " << m.db - median << " LU from the median";
}

// The measure follows the level gain and what the default mode plays: a preset twice as loud
// before the gain reads the same after it; the same preset stored mono reads louder, since the
// gain then hears one note of the chord that Poly plays; a silent preset (gain 1) reads far below.
TEST(PresetPlayedLoudnessMeasure, FollowsTheGainAndTheDefaultMode)
{
    orvel::fm::Patch base = orvel::fm::Patch::makeDefault();
    base.setValue("character.volume", 0.2);
    const double reference = playedLoudnessDb(base);

    orvel::fm::Patch louder = base;
    louder.setValue("character.volume", 0.4);
    EXPECT_NEAR(playedLoudnessDb(louder), reference, 0.5);

    orvel::fm::Patch mono = base;
    mono.setValue("voice.mode", 1);
    EXPECT_GT(playedLoudnessDb(mono), reference + 3.0);

    orvel::fm::Patch silent = base;
    silent.setValue("character.volume", 0.0);
    EXPECT_LT(playedLoudnessDb(silent), reference - 60.0);
}

} // namespace
