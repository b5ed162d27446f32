/*
 * Tests how a voice turns patch values into control state at each update. It covers feedback and
 * modulation depths, operator gains, wavetable level and wave choice, phase increments, carrier
 * pan gains, sync, filter coefficients, glide, the pitch terms, following a new patch, stopping,
 * override slots, and phase restart on retrigger. VoiceFixture builds an Engine on the patch and
 * starts its voice 0 directly on the engine's current patch and routes. Most tests then call
 * updateControl for 16 samples and read the per-sample steps it leaves, multiplying by 16 to get
 * the amount for the block.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "tests/fm/engine_test_support.h"
#include "fm/engine.h"
#include "fm/patch/param_registry.h"
#include "fm/voice/voice.h"

namespace orvel::fm {
namespace {

using test::patchWith;
using test::slotOf;

// An engine with the given patch and one voice started directly on it.
struct VoiceFixture {
    std::unique_ptr<Engine> engine;
    // Points into engine, so it stays valid only while the fixture owns the engine.
    Voice* voice = nullptr;

    explicit VoiceFixture(const Patch& p, double rate = 48000.0, int key = 60, double velocity = 1.0)
    {
        engine = std::make_unique<Engine>(rate, p);
        voice = &engine->voice(0);
        VoiceStart rec;
        rec.patch = &engine->currentPatch();
        rec.routes = &engine->currentRoutes();
        rec.key = key;
        rec.note = key;
        rec.velocity = velocity;
        voice->start(rec);
    }

    // One control update and its render of n samples into scratch buffers.
    void run(int n, std::vector<float>* left = nullptr)
    {
        // Buffers are fresh and zeroed for each call. updateControl runs before render so the
        // render uses this block's control state.
        std::vector<float> l(static_cast<size_t>(n), 0.0f);
        std::vector<float> r(static_cast<size_t>(n), 0.0f);
        voice->updateControl(n);
        voice->render(l.data(), r.data(), 0, n);
        if (left != nullptr)
            left->insert(left->end(), l.begin(), l.end());
    }
};

TEST(VoiceControl, FeedbackCurve)
{
    struct Case {
        double x;
        double amount;
    };
    // Up to 0.8 the amount is 0.5 x^2 (0.4 gives 0.08, 0.8 gives 0.32). From 0.8 to 1 it rises
    // linearly with slope 1.65, so 0.9 gives 0.485 and 1 gives 0.65.
    const Case cases[] = {{0.0, 0.0}, {0.4, 0.08}, {0.8, 0.32}, {1.0, 0.65}, {0.9, 0.32 + 1.65 * 0.1}};
    for (const Case& c : cases) {
        VoiceFixture f(patchWith({{"routing.a.m.0", c.x}}));
        f.voice->updateControl(16);
        EXPECT_NEAR(f.voice->crossStep[0][0] * 16.0, c.amount, 1e-12) << "feedback " << c.x;
    }
}

TEST(VoiceControl, ModulationIndexScalingByMode)
{
    // index 2 plus two routes of depth 1 from "one" to "index" gives 4; x = 1 from operator 1 into 0.
    struct Case {
        int mode;
        double amount;
    };
    // Entry 4 of matrix a sets crossStep[1][0], operator 1 into operator 0. With the index summing
    // to 4, mode 1 gives four times that, mode 0 twice, and mode 2 once.
    const Case cases[] = {{1, 16.0}, {0, 8.0}, {2, 4.0}};
    for (const Case& c : cases) {
        Patch p = patchWith({{"routing.index", 2.0}, {"routing.a.m.4", 1.0}, {"ops.0.mode", double(c.mode)},
                             {"matrix.0.source", 25}, {"matrix.0.dest", 1}, {"matrix.0.depth", 1.0},
                             {"matrix.1.source", 25}, {"matrix.1.dest", 1}, {"matrix.1.depth", 1.0}});
        VoiceFixture f(p);
        f.voice->updateControl(16);
        EXPECT_NEAR(f.voice->crossStep[1][0] * 16.0, c.amount, 1e-12) << "mode " << c.mode;
        // Only mode 2 turns ring modulation on. Operator 0's modulator list holds just operator 1.
        EXPECT_EQ(f.voice->ringActive[0], c.mode == 2 ? 1 : 0);
        ASSERT_EQ(f.voice->modulatorCount[0], 1);
        EXPECT_EQ(f.voice->modulators[0][0], 1);
    }
}

TEST(VoiceControl, OperatorGainsFromVelocityAndKey)
{
    struct Case {
        double velSens;
        double keyScale;
        int key;
        double velocity;
        double gain;
    };
    // Velocity gain is 1 + velSens (velocity - 1): sensitivity 0.5 at velocity 2 gives 1.5. Key
    // scaling multiplies the gain by 10^(keyScale x semitones from 60 / 240), which is keyScale
    // decibels per octave. So +6 an octave up and -12 an octave down both raise the gain.
    const Case cases[] = {
        {0.5, 0.0, 60, 1.0, 1.0},
        {1.0, 0.0, 60, 0.25, 0.25},
        {0.0, 0.0, 60, 0.25, 1.0},
        {1.0, 0.0, 60, 2.0, 2.0},   // accent: at most 2
        {0.5, 0.0, 60, 2.0, 1.5},
        {0.0, 6.0, 72, 1.0, std::pow(10.0, 12.0 * 6.0 / 240.0)},
        {0.0, -12.0, 48, 1.0, std::pow(10.0, 12.0 * 12.0 / 240.0)},
    };
    for (const Case& c : cases) {
        VoiceFixture f(patchWith({{"ops.2.velSens", c.velSens}, {"ops.2.keyScale", c.keyScale}}), 48000.0, c.key,
                       c.velocity);
        EXPECT_NEAR(f.voice->operators[2].gain, c.gain, 1e-12) << "velSens " << c.velSens << " key " << c.key;
    }
}

TEST(VoiceControl, MipLevelFromFrequency)
{
    struct Case {
        double hz;
        int level;
    };
    // 88200 Hz internal (44100 with oversampling).
    const Case cases[] = {{77.5, 0}, {9000.0, 7}, {20000.0, 9}, {0.01, 0}, {150.0, 1}, {160.0, 2}};
    for (const Case& c : cases) {
        VoiceFixture f(patchWith({{"character.hq", 1.0}, {"ops.0.fixed", 1.0}, {"ops.0.fixedHz", c.hz}, {"ops.0.bank", 3}}),
                       44100.0);
        ASSERT_EQ(f.engine->internalRate, 88200.0);
        f.voice->updateControl(16);
        const Bank& bank = *f.engine->banks[3];
        EXPECT_EQ(f.voice->operators[0].table, bank.levels[static_cast<size_t>(c.level)].data.data()) << c.hz << " Hz";
        EXPECT_EQ(f.voice->operators[0].tableLength, bank.levels[static_cast<size_t>(c.level)].length);
    }
}

// One voice whose pitch moves across the levels' bounds and back (the bend,
// a full octave each way): each update picks the table of the level the new
// frequency needs.
TEST(VoiceControl, MipLevelFollowsAMovingPitch)
{
    VoiceFixture f(patchWith({{"ops.0.bank", 3}, {"voice.bendRange", 12}}));
    const Bank& bank = *f.engine->banks[3];
    struct Step {
        double bend;
        int level; // 261.6 Hz (key 60) reads level 3 at 48 kHz
    };
    // With a 12-semitone range, a bend of 0.5 is half an octave up and -1 a full octave down. Each
    // update picks the table afresh, in both directions.
    const Step steps[] = {{0.0, 3}, {0.5, 4}, {0.5, 4}, {-1.0, 2}, {0.0, 3}, {1.0, 4}, {-1.0, 2}};
    for (const Step& s : steps) {
        f.engine->bend = s.bend;
        f.run(16);
        EXPECT_EQ(f.voice->operators[0].table, bank.levels[static_cast<size_t>(s.level)].data.data()) << "bend " << s.bend;
        EXPECT_EQ(f.voice->operators[0].tableLength, bank.levels[static_cast<size_t>(s.level)].length);
    }
}

TEST(VoiceControl, FrequencyCapAndIncrement)
{
    VoiceFixture f(patchWith({{"character.hq", 1.0}, {"ops.0.fixed", 1.0}, {"ops.0.fixedHz", 20000.0}}), 44100.0);
    f.voice->updateControl(16);
    // With hq on, the internal rate is 88200 Hz, so 20000 Hz passes unchanged and the increment is
    // hz / internal rate.
    EXPECT_DOUBLE_EQ(f.voice->operators[0].increment, 20000.0 / 88200.0);
    VoiceFixture g(patchWith({{"ops.0.fixed", 1.0}, {"ops.0.fixedHz", 20000.0}}), 32000.0);
    g.voice->updateControl(16);
    // At 32000 Hz without hq, 20000 Hz is capped at 0.49 of the rate, which gives an increment of
    // 0.49.
    EXPECT_DOUBLE_EQ(g.voice->operators[0].increment, 0.49 * 32000.0 / 32000.0);
    VoiceFixture h(patchWith({{"ops.1.ratio", 2.0}}));
    h.voice->updateControl(16);
    // Ratio 2 at key 60 gives 2 x 440 x 2^(-9/12) Hz, since key 60 is nine semitones below 440 Hz.
    EXPECT_NEAR(h.voice->operators[1].increment * 48000.0, 2.0 * 440.0 * std::pow(2.0, -9.0 / 12.0), 1e-9);
}

TEST(VoiceControl, WavePositionAndCrossfade)
{
    struct Case {
        double wave;
        int waveA;
        int waveB;
        double mix;
        bool crossfade;
    };
    // In bank 1, wave position 1 selects wave 63 alone, and 0.5 falls halfway between waves 31 and
    // 32 and crossfades them. Position 0 names waves 0 and 1, but with a mix of 0 there is no
    // crossfade. The stride is the table length plus three guard samples.
    const Case cases[] = {{1.0, 63, 63, 0.0, false}, {0.5, 31, 32, 0.5, true}, {0.0, 0, 1, 0.0, false}};
    for (const Case& c : cases) {
        VoiceFixture f(patchWith({{"ops.0.bank", 1}, {"ops.0.wave", c.wave}}));
        f.voice->updateControl(16);
        const Operator& op = f.voice->operators[0];
        const int stride = op.tableLength + 3;
        EXPECT_EQ(op.waveOffsetA, c.waveA * stride);
        EXPECT_EQ(op.waveOffsetB, c.waveB * stride);
        EXPECT_DOUBLE_EQ(op.waveMix, c.mix);
        EXPECT_EQ(op.crossfade, c.crossfade);
    }
}

TEST(VoiceControl, CarrierPanNormalisation)
{
    struct Case {
        double mix[4];
        double norm;
    };
    // Four full carriers are scaled by 0.5 and two by 1 / sqrt(2). A single half-level carrier is
    // not boosted above 1. Only carriers with mix above 0 get a bit in carrierMask.
    const Case cases[] = {{{1, 1, 1, 1}, 0.5}, {{0.5, 0, 0, 0}, 1.0}, {{1, 1, 0, 0}, 1.0 / std::sqrt(2.0)}};
    for (const Case& c : cases) {
        VoiceFixture f(patchWith({{"routing.a.mix.0", c.mix[0]}, {"routing.a.mix.1", c.mix[1]},
                                  {"routing.a.mix.2", c.mix[2]}, {"routing.a.mix.3", c.mix[3]}}));
        f.voice->updateControl(16);
        for (int t = 0; t < 4; ++t) {
            // Centre pan: cos(pi/4) * sqrt(2) = 1.
            EXPECT_NEAR(f.voice->operators[t].gainLeftStep * 16.0, c.norm * c.mix[t], 1e-12);
            EXPECT_EQ((f.voice->carrierMask >> t) & 1, c.mix[t] > 0 ? 1 : 0);
        }
    }
}

TEST(VoiceControl, MorphOffPlaysMatrixA)
{
    VoiceFixture f(patchWith({{"routing.morphOn", 0.0}, {"routing.morph", 1.0}, {"routing.b.m.4", 1.0},
                              {"routing.b.mix.1", 1.0}}));
    f.voice->updateControl(16);
    // With morph off, matrix b's entries are ignored. Operator 1 into 0 keeps matrix a's amount,
    // 0.45 squared times 2, and only a.mix.0 is a carrier.
    EXPECT_NEAR(f.voice->crossStep[1][0] * 16.0, 0.45 * 0.45 * 2.0, 1e-12);
    EXPECT_EQ(f.voice->carrierMask, 1);
    VoiceFixture g(patchWith({{"routing.morphOn", 1.0}, {"routing.morph", 1.0}, {"routing.b.m.4", 1.0},
                              {"routing.b.mix.1", 1.0}}));
    g.voice->updateControl(16);
    // With morph on at 1, matrix b sets the route, so depth 1 gives 2. Both a.mix.0 and b.mix.1
    // count as carriers.
    EXPECT_NEAR(g.voice->crossStep[1][0] * 16.0, 2.0, 1e-12);
    EXPECT_EQ(g.voice->carrierMask, 3); // a.mix.0 and b.mix.1
}

TEST(VoiceControl, SyncSourceItselfMeansNone)
{
    VoiceFixture f(patchWith({{"ops.2.sync.source", 2}, {"ops.1.sync.source", 3}}));
    f.voice->updateControl(16);
    // An operator that names itself as sync source stores -1. Another operator's index is kept as
    // is.
    EXPECT_EQ(f.voice->operators[2].syncSource, -1);
    EXPECT_EQ(f.voice->operators[1].syncSource, 3);
}

TEST(VoiceControl, FilterDampingAndCutoffFloor)
{
    VoiceFixture f(patchWith({{"filter.type", 5}, {"filter.reso", 1.0}, {"filter.cutoff", 1000.0}}));
    f.voice->updateControl(16);
    // Resonance 1 gives damping k = 0.04. setCoefficients takes g = tan(pi fc / fs) and k. a1 uses
    // k, while b1 uses a fixed 1.02.
    EXPECT_NEAR(f.voice->filterK, 0.04, 1e-12);
    f.voice->filter.setCoefficients(f.voice->filterG, f.voice->filterK);
    const double g = f.voice->filterG;
    EXPECT_NEAR(g, std::tan(M_PI * 1000.0 / 48000.0), 1e-15);
    EXPECT_DOUBLE_EQ(f.voice->filter.b1, 1.0 / (1.0 + g * (g + 1.02)));
    EXPECT_DOUBLE_EQ(f.voice->filter.a1, 1.0 / (1.0 + g * (g + 0.04)));

    // Cutoff 20 Hz pulled lower by key tracking is held at 16 Hz.
    VoiceFixture low(patchWith({{"filter.type", 1}, {"filter.cutoff", 20.0}, {"filter.keytrack", 1.0}}), 48000.0, 30);
    low.voice->updateControl(16);
    EXPECT_DOUBLE_EQ(low.voice->filterG, std::tan(M_PI * 16.0 / 48000.0));
}

TEST(VoiceControl, GlideCoversNinetyFivePercentInItsTime)
{
    Patch p = patchWith({{"voice.glide", 0.3}});
    Engine engine(48000.0, p);
    Voice& v = engine.voice(0);
    VoiceStart rec;
    rec.patch = &engine.currentPatch();
    rec.routes = &engine.currentRoutes();
    rec.key = 72;
    rec.note = 72;
    rec.glide = true;
    rec.glideFrom = 60;
    v.start(rec);
    // 0.3 s in 16-sample updates is 900 updates. Covering 1 - e^-3 (about 95 %) in that time means
    // a time constant of a third of the glide time.
    const int updates = static_cast<int>(0.3 * 48000 / 16);
    for (int i = 0; i < updates; ++i)
        v.updateControl(16);
    EXPECT_NEAR((v.currentPitch - 60.0) / 12.0, 1.0 - std::exp(-3.0), 1e-9);
    // Once glideTime reaches 0, the pitch must sit exactly on the target note, not only near it.
    for (int i = 0; i < 100000 && v.glideTime > 0.0; ++i)
        v.updateControl(16);
    EXPECT_EQ(v.glideTime, 0.0);
    EXPECT_EQ(v.currentPitch, 72.0);
}

// The pitch of operator 0 (ratio 1, full keytrack) in semitones on the MIDI
// note scale, read back from its phase increment.
double operatorPitch(const Voice& v, double rate)
{
    // Inverts f = 440 x 2^((n - 69) / 12), with f taken as increment x rate.
    return 69.0 + 12.0 * std::log2(v.operators[0].increment * rate / 440.0);
}

TEST(VoiceControl, PitchFormulaTerms)
{
    // LFO 1 a key-synced square starting at phase 0: +1 during the first update.
    const std::pair<const char*, double> squareLfo[] = {
        {"lfo1.wave", 4}, {"lfo1.keySync", 1}, {"lfo1.phase", 0}, {"lfo1.rate", 5}};
    struct Case {
        const char* name;
        double tune;
        double bend;
        double modWheel;
        bool lfo1Route; // a route (to the cutoff) reads LFO 1
        double glideFrom; // 0: no glide
        double drift;
        double expected; // semitones above key 60 after one update of 16 samples
    };
    const double glided = -12.0 * std::exp(-16.0 / (0.1 * 48000.0)); // glide 0.3 s from 48
    // Tune is in cents (50 gives 0.5 semitones), and a bend of -0.75 gives -1.5 semitones. The mod
    // wheel adds up to 0.5 semitones from LFO 1 whether or not a route reads it. In "all
    // together", -20 cents, a +1 bend and +0.5 from the wheel add to the glide.
    const Case cases[] = {
        {"plain", 0, 0, 0, false, 0, 0, 0.0},
        {"tune", 50, 0, 0, false, 0, 0, 0.5},
        {"bend", 0, -0.75, 0, false, 0, 0, -1.5},
        {"mod wheel, no route on LFO 1", 0, 0, 1.0, false, 0, 0, 0.5},
        {"mod wheel, a route on LFO 1", 0, 0, 1.0, true, 0, 0, 0.5},
        {"half mod wheel", 0, 0, 0.5, false, 0, 0, 0.25},
        {"route on LFO 1, no mod wheel", 0, 0, 0.0, true, 0, 0, 0.0},
        {"glide", 0, 0, 0, false, 48, 0, glided},
        {"drift", 0, 0, 0, false, 0, 1.0, 0.0}, // expected from the generator below
        {"all together", -20, 0.5, 1.0, false, 48, 0, glided - 0.2 + 1.0 + 0.5},
    };
    for (const Case& c : cases) {
        Patch p = patchWith({{"voice.tune", c.tune}, {"voice.glide", c.glideFrom > 0 ? 0.3 : 0.0},
                             {"voice.humanize.drift", c.drift}});
        for (const auto& kv : squareLfo)
            p.setValue(kv.first, kv.second);
        if (c.lfo1Route) {
            p.setValue("matrix.0.source", 1);
            p.setValue("matrix.0.dest", 4);
            p.setValue("matrix.0.depth", 0.5);
        }
        Engine engine(48000.0, p);
        // Only the lfo1Route case adds a matrix route.
        ASSERT_EQ(engine.currentRoutes().count, c.lfo1Route ? 1 : 0) << c.name;
        engine.bend = c.bend;
        engine.modWheel = c.modWheel;
        Voice& v = engine.voice(0);
        VoiceStart rec;
        rec.patch = &engine.currentPatch();
        rec.routes = &engine.currentRoutes();
        rec.key = 60;
        rec.note = 60;
        rec.glide = c.glideFrom > 0;
        rec.glideFrom = c.glideFrom;
        v.start(rec);

        double expected = c.expected;
        if (c.drift > 0) {
            // One draw of the engine's generator moves the drift walk.
            uint32_t state = engine.randomState;
            const double velocity = xorshift32Draw(state) * 0.02;
            expected = c.drift * velocity * 0.9995 * 0.3;
            ASSERT_NE(expected, 0.0);
        }
        v.updateControl(16);
        EXPECT_NEAR(operatorPitch(v, 48000.0) - 60.0, expected, 1e-9) << c.name;
    }
}

// A voice that follows a new patch no longer carries the sums its earlier
// routes added (each update clears only the sums of its own routes).
TEST(VoiceControl, FollowingAPatchDropsTheEarlierRoutesSums)
{
    const Patch routed = patchWith({{"matrix.0.source", 25}, {"matrix.0.dest", 11}, {"matrix.0.op", 0},
                                    {"matrix.0.depth", -1.0}, {"matrix.1.source", 25}, {"matrix.1.dest", 3},
                                    {"matrix.1.depth", 0.5}});
    const Patch plain = patchWith({{"matrix.0.source", 25}, {"matrix.0.dest", 11}, {"matrix.0.op", 2},
                                   {"matrix.0.depth", -0.5}});
    VoiceFixture f(routed);
    f.voice->updateControl(16);
    // The depth -1 route on operator 0's level brings its level step to 0 under the routed patch.
    ASSERT_EQ(f.voice->operators[0].levelStep, 0.0);
    Engine other(48000.0, plain);
    // After following plain, each operator's level step and increment must equal those of a fresh
    // voice on plain. So nothing routed added may remain.
    f.voice->followPatch(&other.currentPatch(), &other.currentRoutes(), -1);
    f.voice->updateControl(16);
    VoiceFixture g(plain);
    g.voice->updateControl(16);
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(f.voice->operators[t].levelStep, g.voice->operators[t].levelStep) << "operator " << t;
        EXPECT_EQ(f.voice->operators[t].increment, g.voice->operators[t].increment) << "operator " << t;
    }
}

TEST(VoiceStop, IdleVoiceReadsNoPatchData)
{
    // The voice plays a patch owned outside the engine, which is freed between the two stops.
    auto owned = std::make_unique<Patch>(Patch::makeDefault());
    Engine engine(48000.0, Patch::makeDefault());
    Voice& v = engine.voice(3);
    VoiceStart rec;
    rec.patch = owned.get();
    rec.routes = &engine.currentRoutes();
    v.start(rec);
    v.stop();
    owned.reset(); // the patch the voice played is gone
    v.stop();      // must not read it (the address sanitizer build checks)
    EXPECT_FALSE(v.active);
    EXPECT_EQ(v.operators[0].envelope.stage, Envelope::Off);
}

TEST(VoiceStop, ActiveVoiceEndsAtL3)
{
    // Stopping an active voice drops it at once: not active, not held, envelope Off at the l3
    // level 0.3.
    VoiceFixture f(patchWith({{"ops.0.env.l3", 0.3}}));
    f.run(16);
    f.voice->stop();
    EXPECT_FALSE(f.voice->active);
    EXPECT_FALSE(f.voice->held);
    EXPECT_EQ(f.voice->operators[0].envelope.level, 0.3);
    EXPECT_EQ(f.voice->operators[0].envelope.stage, Envelope::Off);
}

TEST(VoicePatchSlots, OverridesPlayACopyAndSlotsAvoidTheEnvelopesSlot)
{
    Engine engine(48000.0, Patch::makeDefault());
    Voice& v = engine.voice(0);
    // Only entry 0 is set; the other entries keep their default values.
    ParamOverride ov[Voice::kMaxOverrides]; // an event always carries 32 entries
    ov[0].slot = slotOf("ops.0.level");
    ov[0].value = 0.5;
    Patch withOverride = engine.currentPatch();
    withOverride.values[static_cast<size_t>(ov[0].slot)] = 0.5;
    VoiceStart rec;
    rec.patch = &withOverride;
    rec.routes = &engine.currentRoutes();
    rec.overrides = ov;
    // overrideCount is clamped to kMaxOverrides.
    rec.overrideCount = 40; // read as 32
    v.start(rec);
    EXPECT_EQ(v.overrideCount, 32);
    EXPECT_EQ(v.slotIndex, 0);
    // With overrides, the voice plays a copy held in patchSlots rather than the patch it was
    // given.
    EXPECT_EQ(v.patch, &v.patchSlots[0]);
    EXPECT_EQ(v.patchSlots[0].values[static_cast<size_t>(ov[0].slot)], 0.5);
    // A legato restart picks a slot the running envelopes do not read.
    rec.legato = true;
    v.start(rec);
    EXPECT_EQ(v.slotIndex, 1);
    // A retrigger: slot 1 is playing and the envelopes still read slot 0.
    rec.legato = false;
    v.start(rec);
    EXPECT_EQ(v.slotIndex, 2);
    // Operator 0's envelope reads its parameters from slot 2, starting at the ops.0.env.delay
    // slot.
    EXPECT_EQ(v.operators[0].envelope.params, v.patchSlots[2].values.data() + slotOf("ops.0.env.delay"));
}

} // namespace
} // namespace orvel::fm

namespace orvel::fm {
namespace {

TEST(VoiceRetrigger, PhasesRestartOnlyWhenTheCarriersAreSilent)
{
    // A sounding voice started again without legato: with its carriers still
    // audible every operator keeps its phase, even with phaseReset set; with
    // silent carriers the phaseReset operators restart at ops.k.phase, unless
    // the note asks for random phases.
    struct Case {
        const char* name;
        double carrierLevel;
        bool randomPhase;
        bool expectRestart;
    };
    const Case cases[] = {
        {"audible", 1.0, false, false},
        {"silent", 0.0, false, true},
        {"silent, random phase", 0.0, true, false},
    };
    for (const Case& c : cases) {
        VoiceFixture f(patchWith({{"ops.0.level", c.carrierLevel}, {"ops.0.phaseReset", 1.0}, {"ops.0.phase", 0.25}}));
        // Eight blocks of 16 samples move the phase off 0.25, so a restart is visible.
        for (int i = 0; i < 8; ++i)
            f.run(16);
        ASSERT_TRUE(f.voice->active);
        const double before = f.voice->operators[0].phase;
        ASSERT_NE(before, 0.25) << c.name;
        VoiceStart rec;
        rec.patch = &f.engine->currentPatch();
        rec.routes = &f.engine->currentRoutes();
        rec.randomPhase = c.randomPhase;
        f.voice->start(rec);
        // A restart puts the phase back at ops.0.phase, 0.25. Otherwise it keeps the value read
        // before the start.
        EXPECT_EQ(f.voice->operators[0].phase, c.expectRestart ? 0.25 : before) << c.name;
        // The envelopes start again from where they were (no retrigger set).
        EXPECT_EQ(f.voice->operators[0].envelope.stage, Envelope::Attack) << c.name;
    }
}

} // namespace
} // namespace orvel::fm
