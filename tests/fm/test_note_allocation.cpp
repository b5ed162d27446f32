/*
 * Tests how the engine turns notes into voices: chord offsets and inversions, how chord and unison
 * entries are laid out in voice slots, humanize and random phases, accent, stealing with its fade,
 * mono and legato moves with glide, the sustain pedal, switching between mono and poly, and key
 * clamping. Each test builds an Engine from a patch, queues events with postEvent, applies them
 * through step, renderBlocks or a zero-frame process call, and then reads voice and engine state
 * directly. An event takes effect only after one of those calls, so posting order and the call
 * that follows decide what each check sees.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "engine_test_support.h"

namespace orvel::fm {
namespace {

using namespace orvel::fm::test;

// Applies queued events and renders one short block.
void step(Engine& engine, int& index, int block = 64)
{
    // Passes index by reference, so the caller's running block count carries from one call to the
    // next.
    renderBlocks(engine, 1, block, index);
}

// Collects keys of voices that are both active and held, in slot order; releasing or fading voices
// are left out, and tests compare the result against ordered vectors.
std::vector<int> heldKeys(const Engine& engine)
{
    std::vector<int> keys;
    // Scans every slot up to kVoiceCount, not just the patch's voice limit.
    for (int i = 0; i < Engine::kVoiceCount; ++i)
        if (engine.voice(i).active && engine.voice(i).held)
            keys.push_back(engine.voice(i).key);
    return keys;
}

// Reads only operator 0's envelope; the tests treat stage 5 as sustain and stages 1 or 2 as a
// restarted envelope.
int operatorStage(const Voice& v) { return v.operators[0].envelope.stage; }

TEST(NoteAllocation, ChordNotesWithInversions)
{
    struct Case {
        int type;
        int inversion;
        std::vector<int> offsets;
    };
    // Out-of-range types (99, -1) give the single note 0. A positive inversion moves the lowest
    // notes up an octave, a negative one moves the highest notes down, and counts past the note
    // count clamp. Example: type 5 is {0, 4, 7}; inversion 1 lifts 0 to 12, giving {4, 7, 12}, and
    // inversion -1 drops 7 to -5, giving {-5, 0, 4}.
    const Case cases[] = {
        {0, 0, {0}},
        {0, 2, {0}}, // a one-note chord ignores the inversion
        {99, 0, {0}},
        {-1, 1, {0}},
        {5, 0, {0, 4, 7}},
        {5, 1, {4, 7, 12}},
        {5, 2, {7, 12, 16}},
        {5, 3, {12, 16, 19}},
        {5, 5, {12, 16, 19}}, // as 3
        {5, -1, {-5, 0, 4}},
        {5, -2, {-8, -5, 0}},
        {5, -7, {-12, -8, -5}}, // as -3
        {1, 1, {12, 12}},
        {11, 0, {0, 3, 7, 10, 14}},
        {11, 2, {7, 10, 12, 14, 15}},
        {13, -1, {0, 7, 7, 12}},  // 19 moves down to 7
        {12, 4, {12, 15, 17, 22}}, // as 3
    };
    for (const Case& c : cases) {
        const ChordNotes n = chordNotes(c.type, c.inversion);
        // Only the first count entries of the offsets array are meaningful.
        EXPECT_EQ(std::vector<int>(n.offsets, n.offsets + n.count), c.offsets)
            << "type " << c.type << " inversion " << c.inversion;
    }
}

TEST(NoteAllocation, ChordAndUnisonEntries)
{
    struct Case {
        int chordType;
        int unison;
        std::vector<double> notes;
        std::vector<double> detunes;
        std::vector<double> pans;
        bool randomPhase;
    };
    // Slots are ordered by chord note first, then by unison entry: with type 2 and unison 2, slots
    // 0 and 1 play 60 and slots 2 and 3 play 67, each pair detuned and panned symmetrically.
    const Case cases[] = {
        {5, 1, {60, 64, 67}, {0, 0, 0}, {0, 0, 0}, false},
        {0, 3, {60, 60, 60}, {-6, 0, 6}, {-0.6, 0, 0.6}, true},
        {2, 2, {60, 60, 67, 67}, {-6, 6, -6, 6}, {-0.6, 0.6, -0.6, 0.6}, true},
    };
    for (const Case& c : cases) {
        Engine engine(48000.0, patchWith({{"voice.chord.type", c.chordType},
                                          {"voice.unison.voices", c.unison},
                                          {"voice.chord.strum", 0.01}}));
        engine.postEvent(noteOn(60));
        int index = 0;
        step(engine, index);
        const size_t n = c.notes.size();
        ASSERT_EQ(activeVoices(engine), static_cast<int>(n));
        for (size_t i = 0; i < n; ++i) {
            const Voice& v = engine.voice(static_cast<int>(i));
            EXPECT_EQ(v.notePitch, c.notes[i]) << i;
            EXPECT_DOUBLE_EQ(v.detune, c.detunes[i]) << i;
            EXPECT_DOUBLE_EQ(v.pan, c.pans[i]) << i;
            // Gain scales with the total voice count n, not the chord size: 4 voices give 1 /
            // sqrt(4) = 0.5.
            EXPECT_DOUBLE_EQ(v.gain, 1.0 / std::sqrt(static_cast<double>(n))) << i;
            EXPECT_EQ(v.key, 60);
            // j is the chord note index; chordPosition spreads j over 0..1 (0 for a one-note
            // chord), and the 0.01 s strum delays chord note j by 0.01 * j, the same for all its
            // unison entries.
            const size_t chordNotesCount = n / static_cast<size_t>(c.unison);
            const size_t j = i / static_cast<size_t>(c.unison);
            EXPECT_DOUBLE_EQ(v.chordPosition, chordNotesCount < 2 ? 0.0 : static_cast<double>(j) / (chordNotesCount - 1));
            EXPECT_DOUBLE_EQ(v.pitchEnv.delayOffset, 0.01 * static_cast<double>(j));
        }
    }
}

TEST(NoteAllocation, HumanizeDrawsAndRandomPhasesPerEntry)
{
    // Each entry takes one draw of the engine's generator times
    // voice.humanize.detune (before any voice starts); random start phases
    // come from each operator's own generator, and only with two or more
    // unison voices and phaseRand on.
    struct Case {
        int unison;
        double phaseRand;
        double humanize;
        bool randomPhase;
    };
    const Case cases[] = {
        {3, 1.0, 20.0, true},
        {1, 1.0, 20.0, false},
        {3, 0.0, 0.0, false},
    };
    for (const Case& c : cases) {
        Engine engine(48000.0, patchWith({{"voice.unison.voices", c.unison},
                                          {"voice.unison.phaseRand", c.phaseRand},
                                          {"voice.unison.detune", 12.0},
                                          {"voice.humanize.detune", c.humanize},
                                          {"ops.0.phase", 0.3},
                                          {"ops.0.phaseReset", 1.0}}));
        // Copies the engine's generator state before the note so the test can replay the same
        // sequence of draws.
        uint32_t x = engine.randomState;
        // Called directly, bypassing the event ring, so the voices exist as soon as it returns.
        engine.noteOn(60, 1.0, false, false, nullptr, -1, 0.0);
        ASSERT_EQ(activeVoices(engine), c.unison);
        for (int u = 0; u < c.unison; ++u) {
            const Voice& v = engine.voice(u);
            // Unison position from -1 to 1: with 3 entries, -1, 0, 1, which times 12 * 0.5 gives
            // detunes of -6, 0 and +6 before humanize.
            const double g = c.unison < 2 ? 0.0 : 2.0 * u / (c.unison - 1) - 1.0;
            // Entries draw in slot order and only when humanize is on, so x advances exactly as
            // the engine's generator does.
            const double h = c.humanize > 0.0 ? xorshift32Draw(x) * c.humanize : 0.0;
            EXPECT_EQ(v.detune, g * 12.0 * 0.5 + h) << "unison " << c.unison << " entry " << u;
            // A fresh Operator seeded with u * 8 + 1 starts from the generator state the test
            // expects operator 0 of entry u to use; its first draw maps to a phase in 0..1,
            // otherwise the patch phase 0.3 stands.
            Operator fresh(u * 8.0 + 1.0);
            const double expectedPhase = c.randomPhase ? xorshift32Draw(fresh.randomState) * 0.5 + 0.5 : 0.3;
            EXPECT_EQ(v.operators[0].phase, expectedPhase) << "unison " << c.unison << " entry " << u;
        }
    }
}

TEST(NoteAllocation, AccentRaisesVelocityUpToTwo)
{
    struct Case {
        double accentAmount;
        double velocity;
        double expected;
    };
    // Velocity is normalised by 127 and raised by the accent amount: 63.5 gives 0.5 * 1.35, 127
    // with amount 1.0 gives 2.0, and 127 with 0.5 gives 1.5.
    for (const Case& c : {Case{0.35, 63.5, 1.35 * 0.5}, Case{1.0, 127.0, 2.0}, Case{0.5, 127.0, 1.5}}) {
        Engine engine(48000.0, patchWith({{"voice.accent", c.accentAmount}}));
        Event e = noteOn(60, c.velocity);
        e.accent = true;
        engine.postEvent(e);
        int index = 0;
        step(engine, index);
        EXPECT_DOUBLE_EQ(engine.voice(0).velocity, c.expected);
        EXPECT_EQ(engine.voice(0).accent, 1.0);
    }
}

TEST(NoteAllocation, PolyStealsReleasedVoicesFirstThenTheOldestHeld)
{
    Engine engine(48000.0, patchWith({{"voice.maxVoices", 12}}));
    int index = 0;
    // Keys 40..51, one per step, fill slots 0..11 in order, which fixes which slot is oldest.
    for (int k = 0; k < 12; ++k) {
        engine.postEvent(noteOn(40 + k));
        step(engine, index);
    }
    // Released voices stay active in their release, so all twelve still count.
    engine.postEvent(noteOff(43)); // voice 3
    engine.postEvent(noteOff(47)); // voice 7
    step(engine, index);
    ASSERT_EQ(activeVoices(engine), 12);

    Patch chord = defaultPatch();
    // A per-event override makes just this note a three-note chord (type 5 adds 4 and 7) without
    // changing the patch.
    Event e = noteOn(80);
    e.overrideCount = 1;
    e.overrides[0] = {slotOf("voice.chord.type"), 5};
    engine.postEvent(e);
    // A zero-frame process call applies the queued event without rendering anything.
    engine.process(nullptr, nullptr, 0, 0.0);

    const int fade = 960; // 20 ms at 48000 Hz
    for (int i = 0; i < 15; ++i) {
        const Voice& v = engine.voice(i);
        // Three voices are needed: the two released ones (3, 7) go first, then the oldest held
        // voice (0); the new notes land in free slots 12 to 14.
        const bool victim = i == 3 || i == 7 || i == 0;
        EXPECT_EQ(v.fadeRemaining, victim ? fade : 0) << i;
        if (victim) {
            EXPECT_EQ(v.fadeLength, fade);
            EXPECT_FALSE(v.held);
        }
    }
    EXPECT_EQ(engine.voice(12).notePitch, 80.0);
    EXPECT_EQ(engine.voice(13).notePitch, 84.0);
    EXPECT_EQ(engine.voice(14).notePitch, 87.0);
}

TEST(NoteAllocation, StealFadeLastsTwentyMilliseconds)
{
    struct Case {
        double rate;
        double hq;
        int samples;
    };
    // The fade is counted in internal samples: 20 ms at 44100 Hz is 882, and with hq on it doubles
    // to 1764.
    const Case cases[] = {{48000.0, 0, 960}, {44100.0, 1, 1764}, {44100.0, 0, 882}, {32000.0, 0, 640}};
    for (const Case& c : cases) {
        Engine engine(c.rate, patchWith({{"voice.maxVoices", 1}, {"character.hq", c.hq}}));
        engine.postEvent(noteOn(60));
        engine.postEvent(noteOn(62));
        int index = 0;
        // With a limit of one voice, the second note steals the first, which then fades beside it.
        step(engine, index, 8);
        EXPECT_EQ(engine.voice(0).fadeLength, c.samples) << c.rate;
        EXPECT_EQ(activeVoices(engine), 2);
        // The fade ends the voice after that many internal samples.
        const int blocks = (c.samples / engine.oversampling) / 8 + 2;
        renderBlocks(engine, blocks, 8, index);
        EXPECT_FALSE(engine.voice(0).active) << c.rate;
        EXPECT_TRUE(engine.voice(1).active);
    }
}

TEST(NoteAllocation, StealingBeyondAllFortyVoicesReusesTheNearestFadeEnd)
{
    // Every voice busy (40 held), limit 40: a further 24-voice note fades 24
    // victims, which are also the only voices left to take: the ones closest to
    // the end of their fade are stopped and reused.
    Engine engine(48000.0, patchWith({{"voice.maxVoices", 40}}));
    int index = 0;
    // Keys 20..59 fill all forty slots, slot k holding key 20 + k.
    for (int k = 0; k < 40; ++k) {
        engine.postEvent(noteOn(20 + k));
        step(engine, index, 16);
    }
    ASSERT_EQ(activeVoices(engine), 40);
    Event big = noteOn(100);
    big.overrideCount = 2;
    big.overrides[0] = {slotOf("voice.chord.type"), 11};  // 5 notes
    big.overrides[1] = {slotOf("voice.unison.voices"), 3}; // 15 voices
    engine.postEvent(big);
    engine.process(nullptr, nullptr, 0, 0.0);
    int started = 0;
    int fading = 0;
    for (int i = 0; i < 40; ++i) {
        const Voice& v = engine.voice(i);
        started += v.key == 100 ? 1 : 0;
        fading += v.fadeRemaining != 0 ? 1 : 0;
    }
    // The 15 oldest voices (keys 20..34 in slots 0..14) are reused at once, so slot 15 still holds
    // key 35.
    EXPECT_EQ(started, 15);
    EXPECT_EQ(fading, 0); // the 15 victims were the oldest and were reused at once
    EXPECT_EQ(engine.voice(0).key, 100);
    EXPECT_EQ(engine.voice(14).key, 100);
    EXPECT_EQ(engine.voice(15).key, 35);
}

TEST(NoteAllocation, MonoReturnsToTheHeldKey)
{
    Engine engine(48000.0, patchWith({{"voice.mode", 1}, {"voice.accent", 1.0}}));
    int index = 0;
    engine.postEvent(noteOn(60, 64));
    step(engine, index);
    Event b = noteOn(64, 127);
    b.accent = true; // velocity 2 after accent
    engine.postEvent(b);
    step(engine, index);
    EXPECT_EQ(heldKeys(engine), std::vector<int>{64});
    // The note stack keeps held keys in press order, and the newest key sounds.
    EXPECT_EQ(engine.noteStack, (std::vector<int32_t>{60, 64}));

    engine.postEvent(noteOff(64));
    step(engine, index);
    EXPECT_EQ(heldKeys(engine), std::vector<int>{60});
    ASSERT_EQ(engine.monoVoices.size(), 1u);
    EXPECT_EQ(engine.monoVoices[0]->velocity, 1.0); // B's velocity, capped at 1
    EXPECT_EQ(engine.noteStack, std::vector<int32_t>{60});

    // Releasing the key that is not sounding changes nothing audible.
    engine.postEvent(noteOn(67));
    engine.postEvent(noteOff(60));
    step(engine, index);
    // Releasing 60 only drops it from the stack; 67 keeps sounding.
    EXPECT_EQ(heldKeys(engine), std::vector<int>{67});
    EXPECT_EQ(engine.noteStack, std::vector<int32_t>{67});

    // Releasing the last key releases the voice.
    engine.postEvent(noteOff(67));
    step(engine, index);
    EXPECT_TRUE(heldKeys(engine).empty());
    EXPECT_TRUE(engine.noteStack.empty());
    // The last voice is released, not stopped, so it stays active while its release runs.
    EXPECT_EQ(activeVoices(engine), 1);
}

struct MoveCase {
    int mode;         // 1 mono, 2 legato
    bool slide;
    double glide;
    double slideTime;
    bool restarts;    // envelopes restart
    double glideTime; // time constant of the new glide (t / 3)
};

TEST(NoteAllocation, MonoAndLegatoMovesWithGlide)
{
    // Legato never restarts the envelope; mono restarts unless the note slides. A glide time is a
    // third of glide or slideTime (0.3 gives 0.1, 0.06 gives 0.02), and zero glide gives none.
    const MoveCase cases[] = {
        {2, false, 0.3, 0.06, false, 0.1},
        {2, true, 0.3, 0.06, false, 0.02},
        {1, false, 0.3, 0.06, true, 0.1},
        {1, true, 0.3, 0.09, false, 0.03}, // a slide note moves without restarting
        {2, false, 0.0, 0.06, false, 0.0},
    };
    for (const MoveCase& c : cases) {
        Engine engine(48000.0, patchWith({{"voice.mode", c.mode},
                                          {"voice.glide", c.glide},
                                          {"voice.slideTime", c.slideTime},
                                          {"ops.0.env.attack", 0.001},
                                          {"ops.0.env.decay", 0.005}}));
        int index = 0;
        engine.postEvent(noteOn(60));
        // 20 blocks of 64 frames is about 27 ms, well past the 1 ms attack and 5 ms decay, so
        // operator 0 sits in sustain.
        renderBlocks(engine, 20, 64, index);
        // The reference stays valid because the mono move reuses slot 0 rather than taking a new
        // voice.
        const Voice& v = engine.voice(0);
        ASSERT_EQ(operatorStage(v), 5) << "sustain reached";
        const double before = v.currentPitch;
        Event next = noteOn(67);
        next.slide = c.slide;
        engine.postEvent(next);
        engine.process(nullptr, nullptr, 0, 0.0);
        EXPECT_EQ(activeVoices(engine), 1);
        EXPECT_EQ(v.notePitch, 67.0);
        EXPECT_EQ(v.key, 67);
        EXPECT_NEAR(v.glideTime, c.glideTime, 1e-12) << c.mode << " " << c.slide;
        // No samples have been rendered since the move, so a gliding voice is still at its old
        // pitch, while zero glide jumps straight to 67.
        EXPECT_EQ(v.currentPitch, c.glideTime > 0.0 ? before : 67.0);
        const int stage = operatorStage(v);
        if (c.restarts) {
            EXPECT_TRUE(stage == 1 || stage == 2) << stage;
        } else {
            EXPECT_EQ(stage, 5) << "mode " << c.mode << " slide " << c.slide;
        }
    }
}

TEST(NoteAllocation, MonoWithADifferentVoiceCountFadesAndGlidesFromTheOldPitch)
{
    Engine engine(48000.0, patchWith({{"voice.mode", 2}, {"voice.glide", 0.3}}));
    int index = 0;
    engine.postEvent(noteOn(60));
    renderBlocks(engine, 4, 64, index);
    Event wide = noteOn(64);
    wide.overrideCount = 1;
    // A different unison count means the old voice can't simply move: it fades over 960 samples
    // and two new voices start.
    wide.overrides[0] = {slotOf("voice.unison.voices"), 2};
    engine.postEvent(wide);
    engine.process(nullptr, nullptr, 0, 0.0);

    const Voice& old = engine.voice(0);
    EXPECT_EQ(old.fadeRemaining, 960);
    EXPECT_FALSE(old.held);
    ASSERT_EQ(engine.monoVoices.size(), 2u);
    for (const Voice* v : engine.monoVoices) {
        EXPECT_NE(v, &old);
        EXPECT_TRUE(v->held);
        EXPECT_EQ(v->notePitch, 64.0);
        EXPECT_EQ(v->currentPitch, 60.0); // glides from where the old voice was
        EXPECT_NEAR(v->glideTime, 0.1, 1e-12);
    }
}

TEST(NoteAllocation, PedalDefersNoteOffsUntilLifted)
{
    Engine engine(48000.0, defaultPatch());
    int index = 0;
    engine.postEvent(noteOn(60));
    engine.postEvent(sustainEvent(true));
    engine.postEvent(noteOff(60));
    // The second note-off for the same key is not recorded twice.
    engine.postEvent(noteOff(60));
    step(engine, index);
    EXPECT_EQ(engine.sustainedKeys, std::vector<int32_t>{60});
    EXPECT_EQ(heldKeys(engine), std::vector<int>{60});

    // A note-off without a key is stored as INT_MIN, and also only once.
    Event allOff = noteOff(0);
    allOff.hasNote = false;
    engine.postEvent(allOff);
    engine.postEvent(allOff);
    step(engine, index);
    EXPECT_EQ(engine.sustainedKeys, (std::vector<int32_t>{60, INT_MIN}));

    engine.postEvent(sustainEvent(false));
    step(engine, index);
    EXPECT_TRUE(heldKeys(engine).empty());
    EXPECT_TRUE(engine.sustainedKeys.empty());
    // Lifting the pedal empties the list but keeps its reserved storage.
    EXPECT_GE(engine.sustainedKeys.capacity(), 128u);
    // Lifting a pedal that is already up does nothing.
    engine.postEvent(sustainEvent(false));
    step(engine, index);
    EXPECT_FALSE(engine.sustain);
}

TEST(NoteAllocation, PedalListNeverOutgrowsItsReserve)
{
    Engine engine(48000.0, defaultPatch());
    // Captured before any keys are added, so the test can show the list never reallocates.
    const size_t capacity = engine.sustainedKeys.capacity();
    engine.postEvent(sustainEvent(true));
    engine.process(nullptr, nullptr, 0, 0.0);
    int index = 0;
    // Every in-range key, the key-less note-off and many keys outside 0..127
    // (which clamp onto 0 and 127).
    for (int k = -300; k < 600; ++k) {
        ASSERT_TRUE(engine.postEvent(noteOff(k)));
        // Steps at intervals of about 200 posts, so the ring keeps taking events and each
        // postEvent succeeds.
        if (k % 200 == 0)
            step(engine, index);
    }
    Event allOff;
    allOff.type = Event::NoteOff;
    engine.postEvent(allOff);
    step(engine, index);
    // 128 clamped keys plus the key-less entry.
    EXPECT_EQ(engine.sustainedKeys.size(), 129u);
    // Called directly, keys outside 0..127 are kept once between them.
    engine.noteOff(true, 500);
    engine.noteOff(true, -500);
    // Direct calls skip clamping, so one further entry is added beside the 129.
    EXPECT_EQ(engine.sustainedKeys.size(), 130u);
    EXPECT_EQ(engine.sustainedKeys.capacity(), capacity);
    engine.postEvent(sustainEvent(false));
    step(engine, index);
    EXPECT_TRUE(engine.sustainedKeys.empty());
    EXPECT_EQ(engine.sustainedKeys.capacity(), capacity);
}

TEST(NoteAllocation, MonoToPolyLeavesTheMonoList)
{
    // A mono chord fills the mono list; after the patch switches to poly and
    // those voices have ended, poly notes reuse them. Each poly note must be
    // released by its own note-off, not together and not never.
    Engine engine(48000.0, patchWith({{"voice.mode", 1}, {"voice.chord.type", 5}, {"ops.0.env.release", 0.005}}));
    int index = 0;
    engine.postEvent(noteOn(60));
    step(engine, index);
    ASSERT_EQ(engine.monoVoices.size(), 3u);
    engine.postEvent(noteOff(60));
    renderBlocks(engine, 100, 64, index);
    ASSERT_EQ(activeVoices(engine), 0);

    auto* poly = new Patch(patchWith({{"voice.mode", 0}, {"ops.0.env.release", 0.005}}));
    // The engine takes ownership of the posted patch; retired patches are handed back and deleted
    // at the end of the test.
    engine.postEvent(setPatchEvent(poly));
    engine.postEvent(noteOn(50));
    engine.postEvent(noteOn(52));
    engine.postEvent(noteOn(55));
    step(engine, index);
    ASSERT_EQ(heldKeys(engine), (std::vector<int>{50, 52, 55}));
    // After the switch to poly, the mono list no longer names the reused voices.
    EXPECT_TRUE(engine.monoVoices.empty());

    engine.postEvent(noteOff(52));
    step(engine, index);
    EXPECT_EQ(heldKeys(engine), (std::vector<int>{50, 55}));
    engine.postEvent(noteOff(50));
    step(engine, index);
    EXPECT_EQ(heldKeys(engine), std::vector<int>{55});
    engine.postEvent(noteOff(55));
    step(engine, index);
    EXPECT_TRUE(heldKeys(engine).empty());
    while (Patch* p = engine.takeRetiredPatch())
        delete p;
}

TEST(NoteAllocation, MonoVoicesStillHeldAfterASwitchToPolyEndWithTheirKey)
{
    Engine engine(48000.0, patchWith({{"voice.mode", 1}}));
    int index = 0;
    engine.postEvent(noteOn(60));
    engine.postEvent(noteOn(62));
    step(engine, index);
    // 62 replaced 60 in the single mono voice, which is still held when the patch switches to
    // poly.
    engine.postEvent(setPatchEvent(new Patch(defaultPatch())));
    engine.postEvent(noteOn(70));
    step(engine, index);
    EXPECT_EQ(heldKeys(engine), (std::vector<int>{62, 70}));
    // The held mono voice goes with its own key, and the note stack with it.
    engine.postEvent(noteOff(62));
    step(engine, index);
    EXPECT_EQ(heldKeys(engine), std::vector<int>{70});
    // Releasing the old mono key also clears it from the note stack.
    EXPECT_TRUE(engine.noteStack.empty());
    while (Patch* p = engine.takeRetiredPatch())
        delete p;
}

TEST(NoteAllocation, PolyRetriggerOfTheSameKeyReleasesTheOldVoice)
{
    Engine engine(48000.0, defaultPatch());
    int index = 0;
    engine.postEvent(noteOn(60));
    step(engine, index);
    engine.postEvent(noteOn(60));
    step(engine, index);
    EXPECT_EQ(activeVoices(engine), 2);
    // Retriggering releases the first voice rather than stealing it, so both stay active.
    EXPECT_FALSE(engine.voice(0).held);
    EXPECT_TRUE(engine.voice(1).held);
}

TEST(NoteAllocation, NoteKeysAreClamped)
{
    Engine engine(48000.0, defaultPatch());
    int index = 0;
    engine.postEvent(noteOn(300));
    engine.postEvent(noteOn(-5));
    // Keys clamp into 0..127, and a NaN key becomes 0.
    engine.postEvent(noteOn(std::numeric_limits<double>::quiet_NaN()));
    step(engine, index);
    EXPECT_EQ(engine.voice(0).key, 127);
    EXPECT_EQ(engine.voice(1).key, 0);
    EXPECT_EQ(engine.voice(2).key, 0);
}

TEST(NoteAllocation, NoteOffOutsideTheKeyRangeReleasesItsNoteOn)
{
    // Note-off keys are clamped as note-on keys are, so no such note hangs.
    for (const double note : {-1.0, 128.0, 130.0, 200.0, -1e9}) {
        Engine engine(48000.0, defaultPatch());
        int index = 0;
        engine.postEvent(noteOn(note));
        step(engine, index);
        ASSERT_EQ(heldKeys(engine).size(), 1u) << note;
        engine.postEvent(noteOff(note));
        step(engine, index);
        EXPECT_TRUE(heldKeys(engine).empty()) << "note " << note;
        // A velocity-0 note-on is a note-off too.
        engine.postEvent(noteOn(note));
        // Queued in the same step as the note-on, so the velocity-0 event releases it before any
        // rendering.
        engine.postEvent(noteOn(note, 0.0));
        step(engine, index);
        EXPECT_TRUE(heldKeys(engine).empty()) << "note " << note << ", velocity 0";
    }
}

} // namespace
} // namespace orvel::fm
