// Layer B while the mix is at 0: engine B is not rendered, so nothing may be
// left waiting for it. Patches handed over meanwhile are installed at once,
// notes started during the fade-out do not hang, and when layer B is heard
// again it follows the pedal and bend as they are then.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "synth_engine_test_support.h"

namespace
{

using namespace synth_test;

const std::vector<float>& audibleValues()
{
    static const auto v = soundValues({{"mix", 0.6f}});
    return v;
}

const std::vector<float>& silentValues()
{
    static const auto v = soundValues({{"mix", 0.0f}});
    return v;
}

TEST(SynthEngineSilentLayerB, ManyPresetsWhileSilentTheNewestPlaysWhenHeardAgain)
{
    // More hand-overs than engine B's event ring has slots: none may wait in
    // it (they would fill it and be refused, leaking).
    SynthEngine synth;
    prepareWith(synth, silentValues());
    renderBlocks(synth, 1);
    for (int i = 0; i < 600; ++i)
    {
        handOverB(synth, "P" + std::to_string(i), 1.0 + i * 0.001);
        if (i % 50 == 0)
            synth.collectGarbage();
        if (i % 7 == 0)
            renderBlocks(synth, 1);
    }
    EXPECT_EQ(synth.engineB()->currentPatch().name, "P599");
    EXPECT_EQ(synth.engineB()->sampleCounter, 0.0);
    synth.collectGarbage();

    synth.setParameters(audibleValues());
    synth.noteOn(60, 100);
    renderBlocks(synth, 1);
    EXPECT_EQ(synth.engineB()->currentPatch().name, "P599");
    EXPECT_GT(heldVoices(*synth.engineB(), 60), 0);
    EXPECT_DOUBLE_EQ(synth.getLayerBGainTarget(), 1.599);
}

TEST(SynthEngineSilentLayerB, LayerBComesBackInStep)
{
    // Each case plays a script while layer B is heard, then while it fades
    // out, then while it is silent; layer B is brought back and its engine
    // state compared with what is played at that moment.
    struct Case
    {
        const char* what;
        void (*whileHeard)(SynthEngine&);
        void (*duringFadeOut)(SynthEngine&);  // right after the mix went to 0
        void (*whileSilent)(SynthEngine&);
        bool sustain;
        double bend;
        int heldB;  // voices engine B holds after the return, before new notes
    };
    auto none = [](SynthEngine&) {};
    const Case cases[] = {
        {"pedal released while silent",
         [](SynthEngine& s) { s.setSustain(true); s.noteOn(60, 100); s.noteOff(60); }, none,
         [](SynthEngine& s) { s.setSustain(false); }, false, 0.0, 0},
        {"pedal pressed while silent", none, none,
         [](SynthEngine& s) { s.setSustain(true); }, true, 0.0, 0},
        {"bend moved while silent",
         [](SynthEngine& s) { s.pitchBend(0.75); }, none,
         [](SynthEngine& s) { s.pitchBend(-0.5); }, false, -0.5, 0},
        {"bend back to centre while silent",
         [](SynthEngine& s) { s.pitchBend(0.75); }, none,
         [](SynthEngine& s) { s.pitchBend(0.0); }, false, 0.0, 0},
        {"note from the fade-out released while silent", none,
         [](SynthEngine& s) { s.noteOn(67, 100); },
         [](SynthEngine& s) { s.noteOff(67); }, false, 0.0, 0},
        {"note from the fade-out still held", none,
         [](SynthEngine& s) { s.noteOn(67, 100); }, none, false, 0.0, 0},
        {"note from the fade-out sustained by the pedal", none,
         [](SynthEngine& s) { s.setSustain(true); s.noteOn(67, 100); s.noteOff(67); },
         [](SynthEngine& s) { s.setSustain(false); }, false, 0.0, 0},
        {"notes and pedal played only while silent", none, none,
         [](SynthEngine& s) { s.noteOn(50, 90); s.setSustain(true); s.noteOff(50); s.allNotesOff(); },
         true, 0.0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SynthEngine synth;
        prepareWith(synth, audibleValues());
        renderBlocks(synth, 40);
        c.whileHeard(synth);
        renderBlocks(synth, 1);
        synth.setParameters(silentValues());
        renderBlocks(synth, 2);
        ASSERT_GT(synth.getSmoothedMix(), 0.0001);
        c.duringFadeOut(synth);
        renderBlocks(synth, 40);
        ASSERT_EQ(synth.getSmoothedMix(), 0.0);
        const double frozen = synth.engineB()->sampleCounter;
        c.whileSilent(synth);
        renderBlocks(synth, 10);
        EXPECT_EQ(synth.engineB()->sampleCounter, frozen);

        synth.setParameters(audibleValues());
        renderBlocks(synth, 1);
        const auto& b = *synth.engineB();
        EXPECT_EQ(b.sustain, c.sustain);
        EXPECT_DOUBLE_EQ(b.bend, c.bend);
        EXPECT_EQ(heldVoices(b), c.heldB);
        for (int note = 0; note < 128; ++note)
            EXPECT_EQ(synth.mappedNote(note), -1) << note;

        // A new note plays and releases normally on the returned layer.
        synth.noteOn(72, 100);
        renderBlocks(synth, 1);
        EXPECT_GT(heldVoices(b, 72), 0);
        synth.noteOff(72);
        synth.setSustain(false);
        renderBlocks(synth, 1);
        EXPECT_EQ(heldVoices(b), 0);
    }
}

TEST(SynthEngineSilentLayerB, MixRaisedAndDroppedBeforeAnyBlockLeavesNothingBehind)
{
    // Layer B counts as audible for the events between the two changes,
    // though no block renders it: they must not stay queued for later.
    SynthEngine synth;
    prepareWith(synth, silentValues());
    renderBlocks(synth, 1);
    synth.setParameters(audibleValues());
    synth.noteOn(60, 100);
    synth.setSustain(true);
    handOverB(synth, "quick", 1.0);
    synth.setParameters(silentValues());
    EXPECT_EQ(synth.mappedNote(60), -1);
    EXPECT_EQ(synth.engineB()->currentPatch().name, "quick");
    EXPECT_EQ(heldVoices(*synth.engineB()), 0);
    synth.setSustain(false);
    renderBlocks(synth, 5);
    EXPECT_EQ(synth.engineB()->sampleCounter, 0.0);

    synth.setParameters(audibleValues());
    renderBlocks(synth, 1);
    EXPECT_FALSE(synth.engineB()->sustain);
    EXPECT_EQ(heldVoices(*synth.engineB()), 0);
}

TEST(SynthEngineSilentLayerB, PresetsHandedOverDuringTheMixFadeOutAreInstalled)
{
    SynthEngine synth;
    prepareWith(synth, audibleValues());
    renderBlocks(synth, 40);
    // Mix to 0 first, then two presets while the mix is still fading: both
    // wait for the cross-fade and are in place, with their gain, once layer B
    // is silent.
    synth.setParameters(silentValues());
    renderBlocks(synth, 1);
    handOverB(synth, "first", 1.0);
    handOverB(synth, "second", 3.0);
    ASSERT_TRUE(synth.hasPendingLayerB());
    renderBlocks(synth, 60);
    EXPECT_FALSE(synth.hasPendingLayerB());
    EXPECT_EQ(synth.engineB()->currentPatch().name, "second");
    EXPECT_DOUBLE_EQ(synth.getLayerBGainTarget(), 3.0);
}

TEST(SynthEngineSilentLayerB, ReturningLayerBFadesInFromSilence)
{
    // No jump when layer B comes back: the first block after the mix is
    // raised again starts where the layer A-only output was.
    SynthEngine synth;
    prepareWith(synth, soundValues({{"mix", 0.0f}, {"space", 0.0f}}));
    synth.noteOn(60, 100);
    Stereo out;
    renderBlocks(synth, 20, &out);
    handOverB(synth, "loud", 8.0);
    synth.setParameters(soundValues({{"mix", 1.0f}, {"space", 0.0f}}));
    renderBlocks(synth, 1, &out);
    const size_t edge = 20 * kBlock;
    EXPECT_NEAR(out.left[edge], out.left[edge - 1], 0.05f);
}

} // namespace
