// Counts heap allocations while an engine renders a busy session.

#include <gtest/gtest.h>

#include <vector>

#include "engine_test_support.h"
#include "support/allocation_counter.h"

namespace orvel::fm {
namespace {

using namespace orvel::fm::test;

TEST(EngineAllocations, BusySessionAllocatesNothingAfterTheFirstBlock)
{
    // Without replaceable allocation functions nothing can be counted, so the test is skipped.
    if (!orvel::test::allocationsCounted())
        GTEST_SKIP() << "allocation functions cannot be replaced in this build";
    // Patches for the set-patch events are made before counting starts.
    std::vector<Patch*> patches;
    // Twelve patches cover chord types 1 to 13, one to three unison voices, 6 to 17 max voices and
    // filter types 0 to 5. They are later handed to the engine by pointer.
    for (int i = 0; i < 12; ++i) {
        auto* p = new Patch(patchWith({{"voice.chord.type", 1 + i % 13},
                                       {"voice.unison.voices", 1 + i % 3},
                                       {"voice.maxVoices", 6 + i},
                                       {"voice.mode", i % 4 == 3 ? 1 : 0},
                                       {"voice.glide", 0.05},
                                       {"character.hq", i % 2},
                                       {"character.chorus.mix", i % 3 == 0 ? 0.5 : 0.0},
                                       {"character.era", i % 5 == 0 ? 0.4 : 0.0},
                                       {"character.tilt", 0.3},
                                       {"filter.type", i % 6},
                                       {"ops.1.sync.source", 0},
                                       {"ops.2.warp.type", i % 10},
                                       {"lfo1.sync", 1},
                                       {"matrix.0.source", 1},
                                       {"matrix.0.dest", 4},
                                       {"matrix.0.depth", 0.3}}));
        patches.push_back(p);
    }
    std::vector<Patch*> retired;
    // The vector is reserved before counting, so storing retired patches inside the counted loop
    // does not grow it.
    retired.reserve(64);

    // The engine and its first block run before counting starts; only later blocks must not
    // allocate.
    Engine engine(44100.0, patchWith({{"voice.chord.type", 5}, {"voice.unison.voices", 2}}));
    std::vector<float> l(128);
    std::vector<float> r(128);
    int block = 0;
    // Block n starts at n * 128 / 44100 seconds. After each block, any patches the engine gives
    // back are kept for deletion at the end.
    auto render = [&] {
        engine.process(l.data(), r.data(), 128, block * 128 / 44100.0);
        ++block;
        while (Patch* p = engine.takeRetiredPatch())
            retired.push_back(p);
    };
    render();

    const int32_t unisonSlot = slotOf("voice.unison.voices");
    const int32_t chordSlot = slotOf("voice.chord.type");
    const int32_t levelSlot = slotOf("ops.0.level");
    const int32_t cutoffSlot = slotOf("filter.cutoff");
    const int32_t maxVoicesSlot = slotOf("voice.maxVoices");

    orvel::test::startCountingAllocations();
    size_t nextPatch = 0;
    for (int step = 0; step < 240; ++step) {
        // Because 7 and 48 share no factor, every key from 36 to 83 is hit once per 48 steps.
        const int key = 36 + (step * 7) % 48;
        Event on = noteOn(key, 30 + step % 97);
        on.accent = step % 5 == 0;
        on.slide = step % 7 == 0;
        if (step % 3 == 0) {
            on.overrideCount = 3;
            on.overrides[0] = {unisonSlot, static_cast<double>(1 + step % 3)};
            // step % 14 runs through all 14 chord rows, 0 included, unlike the patches above.
            on.overrides[1] = {chordSlot, static_cast<double>(step % 14)};
            on.overrides[2] = {levelSlot, 0.5};
        }
        engine.postEvent(on);
        // Odd steps release the previous step's key; for example, step 1 releases 36, which was
        // pressed at step 0.
        if (step % 2 == 1)
            engine.postEvent(noteOff(36 + ((step - 1) * 7) % 48));
        if (step % 11 == 0)
            engine.postEvent(sustainEvent(step % 22 == 0));
        // Steps 0, 17, …, 187 post all twelve patches, and the index guard stops steps 204 to 238
        // from posting.
        if (step % 17 == 0 && nextPatch < patches.size())
            engine.postEvent(setPatchEvent(patches[nextPatch++]));
        if (step % 13 == 0) {
            Event bend;
            bend.type = Event::PitchBend;
            bend.value = (step % 20) / 10.0 - 1.0;
            engine.postEvent(bend);
            Event macro;
            macro.type = Event::SetMacro;
            macro.macroIndex = step % 8;
            macro.value = 0.5;
            engine.postEvent(macro);
        }
        if (step % 19 == 0) {
            Event po;
            po.type = Event::PatchOverrides;
            po.patchOverrideCount = 2;
            po.patchOverrides[0] = {cutoffSlot, 2000.0 + step};
            po.patchOverrides[1] = {maxVoicesSlot, 8.0};
            engine.postEvent(po);
        }
        if (step % 23 == 0) {
            Event all;
            all.type = Event::AllNotesOff;
            engine.postEvent(all);
        }
        if (step % 29 == 0) {
            // Block renders next, so t lies 0.0005 s (about 22 samples) into the block after it.
            // The release comes 2 ms later, about 110 samples in, still inside that 128-sample
            // block.
            const double t = (block + 1) * 128 / 44100.0 + 0.0005;
            engine.addTimedEvent(timed(noteOn(90, 100), t));
            engine.addTimedEvent(timed(noteOff(90), t + 0.002));
        }
        render();
    }
    EXPECT_EQ(orvel::test::stopCountingAllocations(), 0);
    EXPECT_EQ(nextPatch, patches.size());

    // The test deletes the patches the engine handed back, plus any it never posted.
    for (Patch* p : retired)
        delete p;
    for (size_t i = nextPatch; i < patches.size(); ++i)
        delete patches[i];
}

} // namespace
} // namespace orvel::fm
