#include "processor/core/patch_handover.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

// Patches are only ever freed by whoever owns them last; the sanitizer
// builds (leak and double-free detection) check that nothing is lost or
// freed twice by these tests.

namespace
{

using orvel::fm::Patch;

Patch* named(const std::string& name)
{
    auto* p = new Patch();
    p->name = name;
    return p;
}

TEST(PatchHandover, PendingWhenAPatchOrAGainIsCarried)
{
    Patch a, b;
    struct Case { Patch* layerA; Patch* layerB; double gain; bool pending; };
    const Case cases[] = {
        {nullptr, nullptr, -1.0, false}, {nullptr, nullptr, 0.5, true}, {nullptr, nullptr, 0.0, true},
        {&a, nullptr, -1.0, true},       {nullptr, &b, -1.0, true},     {nullptr, nullptr, -0.01, false},
    };
    for (const auto& c : cases)
    {
        PatchHandover h{c.layerA, c.layerB, c.gain};
        EXPECT_EQ(h.isPending(), c.pending) << c.gain;
    }
}

TEST(PatchHandover, ClearDeletesAndResets)
{
    PatchHandover h{named("a"), named("b"), 2.0};
    h.clear();
    EXPECT_EQ(h.layerA, nullptr);
    EXPECT_EQ(h.layerB, nullptr);
    EXPECT_EQ(h.layerBGain, -1.0);
    EXPECT_FALSE(h.isPending());
    h.clear(); // nothing left to free
}

TEST(HandoverRing, FifteenFitTheSixteenthWaitsOneMoreAfterADrain)
{
    HandoverRing ring;
    for (int i = 0; i < 15; ++i)
    {
        PatchHandover e{named("A" + std::to_string(i)), nullptr, -1.0};
        ASSERT_TRUE(ring.push(e)) << i;
        EXPECT_FALSE(e.isPending()); // the ring owns it now
    }
    PatchHandover sixteenth{named("A15"), named("B15"), 0.7};
    Patch* const keptA = sixteenth.layerA;
    EXPECT_FALSE(ring.push(sixteenth));
    // Refused: the feeder keeps its entry unchanged.
    EXPECT_EQ(sixteenth.layerA, keptA);
    EXPECT_EQ(sixteenth.layerBGain, 0.7);

    PatchHandover out;
    ASSERT_TRUE(ring.pop(out));
    EXPECT_EQ(out.layerA->name, "A0");
    out.clear();

    EXPECT_TRUE(ring.push(sixteenth));
    EXPECT_FALSE(sixteenth.isPending());
    PatchHandover again{named("extra"), nullptr, -1.0};
    EXPECT_FALSE(ring.push(again));
    again.clear();
    // The ring's destructor frees the 15 entries still waiting.
}

TEST(HandoverRing, GainOnlyEntryIsCarried)
{
    HandoverRing ring;
    PatchHandover e{nullptr, nullptr, 0.5};
    ASSERT_TRUE(e.isPending());
    ASSERT_TRUE(ring.push(e));
    EXPECT_EQ(e.layerBGain, -1.0);
    PatchHandover out;
    ASSERT_TRUE(ring.pop(out));
    EXPECT_EQ(out.layerA, nullptr);
    EXPECT_EQ(out.layerB, nullptr);
    EXPECT_EQ(out.layerBGain, 0.5);
    EXPECT_FALSE(ring.pop(out));
}

TEST(HandoverRing, FifoAcrossWrapAround)
{
    HandoverRing ring;
    int pushed = 0, popped = 0;
    // Bursts of different sizes move both positions round the ring several times.
    for (int burst : {5, 15, 3, 11, 15, 7, 1, 14, 9})
    {
        for (int i = 0; i < burst; ++i)
        {
            PatchHandover e{named(std::to_string(pushed)), nullptr, static_cast<double>(pushed)};
            ASSERT_TRUE(ring.push(e));
            ++pushed;
        }
        const int drained = ring.drain([&](PatchHandover& h) {
            EXPECT_EQ(h.layerBGain, static_cast<double>(popped));
            EXPECT_EQ(h.layerA->name, std::to_string(popped));
            h.clear();
            ++popped;
        });
        EXPECT_EQ(drained, burst);
    }
    EXPECT_EQ(popped, pushed);
    EXPECT_EQ(pushed, 80);
}

TEST(HandoverRing, DrainedEntriesAreNotFreedAgain)
{
    auto ring = std::make_unique<HandoverRing>();
    for (int i = 0; i < 3; ++i)
    {
        PatchHandover e{named("a"), named("b"), 1.0};
        ASSERT_TRUE(ring->push(e));
    }
    PatchHandover out;
    std::vector<PatchHandover> taken;
    while (ring->pop(out))
    {
        taken.push_back(out);
        out = PatchHandover{};
    }
    EXPECT_EQ(taken.size(), 3u);
    ring->clearAll(); // nothing waits: must not touch the drained patches
    ring.reset();
    for (auto& h : taken)
    {
        EXPECT_EQ(h.layerA->name, "a"); // still alive
        h.clear();
    }
}

TEST(HandoverRing, InstallTakesOverThePatches)
{
    HandoverRing ring;
    PatchHandover e{named("a"), named("b"), 3.0};
    ASSERT_TRUE(ring.push(e));
    std::vector<Patch*> kept;
    ring.drain([&](PatchHandover& h) {
        kept.push_back(h.layerA);
        h.layerA = nullptr; // taken over
        delete h.layerB;
        h.layerB = nullptr;
    });
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0]->name, "a");
    delete kept[0];
}

TEST(PatchMailbox, NewestWinsAndTheDisplacedIsFreed)
{
    PatchMailbox box;
    EXPECT_EQ(box.take(), nullptr);

    auto first = std::make_unique<LevelledPatch>();
    first->patch.name = "first";
    first->levelGain = 2.0;
    auto second = std::make_unique<LevelledPatch>();
    second->patch.name = "second";
    second->levelGain = 0.5;
    box.publish(std::move(first));  // freed by the next publish
    box.publish(std::move(second));

    auto got = box.take();
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->patch.name, "second");
    EXPECT_EQ(got->levelGain, 0.5);
    EXPECT_EQ(box.take(), nullptr);

    box.publish(std::make_unique<LevelledPatch>()); // left for the destructor
}

TEST(LevelledPatch, GainIsOneUntilMeasured)
{
    LevelledPatch r;
    EXPECT_EQ(r.levelGain, 1.0);
}

// Feeder thread pushes (retrying while full, as on its next pass), audio
// thread drains without a lock: every entry arrives once, in order, and its
// patches are freed exactly once by the receiver. Both threads give up a
// minute after the start, and the receiver tells the feeder to stop once it
// is done, so the feeder always joins: a ring that loses or holds back
// entries fails with the count that arrived.
TEST(HandoverRingThreaded, EveryPatchArrivesInOrderAndIsFreedOnce)
{
    constexpr int kEntries = 3000;
    constexpr auto kBound = std::chrono::seconds(60);
    HandoverRing ring;
    const auto end = std::chrono::steady_clock::now() + kBound;
    std::atomic<bool> stop{false};
    std::atomic<int> pushed{0};

    std::thread feeder([&ring, &stop, &pushed, end] {
        for (int i = 0; i < kEntries && !stop.load(); ++i)
        {
            PatchHandover e;
            e.layerA = named(std::to_string(i));
            if (i % 3 == 0)
                e.layerB = named("B" + std::to_string(i));
            e.layerBGain = (i % 2 == 0) ? static_cast<double>(i) : -1.0;
            bool stored = false;
            while (!(stored = ring.push(e)) && !stop.load() && std::chrono::steady_clock::now() < end)
                std::this_thread::yield();
            if (!stored)
            {
                e.clear(); // never handed over: still ours
                break;
            }
            pushed.fetch_add(1);
        }
    });

    int received = 0;
    int freedA = 0, freedB = 0;
    bool inOrder = true;
    while (received < kEntries && std::chrono::steady_clock::now() < end)
    {
        ring.drain([&](PatchHandover& h) {
            const int i = received;
            inOrder = inOrder && h.layerA != nullptr && h.layerA->name == std::to_string(i)
                      && ((i % 3 == 0) ? (h.layerB != nullptr && h.layerB->name == "B" + std::to_string(i))
                                       : h.layerB == nullptr)
                      && h.layerBGain == ((i % 2 == 0) ? static_cast<double>(i) : -1.0);
            freedA += h.layerA != nullptr;
            freedB += h.layerB != nullptr;
            h.clear();
            ++received;
        });
        std::this_thread::yield();
    }
    stop.store(true);
    feeder.join();

    EXPECT_TRUE(inOrder);
    EXPECT_EQ(received, kEntries) << "within " << kBound.count() << " s " << received << " of " << kEntries
                                  << " entries arrived (" << pushed.load() << " pushed)";
    EXPECT_EQ(freedA, kEntries);
    EXPECT_EQ(freedB, (kEntries + 2) / 3);
    PatchHandover none;
    EXPECT_FALSE(ring.pop(none));
    none.clear(); // an entry that should not have been there is ours now
}

// Worker publishes while the feeder takes: the feeder sees an increasing
// subset ending with the last record; the rest are freed by publish.
TEST(PatchMailboxThreaded, FeederSeesNewestRecordsInOrder)
{
    constexpr int kRecords = 2000;
    PatchMailbox box;
    std::atomic<bool> done{false};

    std::thread worker([&] {
        for (int i = 0; i < kRecords; ++i)
        {
            auto r = std::make_unique<LevelledPatch>();
            r->levelGain = static_cast<double>(i);
            box.publish(std::move(r));
        }
        done.store(true, std::memory_order_release);
    });

    double last = -1.0;
    bool increasing = true;
    int taken = 0;
    for (;;)
    {
        const bool finished = done.load(std::memory_order_acquire);
        if (auto r = box.take())
        {
            increasing = increasing && r->levelGain > last;
            last = r->levelGain;
            ++taken;
        }
        else if (finished)
            break;
        std::this_thread::yield();
    }
    worker.join();
    EXPECT_TRUE(increasing);
    EXPECT_GE(taken, 1);
    EXPECT_EQ(last, static_cast<double>(kRecords - 1));
}

} // namespace
