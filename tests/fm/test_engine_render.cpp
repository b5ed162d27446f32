/*
 * Tests the engine's rendered output instead of its event handling. renderSession plays a fixed
 * script of timed notes, with an accent, per-note overrides and note-offs, through a new engine
 * and returns the audio. The tests compare two identical sessions bit for bit, check that random
 * sanitised patches stay finite and bounded, time how long a released voice lasts once it is
 * quiet, check that stopping voices after their patch is freed leaves the output finite, and show
 * that oversampling doubles the internal sample count.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "engine_test_support.h"

namespace orvel::fm {
namespace {

using namespace orvel::fm::test;

// A random patch: every numeric value drawn inside its range, then passed
// through the value rule.
Patch randomPatch(TestRandom& rng)
{
    Patch p = Patch::makeDefault();
    for (const ParamInfo& info : ParamRegistry::get().entries) {
        if (info.kind == ParamKind::Text)
            continue;
        // Draws uniformly in [minValue, maxValue]; switches get a coin flip instead, and
        // clampValue then applies the registry's rule to each value.
        const double x = info.minValue + rng.next() * (info.maxValue - info.minValue);
        p.values[static_cast<size_t>(info.slot)] = info.clampValue(info.kind == ParamKind::Switch ? (rng.next() < 0.5 ? 1.0 : 0.0) : x);
    }
    // Keep the voices audible often enough to matter.
    p.setValue("character.volume", 0.5 + rng.next() * 1.5);
    p.setValue("routing.a.mix.0", 0.5 + 0.5 * rng.next());
    p.sanitise();
    return p;
}

Render renderSession(const Patch& patch, double rate, uint32_t seed)
{
    Engine engine(rate, patch);
    TestRandom rng{seed};
    int index = 0;
    Render out;
    for (int k = 0; k < 3; ++k) {
        // Keys 48, 55 and 62 start at 1.1, 4.1 and 7.1 ms, with velocities drawn in [40, 120). The
        // second note is accented.
        Event on = noteOn(48 + 7 * k, 40 + 80 * rng.next());
        on.accent = k == 1;
        if (k == 2) {
            on.overrideCount = 2;
            on.overrides[0] = {slotOf("voice.unison.voices"), 3};
            on.overrides[1] = {slotOf("ops.1.warp.type"), 6};
        }
        // The note-on events come from the seeded rng, so the same seed gives the same session.
        engine.addTimedEvent(timed(on, 0.003 * k + 0.0011));
    }
    engine.addTimedEvent(timed(noteOff(48), 0.06));
    engine.addTimedEvent(timed(noteOff(55), 0.07));
    Event allOff;
    allOff.type = Event::NoteOff;
    // A NoteOff with default fields, due at 90 ms, after both keyed note-offs.
    engine.addTimedEvent(timed(allOff, 0.09));
    // Covers 0.12 s, truncated to whole blocks: 41 blocks at 44100 Hz and 30 at 32000 Hz.
    renderBlocks(engine, static_cast<int>(0.12 * rate / 128), 128, index, &out);
    return out;
}

TEST(EngineRender, RendersAreBitIdentical)
{
    Patch p = patchWith({{"voice.chord.type", 7},
                         {"voice.unison.voices", 3},
                         {"voice.humanize.detune", 20},
                         {"voice.humanize.drift", 0.5},
                         {"character.drift.amount", 0.7},
                         {"character.hq", 1},
                         {"character.chorus.mix", 0.4},
                         {"lfo1.wave", 6},
                         {"matrix.0.source", 8},
                         {"matrix.0.dest", 4},
                         {"matrix.0.depth", 0.5},
                         {"filter.type", 5}});
    const Render a = renderSession(p, 44100.0, 7);
    const Render b = renderSession(p, 44100.0, 7);
    ASSERT_EQ(a.left.size(), b.left.size());
    // memcmp compares raw bytes, so even a difference in the last bit of one float fails the test.
    EXPECT_EQ(0, std::memcmp(a.left.data(), b.left.data(), a.left.size() * sizeof(float)));
    EXPECT_EQ(0, std::memcmp(a.right.data(), b.right.data(), a.right.size() * sizeof(float)));
    float peak = 0.0f;
    for (float x : a.left)
        peak = std::max(peak, std::fabs(x));
    EXPECT_GT(peak, 0.01f);
}

TEST(EngineRender, RandomSanitisedPatchesStayFiniteAndBounded)
{
    TestRandom rng{12345u};
    int audible = 0;
    for (int n = 0; n < 24; ++n) {
        const Patch p = randomPatch(rng);
        // Every third of the 24 patches renders at 44100 Hz; the rest render at 32000 Hz.
        const double rate = n % 3 == 0 ? 44100.0 : 32000.0;
        const Render out = renderSession(p, rate, 100u + static_cast<uint32_t>(n));
        float peak = 0.0f;
        for (size_t i = 0; i < out.left.size(); ++i) {
            ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << "patch " << n << " sample " << i;
            ASSERT_LE(std::fabs(out.left[i]), 2.0f) << "patch " << n;
            ASSERT_LE(std::fabs(out.right[i]), 2.0f) << "patch " << n;
            peak = std::max(peak, std::max(std::fabs(out.left[i]), std::fabs(out.right[i])));
        }
        audible += peak > 0.001f ? 1 : 0;
    }
    // Requires more than 6 of the 24 random patches to pass the 0.001 peak threshold.
    EXPECT_GT(audible, 6);
}

TEST(EngineRender, HeldNotesNeverEndAndReleasedOnesEndAfterFiftyQuietMilliseconds)
{
    // A quiet carrier with a long, steep release: its output falls below
    // 0.00001 long before the 2 s release is over, and the voice ends 50 ms
    // after that.
    const double rate = 48000.0;
    const int block = 64;
    Engine engine(rate, patchWith({{"ops.0.level", 0.01}, {"ops.0.env.release", 2.0}, {"ops.0.env.releaseCurve", 8.0}}));
    engine.postEvent(noteOn(57));
    int index = 0;
    // Three seconds of 64-sample blocks, 2250 in all, while the key is held; the voice must still
    // be sounding.
    renderBlocks(engine, static_cast<int>(3.0 * rate / block), block, index);
    ASSERT_EQ(activeVoices(engine), 1);
    EXPECT_TRUE(engine.voice(0).held);

    engine.postEvent(noteOff(57));
    int quietSince = -1;
    int endedAt = -1;
    for (int b = 0; b < static_cast<int>(2.5 * rate / block); ++b) {
        Render out;
        renderBlocks(engine, 1, block, index, &out);
        float peak = 0.0f;
        for (float x : out.left)
            peak = std::max(peak, std::fabs(x));
        // Any block at or above 1e-5 resets the quiet start, so quietSince marks the start of the
        // last run of quiet blocks.
        if (peak >= 1e-5f)
            quietSince = -1;
        else if (quietSince < 0)
            quietSince = b;
        if (activeVoices(engine) == 0) {
            endedAt = b;
            break;
        }
    }
    ASSERT_GE(endedAt, 0);
    ASSERT_GE(quietSince, 0);
    EXPECT_LT(endedAt * block / rate, 1.9); // well before the envelope is over
    // The +1 counts the block in which the voice ended. The tolerance of 3 blocks is 4 ms at 64
    // samples and 48000 Hz.
    const double quietMs = (endedAt - quietSince + 1) * block * 1000.0 / rate;
    EXPECT_GE(quietMs, 50.0 - 3 * block * 1000.0 / rate);
    EXPECT_LE(quietMs, 50.0 + 3 * block * 1000.0 / rate);
}

// Plays two notes that end, retires and frees their patch, then makes the
// next note produce a non-finite sample (or sends a reset): only the sounding
// voice may be stopped; the idle voices still point into the freed patch.
void freedPatchScenario(bool useReset)
{
    // The chord type makes one key start several voices, and the 2 ms release lets all of them end
    // within the 10 blocks that follow.
    Engine engine(48000.0, patchWith({{"voice.chord.type", 2}, {"ops.0.env.release", 0.002}}));
    int index = 0;
    engine.postEvent(noteOn(60));
    renderBlocks(engine, 2, 64, index);
    engine.postEvent(noteOff(60));
    renderBlocks(engine, 10, 64, index);
    ASSERT_EQ(activeVoices(engine), 0);

    engine.postEvent(setPatchEvent(new Patch(defaultPatch())));
    renderBlocks(engine, 1, 64, index);
    // The retired patch is deleted here while the idle voices still point into it.
    while (Patch* p = engine.takeRetiredPatch())
        delete p;

    Event on = noteOn(64);
    if (!useReset) {
        on.overrideCount = 1;
        // A NaN operator level makes the new voice produce a non-finite sample for the guard to
        // catch.
        on.overrides[0] = {slotOf("ops.0.level"), std::numeric_limits<double>::quiet_NaN()};
    }
    engine.postEvent(on);
    if (useReset) {
        renderBlocks(engine, 1, 64, index);
        ASSERT_EQ(activeVoices(engine), 1);
        Event reset;
        reset.type = Event::Reset;
        engine.postEvent(reset);
    }
    Render out;
    // Two 64-sample blocks: samples 64 onward form the block after the guard or reset.
    renderBlocks(engine, 2, 64, index, &out);
    EXPECT_EQ(activeVoices(engine), 0);
    for (float x : out.left)
        ASSERT_TRUE(std::isfinite(x));
    if (!useReset) {
        // After the guard the memories are cleared: the next block is silent.
        for (size_t i = 64; i < out.left.size(); ++i)
            EXPECT_EQ(out.left[i], 0.0f);
    }
}

TEST(EngineRender, GuardStopsOnlySoundingVoices) { freedPatchScenario(false); }

TEST(EngineRender, ResetStopsOnlySoundingVoices) { freedPatchScenario(true); }

TEST(EngineRender, OversampledBlockRendersTwiceTheInternalSamples)
{
    Engine plain(44100.0, defaultPatch());
    Engine hq(44100.0, patchWith({{"character.hq", 1}}));
    int a = 0;
    int b = 0;
    plain.postEvent(noteOn(60));
    hq.postEvent(noteOn(60));
    renderBlocks(plain, 1, 128, a);
    renderBlocks(hq, 1, 128, b);
    EXPECT_EQ(plain.sampleCounter, 128.0);
    // sampleCounter counts internal samples, so the hq engine advances by 2 × 128 for the same 128
    // output samples.
    EXPECT_EQ(hq.sampleCounter, 256.0);
}

} // namespace
} // namespace orvel::fm
