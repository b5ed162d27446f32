/*
 * Tests how an Engine takes events and what it does with them. Events posted with postEvent go
 * into a fixed-size ring that is read at the next process call. Timed events, added directly or
 * arriving through the ring, wait in the time-sorted pending list until their sample. Patches
 * passed by pointer belong to the engine once accepted, and the patches it replaces collect in a
 * retired ring that the caller drains with takeRetiredPatch and deletes. Each test builds its own
 * engine, posts events, then renders with process or renderBlocks so the events take effect, and
 * checks the engine's fields directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine_test_support.h"

namespace orvel::fm {
namespace {

using namespace orvel::fm::test;

// Only the type and value are set; every other Event field keeps its default.
Event bendEvent(double value)
{
    Event e;
    e.type = Event::PitchBend;
    e.value = value;
    return e;
}

TEST(EngineEvents, RingHolds255EventsAndRefusesTheNext)
{
    Engine engine(48000.0, defaultPatch());
    // The test expects exactly 255 posts to be accepted in a row before any is read; the 256th is
    // refused.
    for (int i = 0; i < 255; ++i)
        ASSERT_TRUE(engine.postEvent(bendEvent(i / 255.0))) << i;
    EXPECT_FALSE(engine.postEvent(bendEvent(-1.0)));

    // The queued events are applied in order at the next process call; the
    // refused one never is.
    float l[64];
    float r[64];
    engine.process(l, r, 64, 0.0);
    // The last accepted value was 254 / 255.0, computed by the same expression, so exact equality
    // holds. The refused -1.0 would have clamped to -1 and shown here.
    EXPECT_EQ(engine.bend, 254 / 255.0);
    // The process call emptied the ring, so a post is accepted again.
    EXPECT_TRUE(engine.postEvent(bendEvent(0.5)));
}

TEST(EngineEvents, RefusedSetPatchStaysWithTheCaller)
{
    Engine engine(48000.0, defaultPatch());
    for (int i = 0; i < 255; ++i)
        ASSERT_TRUE(engine.postEvent(bendEvent(0.0)));
    // The unique_ptr keeps ownership; because the post is refused, the pointer is never handed to
    // the engine and is freed when the test ends.
    auto refused = std::make_unique<Patch>(defaultPatch());
    EXPECT_FALSE(engine.postEvent(setPatchEvent(refused.get())));
    // The caller still owns it (freed by unique_ptr); the engine never saw it.
    float l[16];
    float r[16];
    engine.process(l, r, 16, 0.0);
    // Only the events in the ring were applied, and none of them changed the patch, so the current
    // patch is still the engine's own.
    EXPECT_NE(&engine.currentPatch(), refused.get());

    // A set-patch event still queued when the engine is destroyed is freed by it.
    auto* queued = new Patch(defaultPatch());
    // The ring was drained by the process call above, so this post is accepted; the test never
    // deletes queued.
    EXPECT_TRUE(engine.postEvent(setPatchEvent(queued)));
}

TEST(EngineEvents, RetiredRingKeeps63AndDeletesTheOverflowAtOnce)
{
    Engine engine(48000.0, defaultPatch());
    // Each setPatch retires the previous patch. The 70 calls retire Init and p0 to p68, 70 patches
    // in all, while p69 stays current.
    for (int i = 0; i < 70; ++i) {
        auto* p = new Patch(defaultPatch());
        p->name = "p" + std::to_string(i);
        engine.setPatch(p);
    }
    EXPECT_EQ(engine.currentPatch().name, "p69");
    std::vector<std::string> names;
    while (Patch* p = engine.takeRetiredPatch()) {
        names.push_back(p->name);
        delete p;
    }
    // Worked count: 63 retired patches fit (Init plus p0 to p61), and the remaining 7 (p62 to p68)
    // are deleted.
    ASSERT_EQ(names.size(), 63u);
    EXPECT_EQ(names.front(), "Init");
    EXPECT_EQ(names[1], "p0");
    EXPECT_EQ(names.back(), "p61");
    // p62 .. p68 were deleted by setPatch (the leak checker would see them otherwise).

    // After draining, the ring takes patches again.
    engine.setPatch(new Patch(defaultPatch()));
    Patch* p = engine.takeRetiredPatch();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->name, "p69");
    delete p;
    EXPECT_EQ(engine.takeRetiredPatch(), nullptr);
}

TEST(EngineEvents, OversamplingChoice)
{
    struct Case {
        double rate;
        double hq;
        double limit;
        int factor;
    };
    // Rule traced from the rows: the factor is 2 only when hq is nonzero and either the limit is
    // at most 0 or the rate is strictly below the limit. The 88000-at-88000 row gives 1, and hq 0
    // gives 1 whatever the limit.
    const Case cases[] = {
        {44100.0, 1.0, 88000.0, 2}, {96000.0, 1.0, 88000.0, 1}, {88000.0, 1.0, 88000.0, 1},
        {44100.0, 0.0, 88000.0, 1}, {96000.0, 1.0, 0.0, 2},     {32000.0, 1.0, -1.0, 2},
        {32000.0, 0.0, 0.0, 1},     {48000.0, 1.0, 88000.0, 2},
    };
    for (const Case& c : cases) {
        Engine engine(c.rate, patchWith({{"character.hq", c.hq}}));
        // The limit is assigned after construction, so compile() must run again for it to affect
        // oversampling and internalRate.
        engine.hqRateLimit = c.limit;
        engine.compile();
        EXPECT_EQ(engine.oversampling, c.factor) << c.rate << " " << c.limit;
        EXPECT_EQ(engine.internalRate, c.factor * c.rate);
    }
}

TEST(EngineEvents, OversamplingChangeStopsSoundingVoices)
{
    Engine engine(48000.0, defaultPatch());
    // The note-on posted here sounds before the patch changes; the hq patch then doubles the
    // internal rate.
    engine.postEvent(noteOn(60));
    int index = 0;
    renderBlocks(engine, 2, 128, index);
    ASSERT_EQ(activeVoices(engine), 1);
    auto* hq = new Patch(patchWith({{"character.hq", 1.0}}));
    engine.postEvent(setPatchEvent(hq));
    renderBlocks(engine, 1, 128, index);
    EXPECT_EQ(engine.oversampling, 2);
    // Switching oversampling leaves no voice sounding, even though the key was never released.
    EXPECT_EQ(activeVoices(engine), 0);
}

struct TimedCase {
    double hq;
    // In hq mode this counts samples at the doubled internal rate, so the same moment gives twice
    // the number.
    int64_t expectedAge; // internal samples since construction
};

TEST(EngineEvents, TimedNoteOnRunsAtItsExactSample)
{
    // Offline timing: blocks of 128 at 32000 Hz; 0.01 s is sample 64 of the third block.
    for (const TimedCase& c : {TimedCase{0.0, 2 * 128 + 64}, TimedCase{1.0, 2 * 256 + 128}}) {
        // Worked numbers: 0.01 s × 32000 = 320 samples = 2 × 128 + 64. At factor 2 the internal
        // blocks hold 256 samples, giving 640 = 2 × 256 + 128.
        Engine engine(32000.0, patchWith({{"character.hq", c.hq}}));
        engine.addTimedEvent(timed(noteOn(69, 127), 0.01));
        int index = 0;
        Render out;
        renderBlocks(engine, 2, 128, index, &out);
        // Two blocks cover samples 0 to 255, and the note is due at 320, so no voice has started
        // yet.
        EXPECT_EQ(activeVoices(engine), 0);
        renderBlocks(engine, 2, 128, index, &out);
        ASSERT_EQ(activeVoices(engine), 1);
        const Voice& v = engine.voice(0);
        // The age is expected to equal the note's start sample in internal samples, which shows
        // the event was placed inside the block and not rounded to a block edge.
        EXPECT_EQ(v.age, static_cast<double>(c.expectedAge)) << "hq " << c.hq;
        // Exact silence before the note's sample, sound after it.
        for (int i = 0; i < 2 * 128 + 64; ++i)
            ASSERT_EQ(out.left[static_cast<size_t>(i)], 0.0f) << i;
        float peak = 0.0f;
        for (float x : out.left)
            peak = std::max(peak, std::fabs(x));
        EXPECT_GT(peak, 0.01f);
    }
}

TEST(EngineEvents, TimedEventsWithEqualTimesKeepTheirOrder)
{
    struct Case {
        bool onFirst;
        bool heldAfter;
    };
    for (const Case& c : {Case{true, false}, Case{false, true}}) {
        // Both events are due at 0.002 s, which is sample 64 of the first block. The second case
        // checks that the note-off is not moved after the note-on.
        Engine engine(32000.0, defaultPatch());
        if (c.onFirst) {
            engine.addTimedEvent(timed(noteOn(60), 0.002));
            engine.addTimedEvent(timed(noteOff(60), 0.002));
        } else {
            engine.addTimedEvent(timed(noteOff(60), 0.002));
            engine.addTimedEvent(timed(noteOn(60), 0.002));
        }
        int index = 0;
        renderBlocks(engine, 2, 128, index);
        ASSERT_EQ(activeVoices(engine), 1);
        // On-then-off leaves the voice released but still active in its release tail. Off-then-on
        // leaves it held, because the note-off found no note to release.
        EXPECT_EQ(engine.voice(0).held, c.heldAfter);
    }
}

TEST(EngineEvents, NonFiniteTimedEventIsPerformedAtOnce)
{
    const double times[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity()};
    for (double t : times) {
        // Through the timed list: due at the next render, and it does not hold
        // back a later event.
        Engine engine(32000.0, defaultPatch());
        // At 32000 Hz, 0.001 s and 0.002 s are samples 32 and 64, both inside the first 128-sample
        // block. The non-finite event sits between them in insertion order.
        engine.addTimedEvent(timed(noteOn(60), 0.001));
        engine.addTimedEvent(timed(noteOn(72), t));
        engine.addTimedEvent(timed(noteOn(64), 0.002));
        int index = 0;
        renderBlocks(engine, 1, 128, index);
        // All three notes started, so the non-finite time neither stayed pending nor blocked the
        // event at 0.002 s after it.
        EXPECT_EQ(activeVoices(engine), 3) << t;
        EXPECT_TRUE(engine.pending.empty());

        // Through the ring: performed when the ring is read.
        Engine live(32000.0, defaultPatch());
        live.postEvent(timed(noteOn(60), t));
        float l[4];
        float r[4];
        // A zero-frame process call still reads the ring, and that is enough to run the note-on at
        // once.
        live.process(l, r, 0, 0.0);
        EXPECT_EQ(activeVoices(live), 1) << t;
        EXPECT_TRUE(live.pending.empty());
    }
}

TEST(EngineEvents, TimedEventFromTheRingWaitsForItsTime)
{
    Engine engine(32000.0, defaultPatch());
    // Due at 0.01 s × 32000 = sample 320; the event moves from the ring into pending when the ring
    // is read.
    engine.postEvent(timed(noteOn(60), 0.01));
    int index = 0;
    renderBlocks(engine, 2, 128, index);
    EXPECT_EQ(activeVoices(engine), 0);
    // After 256 samples the event is still waiting in pending and no voice has started.
    EXPECT_EQ(engine.pending.size(), 1u);
    renderBlocks(engine, 1, 128, index);
    EXPECT_EQ(activeVoices(engine), 1);
    // The third block covers samples 256 to 383, so the note starts at exactly sample 320.
    EXPECT_EQ(engine.voice(0).age, 320.0);
    // A timed event already due when it is read runs at once.
    engine.postEvent(timed(noteOn(64), 0.001));
    renderBlocks(engine, 1, 128, index);
    EXPECT_EQ(activeVoices(engine), 2);
}

TEST(EngineEvents, TimedListHoldsItsReserveAndRefusesTheRest)
{
    Engine engine(48000.0, defaultPatch());
    // Capacity is captured so the test can show later that refusing events never grows the vector.
    const size_t capacity = engine.pending.capacity();
    ASSERT_TRUE(engine.addTimedEvent(timed(noteOn(60), 0.001)));
    for (int i = 1; i < Engine::kPendingReserve; ++i)
        ASSERT_TRUE(engine.addTimedEvent(timed(noteOn(60), 10.0 + i * 1e-3))) << i;
    // Full: refused, whether added directly or arriving through the ring.
    EXPECT_FALSE(engine.addTimedEvent(timed(noteOn(61), 0.0005)));
    engine.postEvent(timed(noteOn(62), 0.0002));
    // Null buffers with zero frames are enough to read the ring; the timed event from the ring is
    // dropped as well.
    engine.process(nullptr, nullptr, 0, 0.0);
    EXPECT_EQ(engine.pending.size(), static_cast<size_t>(Engine::kPendingReserve));
    EXPECT_EQ(engine.pending.capacity(), capacity);
    EXPECT_EQ(engine.pending.front().time, 0.001);
    // Once the first one has run there is room again.
    int index = 0;
    // One block at 48000 Hz reaches sample 128, past 0.001 s = sample 48, so only the key-60 event
    // runs and frees one place.
    renderBlocks(engine, 1, 128, index);
    EXPECT_EQ(activeVoices(engine), 1);
    EXPECT_EQ(engine.voice(0).key, 60);
    EXPECT_TRUE(engine.addTimedEvent(timed(noteOn(61), 0.5)));
    // The single freed place is taken by the line above, so the list is full again.
    EXPECT_FALSE(engine.addTimedEvent(timed(noteOn(61), 0.5)));
}

TEST(EngineEvents, VelocityZeroNoteOnReleasesLikeNoteOff)
{
    // Zero, negative and NaN velocities are all expected to act as a note-off for a key that is
    // already held.
    for (double velocity : {0.0, -3.0, std::numeric_limits<double>::quiet_NaN()}) {
        Engine engine(48000.0, defaultPatch());
        engine.postEvent(noteOn(60));
        int index = 0;
        renderBlocks(engine, 1, 64, index);
        ASSERT_TRUE(engine.voice(0).held);
        engine.postEvent(noteOn(60, velocity));
        renderBlocks(engine, 1, 64, index);
        // The voice is released but not stopped; it stays active in its release.
        EXPECT_EQ(activeVoices(engine), 1);
        EXPECT_FALSE(engine.voice(0).held) << velocity;
    }
}

TEST(EngineEvents, ControlEventsClampTheirValues)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Engine engine(48000.0, defaultPatch());
    // Posts the event and processes zero frames, which reads the ring and applies the event
    // without rendering audio.
    auto apply = [&](const Event& e) {
        engine.postEvent(e);
        float l[1];
        float r[1];
        engine.process(l, r, 0, 0.0);
    };
    struct BendCase {
        double in;
        double out;
    };
    // Bend is expected in [-1, 1] with NaN mapped to 0. The mod wheel gets the same input, and its
    // expected value is the bend result floored at 0, so its range is [0, 1].
    for (const BendCase& c : {BendCase{0.5, 0.5}, BendCase{3.0, 1.0}, BendCase{-3.0, -1.0}, BendCase{nan, 0.0}}) {
        apply(bendEvent(c.in));
        EXPECT_EQ(engine.bend, c.out);
        Event wheel;
        wheel.type = Event::ModWheel;
        wheel.value = c.in;
        apply(wheel);
        EXPECT_EQ(engine.modWheel, std::max(0.0, c.out));
    }

    Event macro;
    macro.type = Event::SetMacro;
    macro.macroIndex = 3;
    macro.value = 2.0;
    apply(macro);
    EXPECT_EQ(engine.macros[3], 1.0);
    // A macro event also writes the clamped value into the patch's macros.3 slot, so later reads
    // of the patch see it.
    EXPECT_EQ(engine.currentPatch().values[static_cast<size_t>(slotOf("macros.3"))], 1.0);
    macro.macroIndex = 8;
    macro.value = 0.5;
    apply(macro); // ignored
    EXPECT_EQ(engine.macros[3], 1.0);

    Event transport;
    transport.type = Event::Transport;
    transport.tempo = 90.0;
    transport.hasPosition = true;
    transport.position = 1.5;
    apply(transport);
    // A transport event with hasPosition sets the beat origin to the given position along with the
    // tempo.
    EXPECT_EQ(engine.tempo, 90.0);
    EXPECT_EQ(engine.beatOrigin, 1.5);
    transport.tempo = -5.0;
    transport.hasPosition = false;
    apply(transport);
    // A negative tempo leaves the previous 90 in place; with hasPosition false the origin is not
    // touched.
    EXPECT_EQ(engine.tempo, 90.0);
    // Values that are not finite would make every beat position and
    // tempo-locked LFO not-a-number: they are ignored.
    for (double bad : {nan, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        transport.tempo = bad;
        transport.hasPosition = true;
        transport.position = bad;
        apply(transport);
        EXPECT_EQ(engine.tempo, 90.0);
        EXPECT_EQ(engine.beatOrigin, 1.5);
    }

    Event settings;
    settings.type = Event::RenderSettings;
    settings.hasVoiceGain = true;
    settings.voiceGain = 0.5;
    settings.smoothSync = false;
    // The event carries smoothSync false, yet the test expects the engine's smoothSync to stay
    // true.
    apply(settings);
    EXPECT_EQ(engine.voiceGain, 0.5);
    EXPECT_TRUE(engine.smoothSync);
    for (double bad : {nan, std::numeric_limits<double>::infinity()}) {
        settings.voiceGain = bad;
        apply(settings);
        // Non-finite voice gains are ignored, and the last good value, 0.5, is kept.
        EXPECT_EQ(engine.voiceGain, 0.5);
    }
}

// A patch edited in place keeps its address: held notes must not go on with
// stage lengths cached for the old values. A one-second attack shortened to
// 10 ms while it runs ends within the next blocks, with and without per-note
// overrides.
TEST(EngineEvents, PatchOverridesReachTheStageLengthsOfHeldNotes)
{
    for (const bool perNote : {false, true}) {
        // The one-second attack is 48000 samples long, far longer than the blocks rendered before
        // the edit.
        Engine engine(48000.0, patchWith({{"ops.0.env.attack", 1.0}}));
        Event on = noteOn(60);
        if (perNote) {
            on.overrideCount = 1;
            on.overrides[0] = {slotOf("ops.1.level"), 0.5};
        }
        engine.postEvent(on);
        int index = 0;
        // Two blocks of 256 are 512 samples, about 10.7 ms, so the attack is still running.
        renderBlocks(engine, 2, 256, index);
        const Voice* v = nullptr;
        // The loop keeps the last active voice rather than assuming voice 0, since the per-note
        // case may place the note in another voice.
        for (int i = 0; i < Engine::kVoiceCount; ++i)
            if (engine.voice(i).active)
                v = &engine.voice(i);
        ASSERT_NE(v, nullptr);
        ASSERT_EQ(v->operators[0].envelope.stage, Envelope::Attack);

        Event e;
        e.type = Event::PatchOverrides;
        e.patchOverrideCount = 1;
        // The new attack of 0.01 s is 480 samples, shorter than the next 512 rendered, so the
        // stage must move past Attack. The check relies on the order of the Envelope stages.
        e.patchOverrides[0] = {slotOf("ops.0.env.attack"), 0.01};
        engine.postEvent(e);
        renderBlocks(engine, 2, 256, index);
        EXPECT_GT(v->operators[0].envelope.stage, Envelope::Attack) << (perNote ? "per-note" : "plain");
    }
}

TEST(EngineEvents, PatchOverridesClampIndexesAndSkipForeignSlots)
{
    Engine engine(48000.0, defaultPatch());
    Event e;
    e.type = Event::PatchOverrides;
    e.patchOverrideCount = 99; // read as 16
    for (auto& o : e.patchOverrides)
        o.slot = -1;
    // The source 1000 clamps to 25, the dest -7 to 0, and the division 1e9 to 15. Slot 100000 and
    // the -1 fill slots are skipped rather than written.
    e.patchOverrides[0] = {slotOf("matrix.0.source"), 1000.0};
    e.patchOverrides[1] = {slotOf("matrix.0.dest"), -7.0};
    e.patchOverrides[2] = {slotOf("lfo1.division"), 1e9};
    e.patchOverrides[3] = {slotOf("macros.2"), 0.25};
    e.patchOverrides[4] = {100000, 1.0};
    e.patchOverrides[5] = {slotOf("filter.cutoff"), 50000.0}; // a real: written as given
    // The last of the 16 entries read; its 9 clamps to 3, which proves the count was cut to 16 and
    // not to less.
    e.patchOverrides[15] = {slotOf("ops.0.sync.source"), 9.0};
    engine.postEvent(e);
    float l[1];
    float r[1];
    engine.process(l, r, 0, 0.0);
    const auto& v = engine.currentPatch().values;
    EXPECT_EQ(v[static_cast<size_t>(slotOf("matrix.0.source"))], 25.0);
    EXPECT_EQ(v[static_cast<size_t>(slotOf("matrix.0.dest"))], 0.0);
    EXPECT_EQ(v[static_cast<size_t>(slotOf("lfo1.division"))], 15.0);
    EXPECT_EQ(v[static_cast<size_t>(slotOf("ops.0.sync.source"))], 3.0);
    EXPECT_EQ(v[static_cast<size_t>(slotOf("filter.cutoff"))], 50000.0);
    // An override on a macros slot also updates the engine's live macro value.
    EXPECT_EQ(engine.macros[2], 0.25);
}

TEST(EngineEvents, PerNoteOverridesClampIndexesAndSkipForeignSlots)
{
    Engine engine(48000.0, defaultPatch());
    Event e = noteOn(60);
    e.overrideCount = 40; // read as 32
    // The chord type 99 clamps to 13 and the unison count -4 to 1. The entries at slots -7 and 1
    // << 30 are skipped.
    e.overrides[0] = {slotOf("voice.chord.type"), 99.0};
    e.overrides[1] = {slotOf("voice.unison.voices"), -4.0};
    e.overrides[2] = {slotOf("ops.0.sync.source"), 1e12};
    e.overrides[3] = {slotOf("matrix.3.via"), std::numeric_limits<double>::quiet_NaN()};
    e.overrides[4] = {slotOf("ops.1.pmAfterWarp"), 0.5}; // a switch: on, being not 0
    e.overrides[5] = {-7, 1.0};
    e.overrides[6] = {1 << 30, 1.0};
    e.overrides[7] = {slotOf("ops.0.fine"), 250.0}; // a real: written as given
    // Entry 31 is the last of the 32 read; the 8 clamps to 6.
    e.overrides[31] = {slotOf("lfo2.wave"), 8.0};
    engine.postEvent(e);
    int index = 0;
    renderBlocks(engine, 1, 64, index);
    // Chord type 13 ("Power", 4 notes) with one unison voice.
    ASSERT_EQ(activeVoices(engine), 4);
    const Voice& v = engine.voice(0);
    // A non-negative slotIndex means the voice plays its own patch copy, held in patchSlots, with
    // the overrides written in.
    ASSERT_GE(v.slotIndex, 0);
    const auto& values = v.patch->values;
    EXPECT_EQ(values[static_cast<size_t>(slotOf("voice.chord.type"))], 13.0);
    EXPECT_EQ(values[static_cast<size_t>(slotOf("voice.unison.voices"))], 1.0);
    EXPECT_EQ(values[static_cast<size_t>(slotOf("ops.0.sync.source"))], 3.0);
    EXPECT_EQ(values[static_cast<size_t>(slotOf("matrix.3.via"))], 0.0); // not a number: the default
    EXPECT_EQ(values[static_cast<size_t>(slotOf("ops.1.pmAfterWarp"))], 1.0);
    EXPECT_EQ(values[static_cast<size_t>(slotOf("ops.0.fine"))], 250.0);
    EXPECT_EQ(values[static_cast<size_t>(slotOf("lfo2.wave"))], 6.0);
    // The engine's own patch is untouched.
    EXPECT_EQ(engine.currentPatch().values[static_cast<size_t>(slotOf("voice.chord.type"))], 0.0);
}

TEST(EngineEvents, SwitchOverridesAreOnWhenNotZeroAndIntegersStayClamped)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* path;
        double value;
        double stored;
    };
    const Case cases[] = {
        {"ops.1.pmAfterWarp", 0.5, 1.0},   {"ops.1.pmAfterWarp", 1.0, 1.0},  {"ops.1.pmAfterWarp", -3.0, 1.0},
        {"ops.1.pmAfterWarp", nan, 1.0},   {"ops.1.pmAfterWarp", inf, 1.0},  {"ops.1.pmAfterWarp", 0.0, 0.0},
        {"ops.1.pmAfterWarp", -0.0, 0.0},  {"lfo1.keySync", 0.01, 1.0},
        {"voice.unison.voices", 2.5, 3.0}, {"voice.unison.voices", 2.49, 2.0}, {"voice.unison.voices", 99.0, 3.0},
        {"voice.unison.voices", -4.0, 1.0}, {"voice.unison.voices", nan, 1.0},
    };
    for (const Case& c : cases) {
        const size_t slot = static_cast<size_t>(slotOf(c.path));
        // Per note: the voice plays a copy with the override.
        Engine engine(48000.0, defaultPatch());
        Event on = noteOn(60);
        on.overrideCount = 1;
        on.overrides[0] = {slotOf(c.path), c.value};
        // The note-on is posted before the patch-wide event, and one zero-frame process call
        // applies both in order.
        engine.postEvent(on);
        // Patch-wide: written into the engine's patch.
        Event all;
        all.type = Event::PatchOverrides;
        all.patchOverrideCount = 1;
        all.patchOverrides[0] = {slotOf(c.path), c.value};
        engine.postEvent(all);
        engine.process(nullptr, nullptr, 0, 0.0);
        ASSERT_GE(activeVoices(engine), 1) << c.path;
        // Per-note and patch-wide overrides must store the same value for every case.
        EXPECT_EQ(engine.voice(0).patch->values[slot], c.stored) << c.path << " = " << c.value << " (per note)";
        EXPECT_EQ(engine.currentPatch().values[slot], c.stored) << c.path << " = " << c.value << " (patch-wide)";
    }
}

TEST(EngineEvents, CompileRoutesFromMatrixAndMacroRows)
{
    Patch p = patchWith({
        {"matrix.0.source", 1}, {"matrix.0.dest", 3}, {"matrix.0.depth", 0.5},                  // lfo1 -> pitch
        {"matrix.1.source", 2}, {"matrix.1.dest", 4}, {"matrix.1.depth", 0.0},                  // depth 0: none
        {"matrix.2.source", 0}, {"matrix.2.dest", 4}, {"matrix.2.depth", 1.0},                  // no source
        {"matrix.3.source", 3}, {"matrix.3.via", 6}, {"matrix.3.dest", 12}, {"matrix.3.op", 2}, // env1 -> op.pitch
        {"matrix.3.depth", -0.25},
        {"macroMap.0.macro", 2}, {"macroMap.0.dest", 4}, {"macroMap.0.depth", 1.0},             // macro2 -> cutoff
        {"macroMap.1.macro", 0}, {"macroMap.1.dest", 4}, {"macroMap.1.depth", 1.0},             // no macro
        {"ops.1.ratio", 1.49}, {"ops.1.ratioSnap", 1}, {"ops.2.ratio", 1.49}, {"ops.2.ratioSnap", 0},
    });
    RouteTable t;
    compileRoutes(p, t);
    // Three of the six rows give a route. A zero depth, a zero source or a zero macro drops the
    // row.
    ASSERT_EQ(t.count, 3);
    EXPECT_EQ(t.routes[0].source, 1);
    EXPECT_EQ(t.routes[0].globalTarget, TargetPitch);
    EXPECT_EQ(t.routes[0].operatorTarget, -1);
    EXPECT_EQ(t.routes[0].depth, 12.0);
    EXPECT_EQ(t.routes[1].source, 3);
    EXPECT_EQ(t.routes[1].via, 6);
    EXPECT_EQ(t.routes[1].globalTarget, -1);
    EXPECT_EQ(t.routes[1].operatorTarget, OpTargetPitch);
    EXPECT_EQ(t.routes[1].op, 2);
    EXPECT_EQ(t.routes[1].depth, -6.0);
    // Matrix rows come first, then macro rows. In these cases macro 2 maps to source 18 and macro
    // 8 to source 24.
    EXPECT_EQ(t.routes[2].source, 18); // "macro2"
    EXPECT_EQ(t.routes[2].via, 0);
    EXPECT_EQ(t.routes[2].globalTarget, TargetCutoff);
    EXPECT_EQ(t.routes[2].depth, 48.0);
    // With ratioSnap on, 1.49 becomes 1.5; with it off, 1.49 is kept. Operator 0 has the default
    // ratio of 1.
    EXPECT_EQ(t.ratio[0], 1.0);
    EXPECT_EQ(t.ratio[1], 1.5);
    EXPECT_EQ(t.ratio[2], 1.49);

    // Every row in use: 16 + 32 = 48 routes at most.
    Patch full = defaultPatch();
    for (int n = 0; n < 16; ++n) {
        full.setValue("matrix." + std::to_string(n) + ".source", 25);
        full.setValue("matrix." + std::to_string(n) + ".dest", 8);
        full.setValue("matrix." + std::to_string(n) + ".depth", 0.1);
    }
    for (int n = 0; n < 32; ++n) {
        full.setValue("macroMap." + std::to_string(n) + ".macro", 8);
        full.setValue("macroMap." + std::to_string(n) + ".dest", 19);
        full.setValue("macroMap." + std::to_string(n) + ".depth", -0.1);
    }
    compileRoutes(full, t);
    // Sixteen matrix rows plus 32 macro rows give the 48-route maximum, and the last macro row
    // lands in routes[47].
    EXPECT_EQ(t.count, 48);
    EXPECT_EQ(t.routes[47].source, 24);
    EXPECT_EQ(t.routes[47].operatorTarget, OpTargetModDepth);
    EXPECT_EQ(t.routes[47].op, -1);
}

TEST(EngineEvents, SetPatchEventMovesHeldNotesAtOnceKeepingOverrides)
{
    Engine engine(48000.0, defaultPatch());
    Event plain = noteOn(60);
    Event custom = noteOn(64);
    custom.overrideCount = 1;
    custom.overrides[0] = {slotOf("ops.0.level"), 0.25};
    engine.postEvent(plain);
    engine.postEvent(custom);
    int index = 0;
    renderBlocks(engine, 2, 128, index);
    ASSERT_EQ(activeVoices(engine), 2);

    auto* next = new Patch(patchWith({{"ops.0.fine", 50.0}}));
    engine.postEvent(setPatchEvent(next));
    renderBlocks(engine, 1, 128, index);
    const Voice& a = engine.voice(0);
    const Voice& b = engine.voice(1);
    EXPECT_EQ(a.patch, &engine.currentPatch());
    // The voice without overrides points straight at the newly installed patch.
    EXPECT_EQ(a.patch, next);
    ASSERT_GE(b.slotIndex, 0);
    EXPECT_EQ(b.patch, &b.patchSlots[b.slotIndex]);
    EXPECT_EQ(b.patch->values[static_cast<size_t>(slotOf("ops.0.level"))], 0.25);
    // The overridden voice gets a rebuilt copy that holds its own override together with the new
    // patch's value.
    EXPECT_EQ(b.patch->values[static_cast<size_t>(slotOf("ops.0.fine"))], 50.0);
    // The replaced default patch is now in the retired ring; taking and deleting it is the
    // caller's job.
    while (Patch* p = engine.takeRetiredPatch())
        delete p;
}

TEST(EngineEvents, InstalledPatchesObeyTheValueRule)
{
    Engine engine(48000.0, defaultPatch());
    auto* raw = new Patch(defaultPatch());
    raw->values[static_cast<size_t>(slotOf("matrix.0.source"))] = 1e300;
    raw->values[static_cast<size_t>(slotOf("matrix.0.dest"))] = 4.0;
    raw->values[static_cast<size_t>(slotOf("matrix.0.depth"))] = 0.5;
    raw->values[static_cast<size_t>(slotOf("voice.maxVoices"))] = std::numeric_limits<double>::quiet_NaN();
    raw->values[static_cast<size_t>(slotOf("filter.cutoff"))] = -5.0;
    engine.postEvent(setPatchEvent(raw));
    engine.postEvent(noteOn(60));
    int index = 0;
    Render out;
    renderBlocks(engine, 4, 128, index, &out);
    const auto& v = engine.currentPatch().values;
    // Installing sanitises the patch: 1e300 clamps to 25, NaN maxVoices becomes 12, and a cutoff
    // of -5 becomes 20.
    EXPECT_EQ(v[static_cast<size_t>(slotOf("matrix.0.source"))], 25.0);
    EXPECT_EQ(v[static_cast<size_t>(slotOf("voice.maxVoices"))], 12.0);
    EXPECT_EQ(v[static_cast<size_t>(slotOf("filter.cutoff"))], 20.0);
    // Routes are compiled from the sanitised values, so the one matrix row gives a route from
    // source 25.
    EXPECT_EQ(engine.currentRoutes().count, 1);
    EXPECT_EQ(engine.currentRoutes().routes[0].source, 25);
    for (float x : out.left)
        ASSERT_TRUE(std::isfinite(x));

    // A patch with a short value list is completed before it is read.
    auto* shortPatch = new Patch();
    shortPatch->values.assign(10, 0.0);
    engine.postEvent(setPatchEvent(shortPatch));
    renderBlocks(engine, 1, 128, index);
    // The 10-value list is extended to the registry's full numeric count before the engine reads
    // it.
    EXPECT_EQ(static_cast<int32_t>(engine.currentPatch().values.size()), ParamRegistry::numericCount());
    while (Patch* p = engine.takeRetiredPatch())
        delete p;
}

TEST(EngineEvents, ResetStopsActiveVoicesAndEmptiesTheLists)
{
    Engine engine(48000.0, patchWith({{"voice.mode", 1}}));
    engine.postEvent(noteOn(60));
    engine.postEvent(sustainEvent(true));
    // With the pedal down, the note-off leaves key 60 in sustainedKeys, and the voice keeps
    // sounding.
    engine.postEvent(noteOff(60));
    // Due at 5 s, this event is still pending when the reset arrives.
    engine.addTimedEvent(timed(noteOn(70), 5.0));
    int index = 0;
    renderBlocks(engine, 1, 128, index);
    ASSERT_EQ(activeVoices(engine), 1);
    ASSERT_FALSE(engine.sustainedKeys.empty());
    Event reset;
    reset.type = Event::Reset;
    engine.postEvent(reset);
    renderBlocks(engine, 1, 128, index);
    EXPECT_EQ(activeVoices(engine), 0);
    EXPECT_TRUE(engine.noteStack.empty());
    EXPECT_TRUE(engine.monoVoices.empty());
    EXPECT_TRUE(engine.sustainedKeys.empty());
    EXPECT_TRUE(engine.pending.empty());
    // Reset empties the lists but keeps their reserved capacity, so later use does not reallocate.
    EXPECT_GE(engine.pending.capacity(), static_cast<size_t>(Engine::kPendingReserve));
    EXPECT_GE(engine.sustainedKeys.capacity(), 128u);
}

TEST(EngineEvents, AllNotesOffReleasesHeldVoicesAndKeepsThePedal)
{
    Engine engine(48000.0, defaultPatch());
    engine.postEvent(noteOn(60));
    engine.postEvent(noteOn(64));
    engine.postEvent(sustainEvent(true));
    // Key 60 is released under the pedal, while key 64 is still down.
    engine.postEvent(noteOff(60));
    Event all;
    all.type = Event::AllNotesOff;
    engine.postEvent(all);
    int index = 0;
    renderBlocks(engine, 1, 128, index);
    EXPECT_EQ(activeVoices(engine), 2);
    EXPECT_FALSE(engine.voice(0).held);
    EXPECT_FALSE(engine.voice(1).held);
    EXPECT_TRUE(engine.sustain);
    // Both voices are released and the sustained-key list is emptied, but the pedal state itself
    // stays down.
    EXPECT_TRUE(engine.sustainedKeys.empty());
}

TEST(EngineEvents, IdleEngineTakesTheFastPathAfterTheChorusDrains)
{
    // 44100 Hz, blocks of 128: chorus line 882, ceil(882 / 128) + 1 = 8.
    Engine engine(44100.0, defaultPatch());
    int index = 0;
    for (int b = 1; b <= 9; ++b) {
        renderBlocks(engine, 1, 128, index);
        // Each full-path block with no voices adds one to the idle count, up to 9 here.
        EXPECT_EQ(engine.idleBlocks(), b);
    }
    const double counter = engine.sampleCounter;
    renderBlocks(engine, 3, 128, index);
    EXPECT_EQ(engine.idleBlocks(), 9); // the idle path leaves the count alone
    // On the idle path the sample counter still advances by 3 × 128 = 384.
    EXPECT_EQ(engine.sampleCounter, counter + 3 * 128);
    // A note ends the idle path at once.
    engine.postEvent(noteOn(60));
    Render out;
    renderBlocks(engine, 1, 128, index, &out);
    EXPECT_EQ(engine.idleBlocks(), 0);
    EXPECT_EQ(activeVoices(engine), 1);
    // The idle path keeps the chorus clock running as the full path would.
    Engine idle(44100.0, patchWith({{"character.chorus.mix", 0.5}, {"character.chorus.rate", 3.0}}));
    int idleIndex = 0;
    renderBlocks(idle, 30, 128, idleIndex);
    OutputChain reference;
    reference.prepare(44100.0);
    OutputSettings s;
    s.chorusMix = 0.5;
    s.chorusRate = 3.0;
    // The reference runs only the chorus clock over the same 30 × 128 samples; the idle engine
    // must match its write position and phase.
    reference.runChorusClock(30 * 128, s);
    EXPECT_EQ(idle.output.chorusWrite, reference.chorusWrite);
    EXPECT_NEAR(idle.output.chorusPhase, reference.chorusPhase, 1e-9);
    EXPECT_GT(idle.idleBlocks(), 8);

    // A timed event that falls into the block ends it too.
    Engine timedEngine(44100.0, defaultPatch());
    index = 0;
    renderBlocks(timedEngine, 12, 128, index);
    // Twelve blocks have run, so the event is due at sample 12 × 128 + 100 = 1636, which is 100
    // samples into the next block, rendered while the engine is idle.
    timedEngine.addTimedEvent(timed(noteOn(60), (index * 128 + 100) / 44100.0));
    renderBlocks(timedEngine, 1, 128, index);
    ASSERT_EQ(activeVoices(timedEngine), 1);
    // The voice's age shows that the idle block was left and the note started at its exact sample.
    EXPECT_EQ(timedEngine.voice(0).age, static_cast<double>(12 * 128 + 100));
}

} // namespace
} // namespace orvel::fm
