// Headroom of every shipped preset: the engine's output soft clip starts at 0.9, and the level
// gain of layer B is applied after it, so a preset that reaches the knee on a plain chord is
// distorted whatever its gain. One test per preset so that the renders run in parallel.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "processor/core/preset_list.h"
#include "processor/preset_measures.h"
#include "processor/shipped_preset_params.h"

using namespace preset_measures;
using namespace shipped_presets;

namespace
{

class PresetHeadroomSound : public ::testing::TestWithParam<std::string>
{
};

TEST_P(PresetHeadroomSound, ChordsStayBelowTheSoftClip)
{
    const PresetEntry& e = presetNamed(GetParam());
    ASSERT_EQ(e.name, GetParam());
    if (e.name == "Init")
        GTEST_SKIP() << "Init is the registry-default patch, kept as the registry defines it";

    const Stereo plain = renderFourNoteChord(e.patch);
    EXPECT_LT(peak(plain), 0.9) << "four notes at velocity 100";

    const Stereo full = renderSixNoteChordFull(e.patch);
    EXPECT_LT(preset_render::clippedShare(full), 0.0001)
        << "six notes at velocity 127, peak " << peak(full);
}

INSTANTIATE_TEST_SUITE_P(Shipped, PresetHeadroomSound, ::testing::ValuesIn(allNames()), testName);

// Two shipped presets on every build, also the sanitised ones: the default layer B preset and
// the loudest organ registration.
TEST(PresetHeadroomSample, DefaultPresetAndFullOrganStayBelowTheKnee)
{
    for (const char* name : {"Warm Blanket", "Full Drawbars"})
    {
        SCOPED_TRACE(name);
        const PresetEntry& e = presetNamed(name);
        ASSERT_EQ(e.name, name);
        EXPECT_LT(peak(renderFourNoteChord(e.patch)), 0.9);
        EXPECT_LT(preset_render::clippedShare(renderSixNoteChordFull(e.patch)), 0.0001);
    }
}

// The fixture itself: the default patch, whose single carrier at full level stacks up on a
// chord, does reach the knee, so the measurement can see what it guards against.
TEST(PresetHeadroomMeasure, TheDefaultPatchReachesTheKneeOnAFullChord)
{
    const orvel::fm::Patch loud = orvel::fm::Patch::makeDefault();
    EXPECT_GT(preset_render::clippedShare(renderSixNoteChordFull(loud)), 0.0001);
    orvel::fm::Patch quiet = loud;
    quiet.setValue("character.volume", 0.3);
    EXPECT_LT(peak(renderSixNoteChordFull(quiet)), 0.9);
}

} // namespace
