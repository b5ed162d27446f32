// Headroom and DC offset of every shipped preset as layer B plays it: in each of the three modes
// (Mono, Uni, Poly) with the envelope controls centred, the patch that the layer B recipe builds
// from the preset. The engine's output soft clip starts at 0.9, and the level gain of layer B is
// applied after it, so a preset that reaches the knee on a plain chord is distorted whatever its
// gain; a DC offset summed over a chord eats headroom and thumps at the note edges. One test per
// preset so that the renders run in parallel.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "processor/core/preset_list.h"
#include "processor/layer_b_render.h"
#include "processor/preset_measures.h"
#include "processor/shipped_preset_params.h"

using namespace preset_measures;
using namespace shipped_presets;
using layer_b_render::asPlayed;
using layer_b_render::dcOffset;

namespace
{

constexpr double kKnee = 0.9;
constexpr double kKneeShare = 0.0001; // of the six-note chord's samples
constexpr double kDcLimit = 5e-4;

class PresetHeadroomSound : public ::testing::TestWithParam<std::string>
{
};

TEST_P(PresetHeadroomSound, ChordsStayBelowTheSoftClipWithoutDcInEveryMode)
{
    const PresetEntry& e = presetNamed(GetParam());
    ASSERT_EQ(e.name, GetParam());
    if (e.name == "Init")
        GTEST_SKIP() << "Init is the registry-default patch, kept as the registry defines it";

    for (int mode : layer_b_render::kModes)
    {
        SCOPED_TRACE(layer_b_render::modeName(mode));
        const orvel::fm::Patch played = asPlayed(e.patch, mode);

        const Stereo plain = renderFourNoteChord(played);
        EXPECT_LT(peak(plain), kKnee) << "four notes at velocity 100";
        EXPECT_LT(dcOffset(plain), kDcLimit) << "four notes at velocity 100";

        const Stereo full = renderSixNoteChordFull(played);
        EXPECT_LT(preset_render::clippedShare(full), kKneeShare)
            << "six notes at velocity 127, peak " << peak(full);
        EXPECT_LT(dcOffset(full), kDcLimit) << "six notes at velocity 127";
    }
}

INSTANTIATE_TEST_SUITE_P(Shipped, PresetHeadroomSound, ::testing::ValuesIn(allNames()), testName);

// Two shipped presets on every build, also the sanitised ones: the default layer B preset and
// the loudest organ registration, as the default mode plays them.
TEST(PresetHeadroomSample, DefaultPresetAndFullOrganStayBelowTheKnee)
{
    for (const char* name : {"Warm Blanket", "Full Drawbars"})
    {
        SCOPED_TRACE(name);
        const PresetEntry& e = presetNamed(name);
        ASSERT_EQ(e.name, name);
        const orvel::fm::Patch played = asPlayed(e.patch, layer_b_render::kPoly);
        EXPECT_LT(peak(renderFourNoteChord(played)), kKnee);
        EXPECT_LT(preset_render::clippedShare(renderSixNoteChordFull(played)), kKneeShare);
    }
}

// The fixtures themselves: the default patch, whose single carrier at full level stacks up on
// a chord, does reach the knee, so the measurement can see what it guards against; a carrier
// fed back on itself holds a DC offset that the chord sums, and a 20 Hz high-pass removes it.
TEST(PresetHeadroomMeasure, TheDefaultPatchReachesTheKneeOnAFullChord)
{
    const orvel::fm::Patch loud = orvel::fm::Patch::makeDefault();
    EXPECT_GT(preset_render::clippedShare(renderSixNoteChordFull(loud)), kKneeShare);
    orvel::fm::Patch quiet = loud;
    quiet.setValue("character.volume", 0.3);
    EXPECT_LT(peak(renderSixNoteChordFull(quiet)), kKnee);
}

TEST(PresetHeadroomMeasure, AFedBackCarrierHoldsADcOffsetThatAHighPassRemoves)
{
    orvel::fm::Patch fedBack = orvel::fm::Patch::makeDefault();
    fedBack.setValue("routing.a.m.0", 0.85);
    fedBack.setValue("character.volume", 0.5);
    EXPECT_GT(dcOffset(renderSixNoteChordFull(fedBack)), 1.5 * kDcLimit);

    orvel::fm::Patch blocked = fedBack;
    blocked.setValue("filter.type", 3); // 12 dB high-pass
    blocked.setValue("filter.cutoff", 20.0);
    blocked.setValue("filter.reso", 0.0);
    EXPECT_LT(dcOffset(renderSixNoteChordFull(blocked)), kDcLimit);

    Stereo offset;
    offset.left.assign(1000, 0.25f);
    offset.right.assign(1000, -0.5f);
    EXPECT_NEAR(dcOffset(offset), 0.5, 1e-9);
}

} // namespace
