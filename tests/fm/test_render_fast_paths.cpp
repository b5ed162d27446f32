// The render's short ways (voices silent through a call, the vector
// kernels) against the plain per-sample code (one voice per register):
// random patches, voice counts and note patterns, the same output bits.
// The patches lean towards what the short ways must get right: envelopes
// that rest at zero under held keys (often with a filter that rang on and
// phases that carry into the next note), ramps of every kind, every
// operator mode and warp, sync.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine_test_support.h"
#include "fm/voice/voice.h"

namespace orvel::fm {
namespace {

using namespace orvel::fm::test;

Patch randomPatch(TestRandom& rng)
{
    Patch p = Patch::makeDefault();
    const auto pick = [&](int n) { return static_cast<int>(rng.next() * n); };
    const auto chance = [&](double x) { return rng.next() < x; };
    p.setValue("voice.maxVoices", 40);
    p.setValue("character.hq", pick(2));
    p.setValue("voice.unison.voices", 1 + pick(4));
    p.setValue("voice.unison.detune", rng.next() * 30);
    p.setValue("voice.chord.type", chance(0.5) ? 0 : pick(8));
    p.setValue("routing.index", rng.next() * 3);
    for (int k = 0; k < 16; ++k)
        p.setValue("routing.a.m." + std::to_string(k), chance(0.4) ? rng.next() : 0.0);
    for (int k = 0; k < 4; ++k)
        p.setValue("routing.a.mix." + std::to_string(k), chance(0.5) ? rng.next() : 0.0);
    if (chance(0.3)) {
        p.setValue("routing.morphOn", 1);
        p.setValue("routing.morph", rng.next());
        p.setValue("routing.b.m." + std::to_string(pick(16)), rng.next());
        p.setValue("routing.b.mix." + std::to_string(pick(4)), rng.next());
    }
    for (int n = 0; n < 4; ++n) {
        const std::string op = "ops." + std::to_string(n) + ".";
        p.setValue(op + "bank", pick(20));
        p.setValue(op + "wave", chance(0.5) ? rng.next() : 0.0);
        p.setValue(op + "mode", chance(0.6) ? 0 : pick(3));
        p.setValue(op + "ratio", 0.5 + pick(6) * 0.5);
        p.setValue(op + "level", chance(0.15) ? 0.0 : rng.next());
        p.setValue(op + "pan", rng.next() * 2 - 1);
        p.setValue(op + "phaseReset", chance(0.3) ? 1 : 0);
        p.setValue(op + "phase", rng.next());
        if (chance(0.4)) {
            p.setValue(op + "warp.type", pick(10));
            p.setValue(op + "warp.amount", rng.next() * 2 - 1);
            p.setValue(op + "pmAfterWarp", pick(2));
        }
        if (chance(0.25)) {
            p.setValue(op + "sync.source", pick(4));
            p.setValue(op + "sync.mode", pick(4));
        }
        p.setValue(op + "env.attack", rng.next() * 0.01);
        // (A decay of 0 drops from the peak to the sustain in one sample.)
        p.setValue(op + "env.decay", chance(0.3) ? 0.0 : 0.002 + rng.next() * 0.03);
        p.setValue(op + "env.sustain", chance(0.7) ? 0.0 : rng.next());
        p.setValue(op + "env.release", rng.next() * 0.05);
    }
    if (chance(0.5)) {
        p.setValue("filter.type", 1 + pick(5));
        p.setValue("filter.cutoff", 200 + rng.next() * 8000);
        p.setValue("filter.reso", rng.next());
        p.setValue("filter.envAmount", rng.next() * 4 - 2);
    }
    if (chance(0.3))
        p.setValue("filter.drive", rng.next());
    if (chance(0.3))
        p.setValue("voice.mode", 1 + pick(2));
    if (chance(0.3))
        p.setValue("voice.glide", rng.next() * 0.05);
    // Modulation envelopes that settle within the session, so that the
    // control updates of held notes come to repeat their inputs.
    for (const char* env : {"pitchEnv.", "modEnv1.", "modEnv2."}) {
        p.setValue(std::string(env) + "attack", rng.next() * 0.01);
        p.setValue(std::string(env) + "decay", rng.next() * 0.05);
        p.setValue(std::string(env) + "sustain", chance(0.5) ? 0.0 : rng.next());
    }
    if (chance(0.3))
        p.setValue("pitchEnv.amount", rng.next() * 24 - 12);
    for (int r = 0; r < 3; ++r) {
        if (chance(0.5))
            continue;
        const std::string route = "matrix." + std::to_string(r) + ".";
        p.setValue(route + "source", 1 + pick(17));
        p.setValue(route + "dest", pick(20));
        p.setValue(route + "op", pick(5) - 1);
        p.setValue(route + "depth", rng.next() * 2 - 1);
    }
    return p;
}

// What a session plays: timed events, and events posted before given
// blocks (pitch bend, mod wheel).
struct Notes {
    std::vector<Event> timed;
    std::vector<std::pair<int, Event>> posted;
};

// Timed notes over 60 blocks of 128 samples at 48 kHz: keys held past
// their envelopes' decay, released, struck again (phases carry when phase
// reset is off), with the pedal now and then; the bend and the mod wheel
// move in some blocks and rest in others.
Notes randomNotes(TestRandom& rng)
{
    Notes notes;
    std::vector<Event>& events = notes.timed;
    const double length = 60 * 128 / 48000.0;
    const int count = 1 + static_cast<int>(rng.next() * 6);
    for (int n = 0; n < count; ++n) {
        const double key = 36 + static_cast<int>(rng.next() * 48);
        const double on = rng.next() * length * 0.6;
        events.push_back(timed(noteOn(key, 20 + rng.next() * 107), on));
        if (rng.next() < 0.6)
            events.push_back(timed(noteOff(key), on + rng.next() * length * 0.4));
        if (rng.next() < 0.5)
            events.push_back(timed(noteOn(key, 100), on + rng.next() * length * 0.4));
    }
    if (rng.next() < 0.2) {
        events.push_back(timed(sustainEvent(true), rng.next() * length * 0.3));
        events.push_back(timed(sustainEvent(false), length * (0.5 + rng.next() * 0.4)));
    }
    for (const Event::Type type : {Event::PitchBend, Event::ModWheel}) {
        if (rng.next() < 0.5)
            continue;
        for (int b = 0; b < 60; ++b) {
            if (rng.next() < 0.8)
                continue;
            Event e;
            e.type = type;
            e.value = type == Event::PitchBend ? rng.next() * 2 - 1 : rng.next();
            notes.posted.push_back({b, e});
        }
    }
    return notes;
}

struct Session {
    std::vector<float> samples;
    // After every block, each active voice's operators' last two outputs:
    // a change in the last bits of a double rarely reaches a float sample.
    std::vector<double> outputs;
    bool restedAtZero = false; // some voice was held with every envelope at zero
};

// The first place where the operator outputs differ (a zero's sign aside:
// see operatorSample on silent reads), or the size where none does.
size_t firstOutputDifference(const std::vector<double>& a, const std::vector<double>& b)
{
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (!(a[i] == b[i]) && !(std::isnan(a[i]) && std::isnan(b[i])))
            return i;
    return a.size() == b.size() ? a.size() : std::min(a.size(), b.size());
}

// Renders 60 blocks of 128 samples with `lanes` voices per register;
// `later`, when given, replaces the patch before block `laterBlock`.
Session render(const Patch& patch, const Notes& notes, int32_t lanes, const Patch* later = nullptr,
               int laterBlock = 0)
{
    Voice::limitVectorLanes(lanes);
    Engine engine(48000.0, patch);
    for (const Event& e : notes.timed)
        engine.addTimedEvent(e);
    Session s;
    Render out;
    int index = 0;
    for (int b = 0; b < 60; ++b) {
        if (later != nullptr && b == laterBlock)
            engine.setPatch(new Patch(*later));
        for (const auto& [block, e] : notes.posted)
            if (block == b)
                engine.postEvent(e);
        renderBlocks(engine, 1, 128, index, &out);
        while (Patch* retired = engine.takeRetiredPatch())
            delete retired;
        for (int i = 0; i < Engine::kVoiceCount; ++i) {
            const Voice& v = engine.voice(i);
            for (const Operator& op : v.operators) {
                if (!v.active)
                    break;
                s.outputs.push_back(op.lastOut);
                s.outputs.push_back(op.prevOut);
            }
            bool resting = v.active && v.held;
            for (const Operator& op : v.operators)
                resting = resting && op.envelope.stage == Envelope::Sustain && op.envelope.level == 0.0;
            s.restedAtZero = s.restedAtZero || resting;
        }
    }
    Voice::limitVectorLanes(4);
    s.samples = bothChannels(out);
    return s;
}

TEST(RenderFastPaths, RandomPatchesAndNotesGiveThePlainCodesBits)
{
    TestRandom rng{20261213u};
    int rested = 0;
    for (int round = 0; round < 48; ++round) {
        const Patch patch = randomPatch(rng);
        const Notes notes = randomNotes(rng);
        const Session plain = render(patch, notes, 1);
        rested += plain.restedAtZero ? 1 : 0;
        for (const int32_t lanes : {2, 4}) {
            const Session fast = render(patch, notes, lanes);
            ASSERT_EQ(plain.samples.size(), fast.samples.size());
            EXPECT_EQ(firstDifference(plain.samples, fast.samples), plain.samples.size())
                << "round " << round << " with " << lanes << " lanes";
            EXPECT_EQ(firstOutputDifference(plain.outputs, fast.outputs), plain.outputs.size())
                << "round " << round << " with " << lanes << " lanes: operator outputs";
        }
    }
    // The fixture must reach the silent held voices it is about.
    EXPECT_GT(rested, 8);
}

// Voices outside the vector kernels (a lone voice, odd groups) render with
// the samples of a run side by side when their operators are modulated only
// by higher operators (and by themselves): random patches with such
// matrices (and some without), one note at a time (of one voice, or of
// three in unison) struck anywhere in the control period, deep modulation
// that pushes phases below 0, matrix ramps, and a sync turned off under a
// held note (the sync's pending corrections carry into the side-by-side
// render).
TEST(RenderFastPaths, VoicesWithSamplesSideBySideGiveThePlainCodesBits)
{
    TestRandom rng{20261214u};
    for (int round = 0; round < 40; ++round) {
        Patch patch = randomPatch(rng);
        patch.setValue("voice.unison.voices", round % 3 == 2 ? 3 : 1);
        patch.setValue("voice.chord.type", 0);
        const bool downward = round % 5 != 0;
        for (int n = 0; n < 4 && downward; ++n) {
            // Operators on the short kernel (phase modulation, no warp, sync
            // or wave crossfade).
            const std::string op = "ops." + std::to_string(n) + ".";
            patch.setValue(op + "mode", 0);
            patch.setValue(op + "warp.type", 0);
            patch.setValue(op + "sync.source", -1);
            patch.setValue(op + "wave", 0);
        }
        for (int k = 0; k < 16 && downward; ++k) {
            // Entry k: row k / 4 modulates column k % 4.
            if (k / 4 < k % 4 || (k / 4 == k % 4 && round % 2 == 0)) {
                patch.setValue("routing.a.m." + std::to_string(k), 0.0);
                patch.setValue("routing.b.m." + std::to_string(k), 0.0);
            }
        }
        if (round % 3 == 0) {
            patch.setValue("routing.index", 2.5 + rng.next() * 0.5);
            for (const int k : {4, 9, 14})
                patch.setValue("routing.a.m." + std::to_string(k), 0.7 + 0.3 * rng.next());
            patch.setValue("ops.0.phase", 0.9);
        }
        Patch later = patch;
        const bool syncOff = round % 4 == 1;
        if (syncOff) {
            patch.setValue("ops.1.sync.source", 2);
            patch.setValue("ops.1.sync.mode", static_cast<int>(rng.next() * 2));
            // A source that wraps nearly every sample, so that corrections
            // are pending when the sync goes.
            patch.setValue("ops.2.fixed", 1);
            patch.setValue("ops.2.fixedHz", 15000 + rng.next() * 5000);
            later = patch;
            later.setValue("ops.1.sync.source", -1);
        }
        Notes notes;
        double at = syncOff ? 0.0 : rng.next() * 0.01;
        for (int n = 0; n < 3; ++n) {
            const double key = 40 + static_cast<int>(rng.next() * 40);
            const double length = syncOff && n == 0 ? 0.06 : 0.01 + rng.next() * 0.03;
            notes.timed.push_back(timed(noteOn(key, 30 + rng.next() * 97), at));
            notes.timed.push_back(timed(noteOff(key), at + length));
            at += length + 0.06;
        }
        if (rng.next() < 0.5) {
            Event wheel;
            wheel.type = Event::ModWheel;
            wheel.value = rng.next();
            notes.posted.push_back({5 + static_cast<int>(rng.next() * 40), wheel});
        }
        const int laterBlock = 3 + static_cast<int>(rng.next() * 5);
        const Session plain = render(patch, notes, 1, syncOff ? &later : nullptr, laterBlock);
        for (const int32_t lanes : {2, 4}) {
            const Session fast = render(patch, notes, lanes, syncOff ? &later : nullptr, laterBlock);
            EXPECT_EQ(firstDifference(plain.samples, fast.samples), plain.samples.size())
                << "round " << round << " with " << lanes << " lanes";
        }
    }
}

// Routings without a ring of operators modulating one another (each
// operator's modulators can render before it), so that a pack's operators
// may run one after another over a run of samples; random patches otherwise
// (every mode, warp, crossfade, filter and envelope shape, chords and
// unison).
struct AcyclicCase {
    const char* name;
    bool upwards;  // also lower operators modulating higher ones
    bool feedback; // entries on the diagonal too
    bool morph;    // a second such routing to morph towards
    bool plain;    // every operator phase-modulated, without warp or sync
};

const AcyclicCase kAcyclic[] = {
    {"chains and fans downwards", false, false, false, false},
    {"downwards with feedback", false, true, false, false},
    {"downwards, morphing between two routings", false, true, true, false},
    {"up and down without a ring", true, false, false, false},
    {"up and down without a ring, with feedback and morphing", true, true, true, false},
    // The operators' plain runs only, reading the waves' samples at the
    // longest mip level and their cubic terms above it (keys and ratios
    // reach both, within one pack too), with and without wave crossfades.
    {"plain operators, chains and fans downwards", false, false, false, true},
    {"plain operators up and down, with feedback and morphing", true, true, true, true},
};

TEST(RenderFastPaths, OperatorsWithoutAModulationRingGiveThePlainCodesBits)
{
    TestRandom rng{20261214u};
    for (const AcyclicCase& c : kAcyclic) {
        for (int round = 0; round < 12; ++round) {
            Patch patch = randomPatch(rng);
            patch.setValue("routing.morphOn", c.morph ? 1 : 0);
            for (int n = 0; n < 4 && c.plain; ++n) {
                const std::string op = "ops." + std::to_string(n) + ".";
                patch.setValue(op + "mode", 0);
                patch.setValue(op + "warp.type", 0);
                patch.setValue(op + "sync.source", -1);
                patch.setValue(op + "ratio", 0.25 + 0.25 * static_cast<int>(rng.next() * 12));
            }
            // rank[s] < rank[t]: s may modulate t (3, 2, 1, 0 downwards; a
            // random order otherwise).
            int rank[4] = {3, 2, 1, 0};
            for (int k = 3; k > 0 && c.upwards; --k)
                std::swap(rank[k], rank[static_cast<int>(rng.next() * (k + 1))]);
            for (const char* routing : {"routing.a.m.", "routing.b.m."}) {
                for (int s = 0; s < 4; ++s) {
                    for (int t = 0; t < 4; ++t) {
                        const bool allowed = rank[s] < rank[t] || (s == t && c.feedback);
                        const bool used = allowed && rng.next() < 0.6;
                        patch.setValue(routing + std::to_string(4 * s + t), used ? 0.2 + rng.next() * 0.8 : 0.0);
                    }
                }
            }
            if (c.morph)
                patch.setValue("routing.morph", rng.next());
            const Notes notes = randomNotes(rng);
            const Session plain = render(patch, notes, 1);
            for (const int32_t lanes : {2, 4}) {
                const Session fast = render(patch, notes, lanes);
                ASSERT_EQ(plain.samples.size(), fast.samples.size());
                EXPECT_EQ(firstDifference(plain.samples, fast.samples), plain.samples.size())
                    << c.name << ", round " << round << " with " << lanes << " lanes";
                EXPECT_EQ(firstOutputDifference(plain.outputs, fast.outputs), plain.outputs.size())
                    << c.name << ", round " << round << " with " << lanes << " lanes: operator outputs";
            }
        }
    }
}

// Ways for held voices to fall silent, each with chords struck at a few
// places in the 16-sample control period and a note struck again later
// (phases carry: no phase reset).
struct SilenceCase {
    const char* name;
    std::vector<std::pair<const char*, double>> values;
    std::vector<std::pair<const char*, double>> later; // changed in a new patch before block 12 (none when empty)
};

Patch silencePatch(const std::vector<std::pair<const char*, double>>& values)
{
    Patch p = patchWith({{"voice.maxVoices", 40}, {"voice.chord.type", 7}, {"character.hq", 0},
                         {"routing.a.mix.2", 0.7}, {"routing.a.m.0", 0.4}, {"pitchEnv.attack", 0},
                         {"pitchEnv.decay", 0.01}, {"modEnv1.decay", 0.01}, {"modEnv2.decay", 0.01}});
    for (int n = 0; n < 4; ++n) {
        const std::string op = "ops." + std::to_string(n) + ".";
        p.setValue(op + "phaseReset", 0);
        p.setValue(op + "env.attack", 0.001 + 0.0003 * n);
    }
    for (const auto& kv : values)
        p.setValue(kv.first, kv.second);
    return p;
}

const SilenceCase kSilences[] = {
    {"a drop from full level to a sustain of zero in one sample",
     {{"ops.0.env.decay", 0}, {"ops.1.env.decay", 0}, {"ops.2.env.decay", 0}, {"ops.3.env.decay", 0},
      {"ops.0.env.sustain", 0}, {"ops.1.env.sustain", 0}, {"ops.2.env.sustain", 0}, {"ops.3.env.sustain", 0}},
     {}},
    // The envelopes stay in sustain and the operators' delay lines still
    // hold their last output when the new sustain of zero takes over.
    {"a new patch with a sustain of zero under held keys",
     {{"ops.0.env.decay", 0.005}, {"ops.1.env.decay", 0.005}, {"ops.2.env.decay", 0.005}, {"ops.3.env.decay", 0.005}},
     {{"ops.0.env.sustain", 0}, {"ops.1.env.sustain", 0}, {"ops.2.env.sustain", 0}, {"ops.3.env.sustain", 0}}},
    {"operator levels ramped to zero by a new patch",
     {},
     {{"ops.0.level", 0}, {"ops.1.level", 0}, {"ops.2.level", 0}, {"ops.3.level", 0}}},
    {"a filter and drive ringing on after the operators fall silent",
     {{"ops.0.env.decay", 0.005}, {"ops.1.env.decay", 0.005}, {"ops.2.env.decay", 0.005}, {"ops.3.env.decay", 0.005},
      {"ops.0.env.sustain", 0}, {"ops.1.env.sustain", 0}, {"ops.2.env.sustain", 0}, {"ops.3.env.sustain", 0},
      {"filter.type", 5}, {"filter.reso", 0.95}, {"filter.cutoff", 300}, {"filter.drive", 0.6}},
     {}},
    // Every ramp keeps moving while the envelopes rest at zero.
    {"LFOs on operator levels, pans and mix, the matrix and the amplitude",
     {{"ops.0.env.decay", 0.004}, {"ops.1.env.decay", 0.004}, {"ops.2.env.decay", 0.004}, {"ops.3.env.decay", 0.004},
      {"ops.0.env.sustain", 0}, {"ops.1.env.sustain", 0}, {"ops.2.env.sustain", 0}, {"ops.3.env.sustain", 0},
      {"lfo2.rate", 7}, {"matrix.0.source", 1}, {"matrix.0.dest", 11}, {"matrix.0.op", -1}, {"matrix.0.depth", 0.5},
      {"matrix.1.source", 2}, {"matrix.1.dest", 17}, {"matrix.1.op", -1}, {"matrix.1.depth", 0.8},
      {"matrix.2.source", 1}, {"matrix.2.dest", 1}, {"matrix.2.depth", 0.5}, {"matrix.3.source", 2},
      {"matrix.3.dest", 8}, {"matrix.3.depth", 0.5}, {"matrix.4.source", 2}, {"matrix.4.dest", 16},
      {"matrix.4.op", -1}, {"matrix.4.depth", 0.4}},
     {}},
    // The levels of the later note's voices still follow their modulation
    // envelope while those of the earlier note's rest; three voices a note,
    // so that the notes share vector registers.
    {"modulation envelopes on the operator levels of silent voices struck at different times",
     {{"voice.chord.type", 0}, {"voice.unison.voices", 3}, {"ops.0.env.decay", 0}, {"ops.1.env.decay", 0}, {"ops.2.env.decay", 0}, {"ops.3.env.decay", 0},
      {"ops.0.env.sustain", 0}, {"ops.1.env.sustain", 0}, {"ops.2.env.sustain", 0}, {"ops.3.env.sustain", 0},
      {"modEnv1.decay", 0.05}, {"modEnv1.sustain", 0}, {"matrix.0.source", 3}, {"matrix.0.dest", 11},
      {"matrix.0.op", -1}, {"matrix.0.depth", -0.7}},
     {}},
    // Released voices at zero: releases to zero end the voice as the full
    // render ends it, a release towards a level above zero sounds again.
    {"releases from silence to zero and to a level above zero",
     {{"ops.0.env.decay", 0}, {"ops.1.env.decay", 0}, {"ops.2.env.decay", 0}, {"ops.3.env.decay", 0.003},
      {"ops.0.env.sustain", 0}, {"ops.1.env.sustain", 0}, {"ops.2.env.sustain", 0}, {"ops.3.env.sustain", 0},
      {"ops.0.env.release", 0.03}, {"ops.1.env.release", 0.2}, {"ops.2.env.release", 0.01},
      {"ops.3.env.release", 0.02}, {"ops.2.env.l3", 0.6}, {"routing.a.mix.0", 0.5}},
     {}},
    // Fast operators wrap more than once a control period while silent;
    // each wrap draws the next drift value, which the drift warp plays once
    // the note is struck again.
    {"drift warps on operators that wrap several times a period",
     {{"ops.0.ratio", 23}, {"ops.1.ratio", 16}, {"ops.2.ratio", 0.0625}, {"ops.3.ratio", 31},
      {"ops.0.warp.type", 9}, {"ops.1.warp.type", 9}, {"ops.2.warp.type", 9}, {"ops.3.warp.type", 9},
      {"ops.0.warp.amount", 0.9}, {"ops.1.warp.amount", -0.6}, {"ops.2.warp.amount", 0.8}, {"ops.3.warp.amount", 1},
      {"ops.0.env.decay", 0.004}, {"ops.1.env.decay", 0.004}, {"ops.2.env.decay", 0.004}, {"ops.3.env.decay", 0.004},
      {"ops.0.env.sustain", 0}, {"ops.1.env.sustain", 0}, {"ops.2.env.sustain", 0}, {"ops.3.env.sustain", 0}},
     {}},
    // The new patch reaches voices that rest at zero: a filter, pans and
    // matrix entries start to move in some of them while the others rest.
    {"a new patch turning a filter on and moving pans under silent voices",
     {{"ops.0.env.decay", 0.004}, {"ops.1.env.decay", 0.004}, {"ops.2.env.decay", 0.004}, {"ops.3.env.decay", 0.004},
      {"ops.0.env.sustain", 0}, {"ops.1.env.sustain", 0}, {"ops.2.env.sustain", 0}, {"ops.3.env.sustain", 0}},
     {{"filter.type", 2}, {"filter.cutoff", 900}, {"ops.1.pan", -0.8}, {"ops.3.pan", 0.6}, {"routing.a.m.6", 0.5},
      {"routing.a.m.0", 0.9}, {"voice.unison.voices", 3}}},
    // The first sample under the new patch syncs to the wraps of the
    // silent render's last sample.
    {"a new patch syncing fast operators of silent voices",
     {{"ops.0.ratio", 23}, {"ops.1.ratio", 1.5}, {"ops.2.ratio", 2}, {"ops.3.ratio", 31},
      {"ops.0.env.decay", 0.004}, {"ops.1.env.decay", 0.004}, {"ops.2.env.decay", 0.004}, {"ops.3.env.decay", 0.004},
      {"ops.0.env.sustain", 0}, {"ops.1.env.sustain", 0}, {"ops.2.env.sustain", 0}, {"ops.3.env.sustain", 0}},
     {{"ops.1.sync.source", 3}, {"ops.2.sync.source", 0}, {"ops.2.sync.mode", 3}}},
    // Drifts move the level targets and the pitch of voices at rest in
    // every update, and a new patch turns them on under voices that had
    // settled.
    {"character and humanize drift under silent voices",
     {{"ops.0.env.decay", 0.004}, {"ops.1.env.decay", 0.004}, {"ops.2.env.decay", 0.004}, {"ops.3.env.decay", 0.004},
      {"ops.0.env.sustain", 0}, {"ops.1.env.sustain", 0}, {"ops.2.env.sustain", 0}, {"ops.3.env.sustain", 0},
      {"character.drift.amount", 0.8}, {"voice.humanize.drift", 0.6}},
     {}},
    {"a new patch turning drift on under settled silent voices",
     {{"ops.0.env.decay", 0.004}, {"ops.1.env.decay", 0.004}, {"ops.2.env.decay", 0.004}, {"ops.3.env.decay", 0.004},
      {"ops.0.env.sustain", 0}, {"ops.1.env.sustain", 0}, {"ops.2.env.sustain", 0}, {"ops.3.env.sustain", 0}},
     {{"character.drift.amount", 0.9}}},
    {"frequency and ring modulation with sync and warps",
     {{"ops.0.mode", 1}, {"ops.2.mode", 2}, {"ops.1.sync.source", 3}, {"ops.3.warp.type", 9},
      {"ops.3.warp.amount", 0.7}, {"ops.0.warp.type", 2}, {"ops.0.warp.amount", 0.5}, {"ops.0.env.decay", 0.004},
      {"ops.1.env.decay", 0.004}, {"ops.2.env.decay", 0.004}, {"ops.3.env.decay", 0.004}, {"ops.0.env.sustain", 0},
      {"ops.1.env.sustain", 0}, {"ops.2.env.sustain", 0}, {"ops.3.env.sustain", 0}},
     {}},
};

// The case's patch in voice mode `mode` (0 poly, 1 mono), and the patch
// that replaces it before block 12.
std::pair<Patch, Patch> silencePatches(const SilenceCase& c, double mode)
{
    std::vector<std::pair<const char*, double>> values = c.values;
    values.push_back({"voice.mode", mode});
    const Patch patch = silencePatch(values);
    values.insert(values.end(), c.later.begin(), c.later.end());
    return {patch, silencePatch(values)};
}

// Chords struck `offset` samples into the control period, one released and
// struck again.
std::vector<Event> silenceNotes(int offset)
{
    const double start = offset / 48000.0;
    return {timed(noteOn(50, 100), start), timed(noteOn(57, 90), start + 0.01), timed(noteOff(50), 0.09),
            timed(noteOn(50, 80), 0.12)};
}

TEST(RenderFastPaths, HeldVoicesFallingSilentGiveThePlainCodesBits)
{
    for (const SilenceCase& c : kSilences) {
      // Poly, and mono: there a new note restarts the silent voices, whose
      // phases, levels, gains and ramps carry on into it.
      for (const double mode : {0.0, 1.0}) {
        const auto [patch, later] = silencePatches(c, mode);
        for (const int offset : {0, 5, 15}) {
            const Notes events = {silenceNotes(offset), {}};
            const Session plain = render(patch, events, 1, c.later.empty() ? nullptr : &later, 12);
            for (const int32_t lanes : {2, 4}) {
                const Session fast = render(patch, events, lanes, c.later.empty() ? nullptr : &later, 12);
                EXPECT_EQ(firstDifference(plain.samples, fast.samples), plain.samples.size())
                    << c.name << (mode == 0.0 ? ", poly" : ", mono") << ", struck " << offset
                    << " samples into the period, " << lanes << " lanes";
            }
        }
      }
    }
}

// What a voice carries into later samples (phases, levels, ramps, drift
// draws), for the comparison of the voice state itself: a silent voice's
// state may differ by far less than the output's float resolution, which
// the samples alone would then not show.
std::vector<double> carriedState(const Voice& v)
{
    std::vector<double> s = {v.active ? 1.0 : 0.0, v.amp, v.filterG, v.filterK};
    for (const Operator& op : v.operators) {
        s.insert(s.end(), {op.phase, op.level, op.gainLeft, op.gainRight, op.driftFrom, op.driftTo,
                           static_cast<double>(op.randomState), op.wrapped ? 1.0 : 0.0, op.envelope.level});
    }
    s.insert(s.end(), &v.cross[0][0], &v.cross[0][0] + Voice::kOperators * Voice::kOperators);
    return s;
}

// Renders `notes` on `patch` block by block with the plain code and with
// `lanes` lanes (`later` replacing the patch before block laterBlock when
// given) and compares the samples and every voice's carried state after
// each block: where they first differ, or an empty string.
// (settled, when given, tells whether some voice of the short ways was
// settled after some block.)
std::string firstStateDifference(const Patch& patch, const Notes& notes, int32_t lanes, const Patch* later = nullptr,
                                 int laterBlock = 0, bool* settled = nullptr)
{
    Engine plain(48000.0, patch);
    Engine fast(48000.0, patch);
    for (Engine* e : {&plain, &fast})
        for (const Event& n : notes.timed)
            e->addTimedEvent(n);
    int plainIndex = 0;
    int fastIndex = 0;
    std::string difference;
    for (int b = 0; b < 60 && difference.empty(); ++b) {
        if (later != nullptr && b == laterBlock) {
            plain.setPatch(new Patch(*later));
            fast.setPatch(new Patch(*later));
        }
        for (const auto& [block, e] : notes.posted) {
            if (block == b) {
                plain.postEvent(e);
                fast.postEvent(e);
            }
        }
        Render plainOut;
        Render fastOut;
        Voice::limitVectorLanes(1);
        renderBlocks(plain, 1, 128, plainIndex, &plainOut);
        Voice::limitVectorLanes(lanes);
        renderBlocks(fast, 1, 128, fastIndex, &fastOut);
        for (Engine* e : {&plain, &fast})
            while (Patch* retired = e->takeRetiredPatch())
                delete retired;
        const std::vector<float> a = bothChannels(plainOut);
        if (firstDifference(a, bothChannels(fastOut)) != a.size())
            difference = "the samples of block " + std::to_string(b);
        for (int i = 0; i < Engine::kVoiceCount && difference.empty(); ++i) {
            const std::vector<double> x = carriedState(plain.voice(i));
            const std::vector<double> y = carriedState(fast.voice(i));
            if (std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) != 0)
                difference = "voice " + std::to_string(i) + " after block " + std::to_string(b);
            if (settled != nullptr && fast.voice(i).silentSettled)
                *settled = true;
        }
    }
    Voice::limitVectorLanes(4);
    return difference;
}

TEST(RenderFastPaths, SilentVoicesCarryThePlainCodesState)
{
    for (const SilenceCase& c : kSilences) {
        for (const double mode : {0.0, 1.0}) {
            const auto [patch, later] = silencePatches(c, mode);
            for (const int32_t lanes : {2, 4}) {
                EXPECT_EQ(firstStateDifference(patch, {silenceNotes(5), {}}, lanes, c.later.empty() ? nullptr : &later,
                                               12),
                          "")
                    << c.name << (mode == 0.0 ? ", poly" : ", mono") << ", " << lanes << " lanes";
            }
        }
    }
}

// Held chords whose envelopes rest at zero long enough for their voices to
// settle (the silent render leaves everything but the phases as it is and
// the updates repeat), then reached by what may move them again.
struct RestCase {
    const char* name;
    std::vector<std::pair<const char*, double>> values;
    std::vector<Event> timed;                  // besides the chords
    std::vector<std::pair<int, Event>> posted; // (block, event)
};

Event controlEvent(Event::Type type, double value)
{
    Event e;
    e.type = type;
    e.value = value;
    return e;
}

const RestCase kRests[] = {
    // (The bend's second move repeats the first.)
    {"the bend moving the pitch",
     {},
     {},
     {{30, controlEvent(Event::PitchBend, 0.6)}, {31, controlEvent(Event::PitchBend, 0.6)}}},
    {"the mod wheel bringing in a vibrato",
     {{"lfo1.delay", 0}, {"lfo1.rate", 6}},
     {},
     {{30, controlEvent(Event::ModWheel, 0.8)}}},
    {"the keys released into a release from zero to zero",
     {},
     {timed(noteOff(50), 0.08), timed(noteOff(57), 0.095)},
     {}},
    {"the keys released into a release towards a level above zero",
     {{"ops.1.env.l3", 0.5}, {"ops.1.env.release", 0.05}},
     {timed(noteOff(50), 0.08)},
     {}},
    {"the pedal holding released keys", {}, {timed(sustainEvent(true), 0.05), timed(noteOff(57), 0.08)}, {}},
    {"new notes taking the resting voices over",
     {{"voice.maxVoices", 6}},
     {timed(noteOn(62, 100), 0.08), timed(noteOn(64, 100), 0.09), timed(noteOn(66, 100), 0.0951)},
     {}},
    {"a key struck again on its resting voices", {}, {timed(noteOn(50, 70), 0.0813)}, {}},
};

TEST(RenderFastPaths, SettledSilentVoicesFollowLaterEventsAsThePlainCode)
{
    for (const RestCase& c : kRests) {
        std::vector<std::pair<const char*, double>> values = {
            {"ops.0.env.decay", 0.004}, {"ops.1.env.decay", 0.004}, {"ops.2.env.decay", 0.004},
            {"ops.3.env.decay", 0.004}, {"ops.0.env.sustain", 0},   {"ops.1.env.sustain", 0},
            {"ops.2.env.sustain", 0},   {"ops.3.env.sustain", 0}};
        values.insert(values.end(), c.values.begin(), c.values.end());
        Notes notes{silenceNotes(3), c.posted};
        // (Only the chords: the later strikes of silenceNotes come after the
        // case's events.)
        notes.timed.resize(2);
        notes.timed.insert(notes.timed.end(), c.timed.begin(), c.timed.end());
        for (const double mode : {0.0, 1.0}) {
            const auto [patch, unused] = silencePatches({c.name, values, {}}, mode);
            for (const int32_t lanes : {2, 4}) {
                bool settled = false;
                EXPECT_EQ(firstStateDifference(patch, notes, lanes, nullptr, 0, &settled), "")
                    << c.name << (mode == 0.0 ? ", poly" : ", mono") << ", " << lanes << " lanes";
                // The fixture must reach the settled voices it is about.
                EXPECT_TRUE(settled) << c.name;
            }
        }
    }
}

// Held chords whose control updates repeat their inputs for a while, then
// meet a change (the bend or the mod wheel moving at a given pace) and go
// back: the updates that repeat take the same steps as full ones.
struct ControlCase {
    const char* name;
    std::vector<std::pair<const char*, double>> values;
    Event::Type type;
    int every; // blocks between moves (0: none)
};

const ControlCase kControls[] = {
    {"the bend moving every block", {}, Event::PitchBend, 1},
    {"the bend moving every third block", {}, Event::PitchBend, 3},
    {"the mod wheel moving every other block under a square LFO",
     {{"lfo1.wave", 4}, {"lfo1.delay", 0}, {"lfo1.fade", 0}, {"lfo1.rate", 1}},
     Event::ModWheel,
     2},
    {"LFO 2 on the cutoff and the amplitude, nothing moving besides",
     {{"matrix.0.source", 2}, {"matrix.0.dest", 4}, {"matrix.0.depth", 0.4}, {"matrix.1.source", 2},
      {"matrix.1.dest", 8}, {"matrix.1.depth", 0.3}, {"lfo2.rate", 3}},
     Event::PitchBend,
     0},
    {"a slow pitch envelope, nothing moving besides",
     {{"pitchEnv.amount", 7}, {"pitchEnv.decay", 0.3}, {"pitchEnv.sustain", 0.2}},
     Event::PitchBend,
     0},
    {"LFO 2 on the operators' pitch, nothing moving besides",
     {{"matrix.0.source", 2}, {"matrix.0.dest", 12}, {"matrix.0.op", -1}, {"matrix.0.depth", 0.3}, {"lfo2.rate", 3}},
     Event::PitchBend,
     0},
    {"the bend moving while a route holds the matrix index",
     {{"matrix.0.source", 6}, {"matrix.0.dest", 1}, {"matrix.0.depth", 0.3}, {"routing.a.m.0", 0.5}},
     Event::PitchBend, 2},
    // The pitch inputs move every update while the others repeat.
    {"LFO 1 on the pitch (a vibrato), nothing moving besides",
     {{"matrix.0.source", 1}, {"matrix.0.dest", 3}, {"matrix.0.depth", 0.02}, {"lfo1.delay", 0}, {"lfo1.rate", 5},
      {"ops.1.wave", 0.4}, {"ops.2.fixed", 1}, {"ops.2.fixedHz", 300}},
     Event::PitchBend,
     0},
    {"LFO 1 on one operator's pitch, the bend moving every third block",
     {{"matrix.0.source", 1}, {"matrix.0.dest", 12}, {"matrix.0.op", 2}, {"matrix.0.depth", 0.3}, {"lfo1.delay", 0}},
     Event::PitchBend,
     3},
    {"a vibrato beside a route that holds the operator levels",
     {{"matrix.0.source", 6}, {"matrix.0.dest", 11}, {"matrix.0.op", -1}, {"matrix.0.depth", -0.3},
      {"matrix.1.source", 1}, {"matrix.1.dest", 3}, {"matrix.1.depth", 0.02}, {"lfo1.delay", 0}},
     Event::ModWheel,
     4},
    {"a vibrato with LFO 2 on the operator levels",
     {{"matrix.0.source", 2}, {"matrix.0.dest", 11}, {"matrix.0.op", -1}, {"matrix.0.depth", 0.3}, {"lfo2.rate", 2},
      {"matrix.1.source", 1}, {"matrix.1.dest", 3}, {"matrix.1.depth", 0.02}, {"lfo1.delay", 0}},
     Event::PitchBend,
     0},
    // Drifts move the operator levels, pitches and waves every update.
    {"character and humanize drift under a vibrato",
     {{"character.drift.amount", 0.7}, {"voice.humanize.drift", 0.5}, {"matrix.0.source", 1}, {"matrix.0.dest", 3},
      {"matrix.0.depth", 0.02}, {"lfo1.delay", 0}, {"ops.0.wave", 0.5}, {"ops.3.wave", 1}},
     Event::PitchBend,
     0},
    {"character drift with LFO 2 on the cutoff, the mod wheel moving every other block",
     {{"character.drift.amount", 0.9}, {"matrix.0.source", 2}, {"matrix.0.dest", 4}, {"matrix.0.depth", 0.4},
      {"lfo2.rate", 3}, {"ops.1.wave", 0.7}},
     Event::ModWheel,
     2},
    {"character drift alone", {{"character.drift.amount", 0.8}, {"ops.1.wave", 0.6}}, Event::PitchBend, 0},
    {"humanize drift alone", {{"voice.humanize.drift", 0.8}}, Event::PitchBend, 0},
    // The key's pitch and modulation envelope 1 reach the filter, and
    // without it only the pitch or nothing.
    {"a glide through the filter's key tracking",
     {{"voice.mode", 1}, {"voice.glide", 0.2}, {"filter.keytrack", 1}},
     Event::PitchBend,
     0},
    {"a glide with the filter off", {{"voice.mode", 1}, {"voice.glide", 0.2}, {"filter.type", 0}}, Event::PitchBend, 0},
    {"a slow modulation envelope on the cutoff",
     {{"modEnv1.decay", 0.6}, {"modEnv1.sustain", 0.3}, {"filter.envAmount", 2}},
     Event::PitchBend,
     0},
    {"a slow modulation envelope with the filter off, the bend moving every other block",
     {{"modEnv1.decay", 0.6}, {"modEnv1.sustain", 0.3}, {"filter.envAmount", 2}, {"filter.type", 0}},
     Event::PitchBend,
     2},
};

TEST(RenderFastPaths, RepeatedControlInputsGiveThePlainCodesBits)
{
    for (const ControlCase& c : kControls) {
        // Modulation envelopes that settle early.
        std::vector<std::pair<const char*, double>> values = {
            {"voice.maxVoices", 40}, {"voice.chord.type", 7}, {"filter.type", 1},        {"filter.cutoff", 3000},
            {"pitchEnv.attack", 0},  {"pitchEnv.decay", 0.01}, {"modEnv1.decay", 0.01}, {"modEnv2.decay", 0.01}};
        values.insert(values.end(), c.values.begin(), c.values.end());
        Patch p = Patch::makeDefault();
        for (const auto& kv : values)
            p.setValue(kv.first, kv.second);
        Notes notes{{timed(noteOn(48, 100), 0.0013), timed(noteOn(55, 80), 0.0207)}, {}};
        for (int b = 20; c.every > 0 && b < 60; b += c.every) {
            Event e;
            e.type = c.type;
            e.value = ((b / c.every) % 2 == 0) ? 0.25 : 0.5;
            notes.posted.push_back({b, e});
        }
        const Session plain = render(p, notes, 1);
        for (const int32_t lanes : {2, 4}) {
            const Session fast = render(p, notes, lanes);
            EXPECT_EQ(firstDifference(plain.samples, fast.samples), plain.samples.size())
                << c.name << ", " << lanes << " lanes";
        }
    }
}

// Voices of one render group that differ in what the vector kernel needs
// alike (each case through per-note overrides on every other note of eight
// held together): the group must leave the kernel, or the lanes would take
// the first voice's shape, and still give the plain code's bits.
struct MixedGroupCase {
    const char* name;
    std::vector<std::pair<const char*, double>> base;     // on the patch
    std::vector<std::pair<const char*, double>> override; // on every other note
};

const MixedGroupCase kMixedGroups[] = {
    {"an operator's mode", {}, {{"ops.2.mode", 1}}},
    {"a ring-modulated operator", {}, {{"ops.0.mode", 2}}},
    {"an operator's warp", {}, {{"ops.1.warp.type", 4}, {"ops.1.warp.amount", 0.6}}},
    {"an operator's warp order", {{"ops.1.warp.type", 1}, {"ops.1.warp.amount", 0.4}}, {{"ops.1.pmAfterWarp", 1}}},
    {"an operator's sync source", {{"ops.2.ratio", 1.5}}, {{"ops.1.sync.source", 2}}},
    {"the filter type", {{"filter.type", 1}, {"filter.cutoff", 2000}}, {{"filter.type", 3}}},
    {"the drive", {}, {{"filter.drive", 0.5}}},
    {"the modulator lists", {}, {{"routing.a.m.2", 0.6}}},
};

TEST(RenderFastPaths, GroupsOfUnlikeVoicesGiveThePlainCodesBits)
{
    for (const MixedGroupCase& c : kMixedGroups) {
        Patch p = Patch::makeDefault();
        p.setValue("voice.maxVoices", 40);
        for (const auto& kv : c.base)
            p.setValue(kv.first, kv.second);
        Notes notes;
        for (int n = 0; n < 8; ++n) {
            Event e = noteOn(40 + 3 * n, 60 + 8 * n);
            if (n % 2 == 1) {
                e.overrideCount = 0;
                for (const auto& kv : c.override)
                    e.overrides[e.overrideCount++] = {slotOf(kv.first), kv.second};
            }
            notes.timed.push_back(timed(e, 0.0005 * n));
        }
        const Session plain = render(p, notes, 1);
        for (const int32_t lanes : {2, 4}) {
            const Session fast = render(p, notes, lanes);
            EXPECT_EQ(firstDifference(plain.samples, fast.samples), plain.samples.size())
                << c.name << ", " << lanes << " lanes";
        }
    }
}

} // namespace
} // namespace orvel::fm
