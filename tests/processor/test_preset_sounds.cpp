// Every shipped preset rendered as the loudness measurement plays it (notes 48, 55, 60 and 64 at
// velocity 100, 2.5 s at 32 kHz), and the traits that its name and category promise, measured
// from the render. One test per preset, so that the renders run in parallel under CTest.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "processor/core/preset_list.h"
#include "processor/preset_render.h"
#include "processor/shipped_preset_params.h"

using namespace preset_render;
using namespace shipped_presets;

namespace
{

struct Measured
{
    double loudest = 0.0;  // loudest 100 ms window RMS
    bool finite = true;
    double clipped = 0.0;  // share of samples in the soft clip's range
    double rise = 0.0;     // seconds from the note-on to half of the loudest 10 ms RMS
    double late = 0.0;     // RMS over 2.0..2.5 s relative to the loudest 10 ms RMS
    double centroid = 0.0; // Hz over 0.1..1.0 s
    double early = 0.0;    // Hz over the first 64 ms after the note-on
    double settled = 0.0;  // Hz over 0.25..0.44 s
    double width = 0.0;    // side energy over mid energy
};

Measured measure(const orvel::fm::Patch& patch)
{
    Measured m;
    const Stereo s = renderLevelChord(patch);
    m.loudest = loudestWindowRms(s);
    m.finite = allFinite(s);
    m.clipped = clippedShare(s);
    m.rise = riseTime(s, 0.5);
    const std::vector<double> env = rmsEnvelope(s, 320);
    const double peak = env.empty() ? 0.0 : *std::max_element(env.begin(), env.end());
    m.late = peak > 0.0 ? std::sqrt(midEnergy(s, 64000, 80000)) / peak : 0.0;
    m.centroid = spectralCentroid(s, 3200, 32000);
    m.early = spectralCentroid(s, 320, 320 + 2048);
    m.settled = spectralCentroid(s, 8000, 8000 + 3 * 2048);
    const double mid = midEnergy(s, 0, s.size());
    m.width = mid > 0.0 ? sideEnergy(s, 0, s.size()) / mid : 0.0;
    return m;
}

bool inCategory(const PresetEntry& e, std::initializer_list<const char*> categories)
{
    for (const char* c : categories)
        if (e.category == c)
            return true;
    return false;
}

bool named(const PresetEntry& e, std::initializer_list<const char*> names)
{
    for (const char* n : names)
        if (e.name == n)
            return true;
    return false;
}

// Sustained sounds that swell in: strings, choirs, pads and drones, and the pads of other
// categories.
bool swellsIn(const PresetEntry& e)
{
    return inCategory(e, {"Strings", "Choir", "Pad", "Drone"})
           || named(e, {"Vowel Pad", "Tempo Morph", "Wind Noise Pad", "Organ Pad", "Chapel Pad",
                        "Sus Chord Bloom", "Add9 Bloom", "Cosmic Cathedral", "Mega Unison Digital",
                        "Morph Engine A/B"});
}

// Struck or plucked sounds: a fast attack and a decay while the keys are still held.
bool strikesAndDecays(const PresetEntry& e)
{
    return inCategory(e, {"Keys", "Keys/Bell", "Bell", "Mallet", "Pluck"})
           || (e.category == "Perc/FX" && e.name != "Wind Noise Pad")
           || named(e, {"Glass Keys", "Bell Garden", "Metal Perc", "Noise Hat"});
}

class PresetSound : public ::testing::TestWithParam<std::string>
{
};

std::string describe(const Measured& m)
{
    char text[256];
    std::snprintf(text, sizeof text,
                  "rms %.4f clipped %.4f rise %.3f s late %.3f centroid %.0f Hz (early %.0f, "
                  "settled %.0f) width %.3f",
                  m.loudest, m.clipped, m.rise, m.late, m.centroid, m.early, m.settled, m.width);
    return text;
}

TEST_P(PresetSound, LevelAndCategoryTraits)
{
    const PresetEntry& e = presetNamed(GetParam());
    ASSERT_EQ(e.name, GetParam());
    const Measured m = measure(e.patch);
    SCOPED_TRACE(e.name + " (" + e.category + "): " + describe(m));

    // The level gain 0.3 / rms stays inside 0.25..8 without clamping.
    EXPECT_TRUE(m.finite);
    EXPECT_GE(m.loudest, 0.0375);
    EXPECT_LE(m.loudest, 1.2);
    EXPECT_LT(m.clipped, 0.01);

    if (swellsIn(e))
    {
        EXPECT_GE(m.rise, 0.15);
    }
    if (strikesAndDecays(e))
    {
        EXPECT_LE(m.rise, 0.03);
        EXPECT_LE(m.late, 0.3);
    }
    if (e.category == "Organ" || named(e, {"Drawbar Organ", "Drawbar Organ Wide", "Quartal Cluster"}))
    {
        EXPECT_GE(m.late, 0.5); // held organ tones do not fade
    }
    if (e.category == "Organ" && !named(e, {"Organ Pad", "Chapel Pad"}))
    {
        EXPECT_LE(m.rise, 0.03);
    }
    if (e.category == "Bass")
    {
        EXPECT_LT(m.centroid, 400.0);
    }
    if (e.category == "Brass" || e.name == "Brass Lead")
    {
        EXPECT_GT(m.settled, 1.3 * m.early); // the modulation index rises after the attack
    }
    if (e.category == "Lead" || e.category == "Bass")
    {
        EXPECT_LE(m.rise, 0.05);
    }
}

INSTANTIATE_TEST_SUITE_P(Shipped, PresetSound, ::testing::ValuesIn(allNames()), testName);

TEST(PresetSoundWide, WideVariantsSpreadWiderThanTheirBase)
{
    int checked = 0;
    for (const PresetEntry& e : PresetList::legacy())
    {
        const std::string suffix = " Wide";
        if (e.name.size() <= suffix.size()
            || e.name.compare(e.name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string baseName = e.name.substr(0, e.name.size() - suffix.size());
        const PresetEntry& base = presetNamed(baseName);
        if (base.name != baseName)
            continue; // "Vowel Choir Wide" has no narrow sibling
        SCOPED_TRACE(e.name);
        const Measured wide = measure(e.patch);
        const Measured narrow = measure(base.patch);
        EXPECT_EQ(e.category, base.category);
        EXPECT_GT(wide.width, narrow.width + 0.3) << "wide " << wide.width << " base " << narrow.width;
        ++checked;
    }
    EXPECT_EQ(checked, 5);
}

} // namespace
