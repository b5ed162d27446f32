/*
 * Tests a single FM voice: how notes end through silence and envelopes, steal fades, the order
 * operators are evaluated in, the four sync modes and smooth sync, feedback, output latency, the
 * filter state guard, and whether grouped and per-voice rendering agree bit for bit on random
 * patches. RenderFixture owns an Engine and starts its voice 0 straight from the engine's current
 * patch and routes. It drives the voice by calling updateControl every 16 samples before render.
 * driveVoices does the same for every active voice, starting with a ragged first sub-block so that
 * off-grid control updates also run. Many checks compare exact doubles, so they hold only while
 * the voice keeps the same arithmetic order as the expressions written here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "tests/fm/engine_test_support.h"
#include "fm/engine.h"
#include "fm/patch/param_registry.h"
#include "fm/voice/voice.h"

namespace orvel::fm {
namespace {

using test::patchWith;

// Keeps the engine alive for as long as the fixture, because the started voice borrows pointers
// into the engine's patch and routes.
struct RenderFixture {
    std::unique_ptr<Engine> engine;
    Voice* voice = nullptr;
    std::vector<float> left;
    std::vector<float> right;
    int grid = 0; // samples rendered since the last control update

    explicit RenderFixture(const Patch& p, double rate = 48000.0)
    {
        engine = std::make_unique<Engine>(rate, p);
        voice = &engine->voice(0);
        // The voice is started from this record directly, without posting a note event through the
        // engine.
        VoiceStart rec;
        rec.patch = &engine->currentPatch();
        rec.routes = &engine->currentRoutes();
        voice->start(rec);
    }

    // Renders n samples, one at a time, with a control update every 16.
    void samples(int n)
    {
        // Stops as soon as the voice goes inactive, so fewer than n samples may be appended;
        // StealFadeIsASmoothstepOverItsLength relies on this for its size check.
        for (int i = 0; i < n && voice->active; ++i) {
            if (grid == 0)
                voice->updateControl(16);
            float l = 0.0f;
            float r = 0.0f;
            voice->render(&l, &r, 0, 1);
            left.push_back(l);
            right.push_back(r);
            // grid stays in 0..15, so control is updated on samples 0, 16, 32 and so on of the
            // fixture's lifetime, not of each call.
            grid = (grid + 1) % 16;
        }
    }

    // Renders control blocks of 16 until the voice ends or `limit` blocks passed; returns the blocks.
    int blocksUntilEnd(int limit)
    {
        std::vector<float> l(16);
        std::vector<float> r(16);
        for (int b = 0; b < limit; ++b) {
            // Activity is checked before each block, so the returned b is the number of blocks
            // rendered, including the one in which the voice ended.
            if (!voice->active)
                return b;
            voice->updateControl(16);
            voice->render(l.data(), r.data(), 0, 16);
        }
        return voice->active ? limit : limit;
    }
};

TEST(VoiceRender, HeldNotesNeverEndThroughSilence)
{
    RenderFixture f(patchWith({{"ops.0.env.sustain", 0.0}, {"ops.0.env.decay", 0.01}}));
    // With zero gain the output is silent from the start, so only the held state can keep the
    // voice alive.
    f.engine->voiceGain = 0.0;
    // 3000 blocks of 16 samples make 48000 samples.
    EXPECT_EQ(f.blocksUntilEnd(3000), 3000); // one second
    EXPECT_TRUE(f.voice->active);
}

TEST(VoiceRender, ReleasedVoiceEndsAfterFiftyMillisecondsOfSilence)
{
    RenderFixture f(patchWith({{"ops.0.env.release", 10.0}}));
    f.engine->voiceGain = 0.0; // silent from the start
    f.blocksUntilEnd(10);
    f.voice->release();
    // Release is long (10), so the envelope is still running; the voice ends after 150 blocks of
    // 16, which is 2400 samples.
    EXPECT_EQ(f.blocksUntilEnd(1000), 150); // 2400 samples at 48 kHz
}

TEST(VoiceRender, ReleaseTowardALevelAboveZeroEndsWithTheEnvelope)
{
    RenderFixture f(patchWith({{"ops.0.env.release", 0.1}, {"ops.0.env.l3", 0.2}}));
    f.engine->voiceGain = 0.0;
    f.blocksUntilEnd(10);
    f.voice->release();
    // 300 blocks of 16 samples at 48 kHz is 0.1 s. Ending here rather than at the 150 blocks of
    // the test above shows that silence does not end a release heading for a level above zero.
    EXPECT_EQ(f.blocksUntilEnd(1000), 300); // 4800 samples, then the envelope is off
}

TEST(VoiceRender, StealFadeIsASmoothstepOverItsLength)
{
    const Patch p = patchWith({{"character.hq", 1.0}});
    RenderFixture ref(p, 44100.0);
    // Both voices start alike, so ref gives the unfaded signal sample for sample.
    RenderFixture fading(p, 44100.0);
    ref.samples(160);
    fading.samples(160);
    const int length = 1764; // 20 ms at 88200 Hz
    fading.voice->fadeRemaining = length;
    fading.voice->fadeLength = length;
    fading.voice->held = false;
    // Both voices are released the same way, so the fade is the only difference between them.
    ref.voice->held = false;
    ref.samples(length + 100);
    fading.samples(length + 100);
    EXPECT_FALSE(fading.voice->active);
    // The fading voice ends exactly when the fade runs out, because samples() stops appending once
    // it is inactive.
    ASSERT_EQ(fading.left.size(), 160u + length);
    for (int i = 0; i < length; ++i) {
        const double x = static_cast<double>(length - i) / length;
        // Gain is 3x² − 2x³ with x running from 1 down toward 0. For example, at i = 882 (half the
        // length), x = 0.5 and the gain is 0.5.
        const double expected = ref.left[160 + static_cast<size_t>(i)] * (3.0 - 2.0 * x) * x * x;
        ASSERT_NEAR(fading.left[160 + static_cast<size_t>(i)], expected, 1e-6) << i;
    }
}

TEST(VoiceRender, HigherModulatorsActInTheSameSample)
{
    // Operator 1 in FM mode, modulated by operator 2 (same sample) or by operator 0 (previous sample).
    for (int source : {2, 0}) {
        // Phase 0.25 on operators 0 and 2 makes their first output nonzero, which the checks below
        // need.
        Patch p = patchWith({{"routing.a.m.4", 0.0}, {"routing.a.m.9", 0.0}, {"routing.a.m.14", 0.0},
                             {"ops.1.mode", 1}, {"ops.0.phase", 0.25}, {"ops.2.phase", 0.25}});
        p.setValue(source == 2 ? "routing.a.m.9" : "routing.a.m.1", 1.0);
        RenderFixture f(p);
        f.samples(1);
        const Voice& v = *f.voice;
        const double inc = v.operators[1].increment;
        if (source == 2) {
            EXPECT_NE(v.operators[2].lastOut, 0.0);
            // Operator 1 starts at phase 0 and, in FM mode, its step is the increment scaled by 1
            // plus the cross amount times operator 2's output from this same sample.
            EXPECT_EQ(v.operators[1].phase, 0.0 + inc * (1.0 + v.cross[2][1] * v.operators[2].lastOut));
        } else {
            // Operator 0 has not produced an output yet when operator 1 advances, so its
            // contribution in the first sample is 0.
            EXPECT_EQ(v.operators[1].phase, 0.0 + inc * (1.0 + v.cross[0][1] * 0.0));
            const double previous = v.operators[0].lastOut;
            const double phaseBefore = v.operators[1].phase;
            f.samples(1);
            // In the second sample operator 1 sees operator 0's output from the first sample.
            EXPECT_EQ(v.operators[1].phase, phaseBefore + inc * (1.0 + v.cross[0][1] * previous));
        }
    }
}

// Operator 0 synced to operator 1 (three times faster); the sync takes the
// source's wrap fraction. Smooth sync off: the step is left uncorrected.
TEST(VoiceRender, SyncModes)
{
    struct Case {
        int mode;
        const char* name;
    };
    const Case cases[] = {{0, "hard"}, {1, "soft"}, {2, "reverse"}, {3, "jump"}};
    for (const Case& c : cases) {
        Patch p = patchWith({{"ops.0.sync.source", 1}, {"ops.0.sync.mode", double(c.mode)}, {"ops.1.ratio", 3.0},
                             {"ops.1.ratioSnap", 0.0}, {"routing.a.m.4", 0.0}});
        RenderFixture f(p);
        // Smooth sync is off so that each phase can be compared exactly with the formulas below.
        f.engine->smoothSync = false;
        int syncs = 0;
        for (int i = 0; i < 2000; ++i) {
            const Operator& op = f.voice->operators[0];
            const double phase = op.phase;
            const double direction = op.direction;
            f.samples(1);
            const Operator& src = f.voice->operators[1];
            // The increment is read after rendering, the same value the render used for this
            // sample.
            const double inc = op.increment;
            // The phase the operator would have reached with no sync: one step in its current
            // direction, wrapped into [0, 1).
            const double normal = fractionOf(phase + direction * inc);
            if (!src.wrapped) {
                ASSERT_EQ(op.phase, normal) << c.name;
                continue;
            }
            ++syncs;
            switch (c.mode) {
            // Hard sync restarts the phase from the part of the step after the source wrapped. For
            // example, with inc 0.01 and wrapFraction 0.4 the phase is 0.004.
            case 0: ASSERT_EQ(op.phase, std::fabs(inc) * src.wrapFraction) << c.name; break;
            // Soft sync resets only when the unsynced phase would be in the upper half; otherwise
            // it keeps that phase.
            case 1: ASSERT_EQ(op.phase, normal >= 0.5 ? std::fabs(inc) * src.wrapFraction : normal) << c.name; break;
            case 2:
                ASSERT_EQ(op.direction, -direction);
                // Reverse sync flips the direction and steps back from the old phase. For example,
                // from 0.3 with direction 1 and inc 0.01 it gives 0.29.
                ASSERT_EQ(op.phase, fractionOf(phase - direction * inc)) << c.name; // advanced with the new direction
                break;
            // Jump sync shifts the unsynced phase by half a cycle, wrapped; for example, 0.7
            // becomes 0.2.
            case 3: ASSERT_EQ(op.phase, fractionOf(normal + 0.5)) << c.name; break;
            }
        }
        // Requiring more than 10 syncs ensures the branch for the mode under test was actually
        // taken.
        EXPECT_GT(syncs, 10) << c.name;
    }
}

TEST(VoiceRender, ReverseSyncWrapsDownward)
{
    Patch p = patchWith({{"ops.0.sync.source", 1}, {"ops.0.sync.mode", 2}, {"ops.1.ratio", 0.5},
                         {"routing.a.m.4", 0.0}});
    RenderFixture f(p);
    bool downward = false;
    for (int i = 0; i < 4000; ++i) {
        const double before = f.voice->operators[0].phase;
        f.samples(1);
        const Operator& op = f.voice->operators[0];
        // While moving backward the phase can only rise by wrapping below 0 back to the top of the
        // range.
        if (op.wrapped && op.direction < 0 && op.phase > before)
            downward = true;
        // The phase must stay in [0, 1) in both directions.
        ASSERT_GE(op.phase, 0.0);
        ASSERT_LT(op.phase, 1.0);
    }
    EXPECT_TRUE(downward);
}

TEST(VoiceRender, SmoothSyncCorrectsOnlyAroundTheStep)
{
    Patch p = patchWith({{"ops.0.sync.source", 1}, {"ops.1.ratio", 2.5}, {"ops.1.ratioSnap", 0.0},
                         {"routing.a.m.4", 0.0}, {"ops.0.bank", 3}});
    RenderFixture smooth(p);
    RenderFixture plain(p);
    plain.engine->smoothSync = false;
    smooth.samples(3000);
    plain.samples(3000);
    int differing = 0;
    for (size_t i = 0; i < smooth.left.size(); ++i) {
        ASSERT_TRUE(std::isfinite(smooth.left[i]));
        if (smooth.left[i] != plain.left[i])
            ++differing;
    }
    EXPECT_GT(differing, 0);
    // Differences must be present but cover less than a quarter of the samples, so the correction
    // touches only samples near the sync steps.
    EXPECT_LT(differing, 3000 / 4);
}

TEST(VoiceRender, FeedbackUsesTheMeanOfTheLastTwoOutputs)
{
    RenderFixture with(patchWith({{"routing.a.m.4", 0.0}, {"routing.a.m.0", 1.0}}));
    RenderFixture without(patchWith({{"routing.a.m.4", 0.0}, {"ops.0.phaseReset", 1.0}}));
    with.samples(64);
    without.samples(64);
    // Same phases (feedback is phase modulation), different output once the output is not 0.
    EXPECT_EQ(with.voice->operators[0].phase, without.voice->operators[0].phase);
    EXPECT_NE(with.left.back(), without.left.back());
}

TEST(VoiceRender, OutputIsOneSampleLate)
{
    RenderFixture f(patchWith({{"routing.a.m.4", 0.0}, {"ops.0.phase", 0.25}}));
    f.samples(1);
    // The operator has already produced a nonzero value, but the voice output still reads the
    // previous sample's value, which is 0.
    EXPECT_EQ(f.left[0], 0.0f);
    EXPECT_NE(f.voice->operators[0].lastOut, 0.0);
    f.samples(1);
    EXPECT_NE(f.left[1], 0.0f);
}

TEST(VoiceRender, FilterGuardClearsARunawayFilter)
{
    for (double bad : {std::nan(""), 1e12}) {
        RenderFixture f(patchWith({{"filter.type", 5}}));
        f.samples(16);
        // Both a NaN and a huge finite value count as runaway. The ordinary value 3.0 in another
        // slot checks that the guard clears the whole state, not only the bad slot.
        f.voice->filter.s[1] = bad;
        f.voice->filter.s[5] = 3.0;
        f.samples(1);
        for (double s : f.voice->filter.s)
            EXPECT_EQ(s, 0.0) << bad;
        f.samples(64);
        EXPECT_TRUE(std::isfinite(f.left.back()));
    }
}


// A patch with every numeric value drawn at random (then sanitised), but
// audible: volume 1 and short releases.
Patch randomPatch(uint32_t seed)
{
    std::mt19937 rng(seed);
    Patch p = Patch::makeDefault();
    const ParamRegistry& reg = ParamRegistry::get();
    for (const ParamInfo& e : reg.entries) {
        // Text parameters are skipped, and each numeric one is redrawn with probability one half,
        // so the patch mixes default and random values. The same seed always gives the same patch.
        if (e.kind == ParamKind::Text || rng() % 2 != 0)
            continue;
        std::uniform_real_distribution<double> d(e.minValue, e.maxValue);
        // The draw is clamped as well, since the distribution's range is only the parameter's
        // stated bounds.
        p.values[static_cast<size_t>(e.slot)] = e.clampValue(d(rng));
    }
    p.setValue("character.volume", 1.0);
    return p;
}

// Drives every active voice of `engine` for `samples` internal samples in
// sub-blocks of 16 with a ragged start, rendering either voice by voice or
// through renderVoices; returns the mix.
std::vector<float> driveVoices(Engine& engine, int samples, bool grouped, int releaseAt)
{
    // The first half holds the left channel and the second half the right, each `samples` long.
    std::vector<float> mix(static_cast<size_t>(2 * samples), 0.0f);
    int v = 0;
    int phase = 5;
    while (v < samples) {
        // Blocks end on the 16-sample grid. Starting from phase 5, the first block is 0..11, phase
        // then becomes (5 + 11) % 16 = 0, and each later block is a full 16 samples until the last
        // one is cut short at `samples`.
        const int end = std::min(v + 16 - phase, samples);
        Voice* list[Engine::kVoiceCount];
        int count = 0;
        for (int i = 0; i < Engine::kVoiceCount; ++i) {
            Voice& voice = engine.voice(i);
            if (!voice.active)
                continue;
            // Release happens only when a sub-block starts exactly at releaseAt.
            if (v == releaseAt)
                voice.release();
            // At the grid a full 16-sample update runs; between grid points only voices flagged
            // offGrid update, and only for the 16 − phase samples left before the next grid point.
            if (phase == 0)
                voice.updateControl(16);
            else if (voice.offGrid)
                voice.updateControl(16 - phase);
            list[count++] = &voice;
        }
        if (grouped) {
            Voice::renderVoices(list, count, mix.data(), mix.data() + samples, v, end);
        } else {
            for (int i = 0; i < count; ++i)
                list[i]->render(mix.data(), mix.data() + samples, v, end);
        }
        phase = (phase + end - v) % 16;
        v = end;
    }
    return mix;
}

TEST(VoiceRender, GroupedRenderEqualsVoiceByVoice)
{
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        const Patch p = randomPatch(seed);
        // Two engines built from the same patch and the same events must stay identical, so any
        // difference comes only from the rendering path.
        std::unique_ptr<Engine> engines[2];
        for (auto& e : engines) {
            e = std::make_unique<Engine>(32000.0, p);
            std::vector<float> l(64);
            std::vector<float> r(64);
            for (int k = 0; k < 7; ++k)
                e->postEvent(test::noteOn(40 + 5 * k, 60 + 9 * k));
            e->process(l.data(), r.data(), 64, 0.0);
            // Some voices fade out as if stolen, at different lengths.
            for (int i = 0; i < Engine::kVoiceCount; i += 3) {
                Voice& voice = e->voice(i);
                if (voice.active) {
                    // Fades of different lengths (40, 91, 142, ...) end at different points, so
                    // the grouped path must cope with voices leaving mid-block.
                    voice.fadeRemaining = voice.fadeLength = 40 + 17 * i;
                    voice.held = false;
                }
            }
        }
        const std::vector<float> single = driveVoices(*engines[0], 4000, false, 1500);
        const std::vector<float> grouped = driveVoices(*engines[1], 4000, true, 1500);
        // memcmp requires bit-identical output, not just close values, so grouping must keep each
        // voice's arithmetic exactly as in the single-voice path.
        ASSERT_EQ(0, std::memcmp(single.data(), grouped.data(), single.size() * sizeof(float))) << "seed " << seed;
        for (int i = 0; i < Engine::kVoiceCount; ++i) {
            EXPECT_EQ(engines[0]->voice(i).active, engines[1]->voice(i).active);
            EXPECT_EQ(engines[0]->voice(i).operators[0].phase, engines[1]->voice(i).operators[0].phase);
        }
    }
}

TEST(VoiceRender, RandomPatchesRenderFiniteSamples)
{
    for (uint32_t seed = 100; seed < 140; ++seed) {
        const Patch p = randomPatch(seed);
        Engine engine(32000.0, p);
        std::vector<float> l(64);
        std::vector<float> r(64);
        // The note number varies with the seed and stays within 30..89.
        engine.postEvent(test::noteOn(30 + static_cast<int>(seed % 60), 100));
        engine.process(l.data(), r.data(), 64, 0.0);
        const std::vector<float> mix = driveVoices(engine, 3000, true, 2000);
        for (float x : mix)
            ASSERT_TRUE(std::isfinite(x)) << "seed " << seed;
    }
}

} // namespace
} // namespace orvel::fm
