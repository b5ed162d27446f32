// First use of the shared banks from several threads at once.

#include "fm/wavetable/wavetable_bank.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using orvel::fm::Bank;

TEST(WavetableBanksThreaded, ConcurrentFirstCallsGetTheSameBanks)
{
    constexpr int kThreads = 6;
    std::atomic<int> ready{0};
    std::vector<const orvel::fm::BankList*> lists(kThreads, nullptr);
    std::vector<std::vector<const Bank*>> banks(kThreads);
    std::vector<float> samples(kThreads, 0.0f);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            ready.fetch_add(1);
            while (ready.load() < kThreads)
                std::this_thread::yield();
            const orvel::fm::BankList& list = Bank::all();
            lists[static_cast<size_t>(i)] = &list;
            for (const auto& b : list)
                banks[static_cast<size_t>(i)].push_back(b.get());
            // Read a table sample to let the race detector see the reads.
            samples[static_cast<size_t>(i)] = list.at(19)->table(0, 15)[1000];
        });
    }
    for (auto& t : threads)
        t.join();
    ASSERT_EQ(banks[0].size(), 20u);
    for (int i = 1; i < kThreads; ++i) {
        EXPECT_EQ(lists[static_cast<size_t>(i)], lists[0]);
        EXPECT_EQ(banks[static_cast<size_t>(i)], banks[0]);
        EXPECT_EQ(samples[static_cast<size_t>(i)], samples[0]);
    }
    EXPECT_EQ(&Bank::all(), lists[0]); // a later call: the same list again
}

TEST(WavetableBanksThreaded, BanksBuiltOnSeveralThreadsAreIdentical)
{
    // Separate builds share the recipe statics (keyframes, tables) and must
    // still give the same numbers on every thread.
    const int banksToBuild[] = {10, 12, 18, 19};
    std::vector<orvel::fm::BankPtr> built(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < 4; ++i)
        threads.emplace_back([&, i] { built[i] = Bank::create(banksToBuild[i]); });
    for (auto& t : threads)
        t.join();
    for (size_t i = 0; i < 4; ++i) {
        ASSERT_NE(built[i], nullptr);
        const Bank& shared = *Bank::all()[static_cast<size_t>(banksToBuild[i])];
        for (int k = 0; k < Bank::kLevelCount; ++k)
            EXPECT_EQ(built[i]->levels[static_cast<size_t>(k)].data, shared.levels[static_cast<size_t>(k)].data)
                << shared.name << " level " << k;
    }
}

} // namespace
