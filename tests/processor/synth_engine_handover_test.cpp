// Layer B patch hand-overs: installed at once, or through a fade-out and
// fade-in while layer B is heard; the order in which waiting patches reach
// engine B; the level gain that comes with them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "synth_engine_test_support.h"

namespace
{

using namespace synth_test;
using Names = std::vector<std::string>;

// An audible layer B whose smoothers have settled.
void prepareAudible(SynthEngine& synth)
{
    prepareWith(synth, soundValues({{"mix", 0.5f}}));
    synth.noteOn(60, 100);
    renderBlocks(synth, 40);
    takeRetiredNames(synth);
}

TEST(SynthEngineHandover, SixPresetsDuringOneFadeInstallInOrderAndTheLastPlays)
{
    SynthEngine synth;
    prepareAudible(synth);
    const Names before = {synth.engineB()->currentPatch().name};

    struct Step { const char* name; double gain; bool pending; int superseded; };
    const Step steps[] = {
        {"P1", 1.5, true, 0}, {"P2", 1.6, true, 1}, {"P3", 1.7, true, 2},
        {"P4", 1.8, true, 3}, {"P5", 1.9, true, 4}, {"P6", 2.0, true, 4},
    };
    for (const Step& s : steps)
    {
        handOverB(synth, s.name, s.gain);
        EXPECT_EQ(synth.hasPendingLayerB(), s.pending) << s.name;
        EXPECT_EQ(synth.supersededCount(), s.superseded) << s.name;
    }
    // The fifth was pushed out to engine B at once; it is in place after the
    // next block, while layer B is still fading out.
    renderBlocks(synth, 1);
    EXPECT_EQ(synth.engineB()->currentPatch().name, "P5");
    EXPECT_TRUE(synth.hasPendingLayerB());
    EXPECT_DOUBLE_EQ(synth.getLayerBGainTarget(), 1.0);

    // The 2 ms fade reaches 0.001 within a few blocks; then everything is
    // installed, superseded ones first.
    renderBlocks(synth, 8);
    EXPECT_FALSE(synth.hasPendingLayerB());
    EXPECT_EQ(synth.supersededCount(), 0);
    EXPECT_EQ(synth.engineB()->currentPatch().name, "P6");
    EXPECT_EQ(takeRetiredNames(synth), (Names{before[0], "P5", "P1", "P2", "P3", "P4"}));
    EXPECT_DOUBLE_EQ(synth.getLayerBGainTarget(), 2.0);
}

TEST(SynthEngineHandover, HowEachHandOverIsInstalled)
{
    struct Case
    {
        const char* what;
        float mix;            // 0: layer B silent
        bool pendingBefore;   // a preset is already waiting (audible cases)
        double gain;          // of the hand-over; -1: none
        bool fades;           // the patch waits for a fade-out
        Names installedAfterOneBlock;  // retired names after one block, the initial patch as "*"
    };
    const Case cases[] = {
        {"envelope rebuild while audible", 0.5f, false, -1.0, false, {"*"}},
        {"new preset while audible", 0.5f, false, 1.2, true, {}},
        {"envelope rebuild while a preset waits", 0.5f, true, -1.0, true, {}},
        {"new preset while silent", 0.0f, false, 1.2, false, {"*"}},
        {"envelope rebuild while silent", 0.0f, false, -1.0, false, {"*"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SynthEngine synth;
        prepareWith(synth, soundValues({{"mix", c.mix}}));
        renderBlocks(synth, 40);
        takeRetiredNames(synth);
        const std::string initial = synth.engineB()->currentPatch().name;
        if (c.pendingBefore)
            handOverB(synth, "waiting", 1.0);
        handOverB(synth, "new", c.gain);
        EXPECT_EQ(synth.hasPendingLayerB(), c.fades);
        renderBlocks(synth, 1);
        Names expected;
        for (const auto& n : c.installedAfterOneBlock)
            expected.push_back(n == "*" ? initial : n);
        EXPECT_EQ(takeRetiredNames(synth), expected);
        renderBlocks(synth, 10);
        EXPECT_EQ(synth.engineB()->currentPatch().name, "new");
        if (c.gain >= 0.0)
        {
            EXPECT_DOUBLE_EQ(synth.getLayerBGainTarget(), c.gain);
        }
    }
}

TEST(SynthEngineHandover, HandOverWhileSilentWithAPresetWaitingInstallsBothAtOnce)
{
    SynthEngine synth;
    prepareAudible(synth);
    const std::string initial = synth.engineB()->currentPatch().name;
    handOverB(synth, "waiting", 1.5);
    ASSERT_TRUE(synth.hasPendingLayerB());

    // Mix to 0 before the fade-out completes: layer B falls silent with the
    // preset still waiting.
    synth.setParameters(soundValues({{"mix", 0.0f}}));
    renderBlocks(synth, 60);
    ASSERT_EQ(synth.getSmoothedMix(), 0.0);

    handOverB(synth, "new", 0.8);
    EXPECT_FALSE(synth.hasPendingLayerB());
    EXPECT_EQ(synth.engineB()->currentPatch().name, "new");
    EXPECT_EQ(takeRetiredNames(synth), (Names{initial, "waiting"}));
    EXPECT_DOUBLE_EQ(synth.getLayerBGainTarget(), 0.8);
}

TEST(SynthEngineHandover, LayerAPatchIsInstalledAtOnce)
{
    SynthEngine synth;
    prepareAudible(synth);
    PatchHandover h;
    h.layerA = namedPatch("strings");
    h.layerB = namedPatch("b");
    synth.installHandover(h);
    EXPECT_EQ(h.layerA, nullptr);
    EXPECT_EQ(h.layerB, nullptr);
    EXPECT_EQ(h.layerBGain, -1.0);
    renderBlocks(synth, 1);
    EXPECT_EQ(synth.engineA()->currentPatch().name, "strings");
    EXPECT_EQ(synth.engineB()->currentPatch().name, "b");
}

TEST(SynthEngineHandover, GainAloneMovesTheTargetAndLayerBGlidesToIt)
{
    SynthEngine synth;
    prepareAudible(synth);
    PatchHandover h;
    h.layerBGain = 4.0;
    synth.installHandover(h);
    EXPECT_EQ(h.layerBGain, -1.0);
    EXPECT_DOUBLE_EQ(synth.getLayerBGainTarget(), 4.0);
    EXPECT_FALSE(synth.hasPendingLayerB());
}

TEST(SynthEngineHandover, CrossFadeDipsLayerBAndBringsItBack)
{
    // Layer B alone (mix 1, no reverb, volume low enough to stay linear):
    // its level falls to silence within a few milliseconds of a new preset
    // and comes back afterwards.
    SynthEngine synth;
    prepareWith(synth, soundValues({{"mix", 1.0f}, {"space", 0.0f}, {"volume", 0.3f}}));
    synth.noteOn(60, 100);
    renderBlocks(synth, 80);
    handOverB(synth, "next", 1.0);
    Stereo out;
    renderBlocks(synth, 40, &out);
    auto blockPeak = [&](int block) {
        float peak = 0.0f;
        for (int i = block * kBlock; i < (block + 1) * kBlock; ++i)
            peak = std::max(peak, std::abs(out.left[static_cast<size_t>(i)]));
        return peak;
    };
    EXPECT_GT(blockPeak(0), 0.01f);
    EXPECT_LT(blockPeak(2), blockPeak(0) * 0.01f);  // faded out within the third block
    EXPECT_GT(blockPeak(20), blockPeak(0) * 0.3f);   // and back
    EXPECT_EQ(synth.engineB()->currentPatch().name, "next");
}

TEST(SynthEngineHandover, PrepareDropsWaitingPatches)
{
    SynthEngine synth;
    prepareAudible(synth);
    handOverB(synth, "a", 1.0);
    handOverB(synth, "b", 1.0);
    ASSERT_TRUE(synth.hasPendingLayerB());
    synth.prepare(kRate, kBlock);
    EXPECT_FALSE(synth.hasPendingLayerB());
    EXPECT_EQ(synth.supersededCount(), 0);
}

} // namespace
