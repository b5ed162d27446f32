#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "engine_test_support.h"

namespace orvel::fm {
namespace {

using namespace orvel::fm::test;

// A producer thread posts notes, bends and new patches while the rendering
// thread consumes the ring, and a third thread drains the retired-patch ring.
TEST(EngineThreaded, EventsAndRetiredPatchesCrossThreads)
{
    Engine engine(48000.0, defaultPatch());
    std::atomic<bool> producing{true};
    std::atomic<int> posted{0};
    std::atomic<int> patchesPosted{0};
    std::atomic<int> patchesFreed{0};
    std::atomic<int> refusedPatches{0};

    std::thread producer([&] {
        for (int i = 0; i < 3000; ++i) {
            Event e;
            switch (i % 5) {
            case 0:
                e = noteOn(40 + i % 40);
                break;
            case 1:
                e = noteOff(40 + (i + 20) % 40);
                break;
            case 2:
                e.type = Event::PitchBend;
                e.value = (i % 100) / 50.0 - 1.0;
                break;
            case 3: {
                auto* p = new Patch(defaultPatch());
                p->values[static_cast<size_t>(slotOf("voice.unison.voices"))] = 1 + i % 3;
                e = setPatchEvent(p);
                break;
            }
            default:
                e = sustainEvent(i % 2 == 0);
                break;
            }
            if (engine.postEvent(e)) {
                posted.fetch_add(1);
                if (e.type == Event::SetPatch)
                    patchesPosted.fetch_add(1);
            } else if (e.type == Event::SetPatch) {
                delete e.patch; // refused: still ours
                refusedPatches.fetch_add(1);
            }
            if (i % 64 == 0)
                std::this_thread::yield();
        }
        producing.store(false);
    });

    std::atomic<bool> rendering{true};
    std::thread drainer([&] {
        for (;;) {
            const bool last = !rendering.load();
            while (Patch* p = engine.takeRetiredPatch()) {
                delete p;
                patchesFreed.fetch_add(1);
            }
            if (last)
                break;
            std::this_thread::yield();
        }
    });

    std::vector<float> l(128);
    std::vector<float> r(128);
    int block = 0;
    while (producing.load()) {
        engine.process(l.data(), r.data(), 128, block * 128 / 48000.0);
        ++block;
    }
    producer.join();
    // Consume what is left in the ring, so that every accepted patch but the
    // last has been retired.
    engine.process(l.data(), r.data(), 128, block * 128 / 48000.0);
    rendering.store(false);
    drainer.join();

    EXPECT_GT(posted.load(), 0);
    EXPECT_GT(patchesFreed.load(), 0);
    // Each accepted patch retired its predecessor (the first one the initial
    // patch); the engine deletes a retired patch itself only when the drainer
    // lags 63 patches behind.
    EXPECT_LE(patchesFreed.load(), patchesPosted.load());
    EXPECT_EQ(patchesPosted.load() + refusedPatches.load(), 600);
    for (float x : l)
        EXPECT_TRUE(std::isfinite(x));
}

// Several producers serialise on the ring mutex; each retries a refused event
// until the ring takes it. Every event is applied once and in its producer's
// order, so each producer's macro ends at its last value. A producer whose
// event the ring has not taken a minute after the start stops there (so every
// thread joins), and the count of accepted events tells how far they came.
TEST(EngineThreaded, ConcurrentProducersNeverLoseAcceptedEvents)
{
    constexpr auto kBound = std::chrono::seconds(60);
    Engine engine(48000.0, defaultPatch());
    std::atomic<int> accepted{0};
    std::atomic<int> refusedToTheEnd{0};
    std::atomic<bool> done{false};
    const auto end = std::chrono::steady_clock::now() + kBound;
    std::vector<std::thread> producers;
    for (int t = 0; t < 3; ++t)
        producers.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                Event e;
                e.type = Event::SetMacro;
                e.macroIndex = t;
                e.value = (i + 1) / 500.0;
                bool taken = false;
                while (!(taken = engine.postEvent(e)) && std::chrono::steady_clock::now() < end)
                    std::this_thread::yield();
                if (!taken) {
                    refusedToTheEnd.fetch_add(1);
                    return;
                }
                accepted.fetch_add(1);
            }
        });
    std::thread consumer([&] {
        std::vector<float> l(64);
        std::vector<float> r(64);
        int b = 0;
        while (!done.load())
            engine.process(l.data(), r.data(), 64, (b++) * 64 / 48000.0);
        engine.process(l.data(), r.data(), 64, b * 64 / 48000.0);
    });
    for (auto& p : producers)
        p.join();
    done.store(true);
    consumer.join();
    EXPECT_EQ(accepted.load(), 1500) << refusedToTheEnd.load() << " of the 3 producers found their event refused "
                                     << kBound.count() << " s after the start, with " << accepted.load()
                                     << " events accepted";
    for (int t = 0; t < 3; ++t)
        EXPECT_EQ(engine.macros[t], 1.0) << t;
    EXPECT_TRUE(engine.postEvent(Event{}));
}

// While a producer keeps posting, each process call takes only the events
// that were queued when it started (at most a full ring, 255), so it returns.
// The renderer gives up a minute after the start and then stops the producer,
// so both always end; the last event seen tells how far they came.
TEST(EngineThreaded, ProcessTakesOnlyTheEventsQueuedWhenItStarts)
{
    constexpr auto kBound = std::chrono::seconds(60);
    Engine engine(48000.0, defaultPatch());
    constexpr int kEvents = 20000;
    std::atomic<bool> stop{false};
    // Values of macro 1 carry the sequence numbers 1..kEvents. Patch-wide
    // overrides recompile the patch, so the renderer takes longer for each
    // event than the producer needs to post the next.
    std::thread producer([&] {
        Event e;
        e.type = Event::PatchOverrides;
        e.patchOverrideCount = 1;
        for (int i = 1; i <= kEvents; ++i) {
            e.patchOverrides[0] = {slotOf("macros.0"), i * 1e-7};
            while (!engine.postEvent(e)) {
                if (stop.load(std::memory_order_relaxed))
                    return;
            }
        }
    });
    std::vector<float> l(16);
    std::vector<float> r(16);
    int last = 0;
    int most = 0;
    const auto end = std::chrono::steady_clock::now() + kBound;
    for (int b = 0; last < kEvents && std::chrono::steady_clock::now() < end; ++b) {
        engine.process(l.data(), r.data(), 16, b * 16 / 48000.0);
        const int seen = static_cast<int>(std::lround(engine.macros[0] * 1e7));
        most = std::max(most, seen - last);
        last = seen;
    }
    stop.store(true);
    producer.join();
    EXPECT_EQ(last, kEvents) << "within " << kBound.count() << " s the renderer saw events up to " << last << " of "
                             << kEvents;
    EXPECT_LE(most, Engine::kEventRingSize - 1);
}

} // namespace
} // namespace orvel::fm
