// How SynthEngine passes notes to its two engines: the layer B note map,
// transposition, and what reaches engine B while layer B is silent.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "synth_engine_test_support.h"

namespace
{

using namespace synth_test;

TEST(SynthEngineRouting, TranspositionTable)
{
    struct Case { float bPitch; int semitones; };
    const Case cases[] = {
        {0.0f, -24}, {0.12f, -24}, {0.125f, -12}, {0.25f, -12}, {0.374f, -12}, {0.375f, 0},
        {0.5f, 0},   {0.625f, 7},  {0.75f, 7},    {0.875f, 12}, {1.0f, 12},
        // out of range values are clamped, a NaN reads as the default (0)
        {-3.0f, -24}, {7.0f, 12}, {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases)
    {
        SynthEngine synth;
        prepareWith(synth, soundValues({{"mix", 0.5f}, {"b_pitch", c.bPitch}}));
        EXPECT_EQ(synth.layerBTransposition(), c.semitones) << "b_pitch " << c.bPitch;
        // mappedNote reports the engine B note stored when the note starts, so a note-on must come
        // first. For example, with b_pitch 0.0, note 60 is stored as 36.
        synth.noteOn(60, 100);
        EXPECT_EQ(synth.mappedNote(60), 60 + c.semitones) << "b_pitch " << c.bPitch;
    }
}

// Keys outside 0..127 still reach engine A, clamped (130 plays at 127, -5 at 0). They get no map
// entry (-1) and nothing on engine B. In-range notes that transpose past an edge are clamped
// instead of dropped.
TEST(SynthEngineRouting, NotesReachEngineBAtTheirMappedNote)
{
    struct Case
    {
        const char* what;
        float bPitch;
        int note;
        int expectedMap;      // after the note on
        int heldA;            // engine A voices held at key heldAKey
        int heldAKey;
        int heldBKey;         // -1: engine B holds nothing
    };
    const Case cases[] = {
        {"plain", 0.5f, 60, 60, 1, 60, 60},
        {"+12 on 120 clamps to 127", 1.0f, 120, 127, 1, 120, 127},
        {"-24 on 10 clamps to 0", 0.0f, 10, 0, 1, 10, 0},
        {"note 130 goes to A only", 1.0f, 130, -1, 1, 127, -1},
        {"note -5 goes to A only", 0.5f, -5, -1, 1, 0, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SynthEngine synth;
        prepareWith(synth, soundValues({{"mix", 0.5f}, {"b_pitch", c.bPitch}}));
        synth.noteOn(c.note, 100);
        EXPECT_EQ(synth.mappedNote(c.note), c.expectedMap);
        renderBlocks(synth, 1);
        // This is only a lower bound on engine A's voices at the key. The test does not fix how
        // many voices a key may take.
        EXPECT_GE(heldVoices(*synth.engineA(), c.heldAKey), c.heldA);
        if (c.heldBKey < 0)
        {
            EXPECT_EQ(activeVoices(*synth.engineB()), 0);
        }
        else
        {
            EXPECT_GT(heldVoices(*synth.engineB(), c.heldBKey), 0);
            // Equality with the any-key count proves that engine B holds voices only at the mapped
            // key. For example, note 120 under +12 sounds at key 127 and nowhere else.
            EXPECT_EQ(heldVoices(*synth.engineB(), c.heldBKey), heldVoices(*synth.engineB()));
        }
    }
}

// Note 130 has no map entry, so its note-on and note-off must leave note 64's entry and its engine
// B voice untouched.
TEST(SynthEngineRouting, NoteOutsideTheRangeLeavesTheMapAlone)
{
    SynthEngine synth;
    prepareWith(synth, soundValues({{"mix", 0.5f}}));
    synth.noteOn(64, 100);
    synth.noteOn(130, 100);
    synth.noteOff(130);
    EXPECT_EQ(synth.mappedNote(64), 64);
    renderBlocks(synth, 1);
    EXPECT_GT(heldVoices(*synth.engineB(), 64), 0);
}

// The B note is fixed at note-on. After b_pitch moves to +12, note 60 still maps to 60, so its
// note-off releases B key 60 and key 72 never sounds.
TEST(SynthEngineRouting, NoteHeldWhileBPitchChangesIsReleasedAtItsOwnBNote)
{
    SynthEngine synth;
    prepareWith(synth, soundValues({{"mix", 0.5f}, {"b_pitch", 0.5f}}));
    synth.noteOn(60, 100);
    renderBlocks(synth, 1);
    synth.setParameters(soundValues({{"mix", 0.5f}, {"b_pitch", 1.0f}}));
    EXPECT_EQ(synth.mappedNote(60), 60);
    synth.noteOff(60);
    EXPECT_EQ(synth.mappedNote(60), -1);
    renderBlocks(synth, 1);
    const auto& b = *synth.engineB();
    EXPECT_EQ(heldVoices(b), 0);
    EXPECT_GT(activeVoices(b, 60), 0);  // releasing
    EXPECT_EQ(activeVoices(b, 72), 0);
}

// A second note-on for a held key first releases the B note stored for it (72 under +12). It then
// starts the new one at the current mapping (60), so 72 is left releasing, not held.
TEST(SynthEngineRouting, SecondNoteOnReleasesTheOldBNoteFirst)
{
    SynthEngine synth;
    prepareWith(synth, soundValues({{"mix", 0.5f}, {"b_pitch", 1.0f}}));
    synth.noteOn(60, 100);
    renderBlocks(synth, 1);
    synth.setParameters(soundValues({{"mix", 0.5f}, {"b_pitch", 0.5f}}));
    synth.noteOn(60, 90);
    EXPECT_EQ(synth.mappedNote(60), 60);
    renderBlocks(synth, 1);
    const auto& b = *synth.engineB();
    EXPECT_EQ(heldVoices(b, 72), 0);
    EXPECT_GT(activeVoices(b, 72), 0);
    EXPECT_GT(heldVoices(b, 60), 0);
    synth.noteOff(60);
    renderBlocks(synth, 1);
    EXPECT_EQ(heldVoices(b), 0);
}

// Pedal and bend are checked only after a block has rendered. allNotesOff clears the map at once,
// and both engines have released every voice by the next block.
TEST(SynthEngineRouting, PedalBendAndAllNotesOffReachBothEngines)
{
    SynthEngine synth;
    prepareWith(synth, soundValues({{"mix", 0.5f}}));
    synth.noteOn(60, 100);
    synth.noteOn(64, 100);
    synth.setSustain(true);
    synth.pitchBend(-0.25);
    renderBlocks(synth, 1);
    for (const auto* e : {synth.engineA(), synth.engineB()})
    {
        EXPECT_TRUE(e->sustain);
        EXPECT_DOUBLE_EQ(e->bend, -0.25);
    }
    synth.allNotesOff();
    EXPECT_EQ(synth.mappedNote(60), -1);
    EXPECT_EQ(synth.mappedNote(64), -1);
    renderBlocks(synth, 1);
    EXPECT_EQ(heldVoices(*synth.engineA()), 0);
    EXPECT_EQ(heldVoices(*synth.engineB()), 0);
}

// With the mix at 0 from the start, no note gets a map entry. Engine B's sample counter staying at
// 0 over 20 blocks shows it is never rendered. Pedal and bend are not passed on to it either.
TEST(SynthEngineRouting, MixAtZeroFromTheStartNeverTouchesEngineB)
{
    SynthEngine synth;
    prepareWith(synth, soundValues({{"mix", 0.0f}}));
    synth.noteOn(60, 100);
    synth.setSustain(true);
    synth.pitchBend(0.5);
    EXPECT_EQ(synth.mappedNote(60), -1);
    renderBlocks(synth, 20);
    const auto& b = *synth.engineB();
    EXPECT_EQ(b.sampleCounter, 0.0);
    EXPECT_EQ(activeVoices(b), 0);
    EXPECT_FALSE(b.sustain);
    EXPECT_EQ(b.bend, 0.0);
    EXPECT_GT(heldVoices(*synth.engineA()), 0);
}

TEST(SynthEngineRouting, MixAtZeroOutputIsLayerAAloneWhateverLayerBHolds)
{
    // The same layer A play with two different layer B patches: with the
    // mix at 0 layer B contributes nothing.
    Stereo outputs[2];
    for (int run = 0; run < 2; ++run)
    {
        SynthEngine synth;
        prepareWith(synth, soundValues({{"mix", 0.0f}}));
        if (run == 1)
        {
            PatchHandover h;
            h.layerB = namedPatch("loud");
            // Operator 0 at full level plus a gain of 8 would make any leak of layer B plainly
            // visible in the output.
            h.layerB->setValue("ops.0.level", 1.0);
            h.layerBGain = 8.0;
            synth.installHandover(h);
        }
        synth.noteOn(48, 110);
        synth.noteOn(55, 110);
        renderBlocks(synth, 40, &outputs[run]);
    }
    // The comparison is bit-exact because layer B must add nothing at all, not merely something
    // small.
    EXPECT_EQ(outputs[0].left, outputs[1].left);
    EXPECT_EQ(outputs[0].right, outputs[1].right);
    float peak = 0.0f;
    for (float x : outputs[0].left)
        peak = std::max(peak, std::abs(x));
    // This guards against both runs passing by being silent.
    EXPECT_GT(peak, 0.01f);
}

TEST(SynthEngineRouting, MixMovedToZeroReleasesBAndStopsRenderingItAfterTheFade)
{
    SynthEngine synth;
    const auto audible = soundValues({{"mix", 0.5f}});
    prepareWith(synth, audible);
    synth.noteOn(60, 100);
    renderBlocks(synth, 60);  // the mix smoother settles at 0.5
    ASSERT_GT(heldVoices(*synth.engineB()), 0);

    // The map is cleared at once, but engine B keeps rendering until the smoothed mix passes its
    // floor.
    synth.setParameters(soundValues({{"mix", 0.0f}}));
    EXPECT_EQ(synth.mappedNote(60), -1);

    // The smoothed mix falls by 0.2 % per sample; the block in which it
    // drops below 0.0001 is the last one engine B renders.
    const double start = synth.getSmoothedMix();
    // For example, from 0.5: ln(0.0002)/ln(0.998) ≈ 4254.3, which rounds up to 4255 samples. That
    // is 17 blocks of 256, since 16 blocks cover only 4096.
    const int samplesToFloor = static_cast<int>(std::ceil(std::log(0.0001 / start) / std::log(0.998)));
    const int expectedBlocks = (samplesToFloor + kBlock - 1) / kBlock;

    const auto& b = *synth.engineB();
    int renderedBlocks = 0;
    // Ten extra blocks confirm that engine B stays unrendered after the floor is reached.
    for (int block = 0; block < expectedBlocks + 10; ++block)
    {
        const double before = b.sampleCounter;
        renderBlocks(synth, 1);
        if (block == 0)
        {
            EXPECT_EQ(heldVoices(b), 0);  // the all-notes-off arrived at once
        }
        // A block counts as rendered for engine B only when its sample counter advanced.
        if (b.sampleCounter > before)
            ++renderedBlocks;
    }
    EXPECT_EQ(renderedBlocks, expectedBlocks);
    // Below the floor, the smoothed mix snaps to exactly 0.
    EXPECT_EQ(synth.getSmoothedMix(), 0.0);
}

} // namespace
