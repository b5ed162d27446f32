// Sound checks of MUTATE on a fixed sample of the offered presets: every press
// gives a finite, audible result whose loudest 100 ms stays within 12 dB of the
// parent's, and a requested direction moves its measure the requested way in
// most presets. The full sweep over all presets is tools/mutate_sweep.cpp.
//
// These run hundreds of offline renders: Release builds only (the suite
// skips itself under the sanitizers; the test script may also leave out
// MutateSound* there).

#include <gtest/gtest.h>

#include <string>

#include "mutate_sound_check.h"
#include "processor/core/preset_list.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORVEL_MUTATE_SOUND_SKIP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define ORVEL_MUTATE_SOUND_SKIP 1
#endif
#endif
#ifndef ORVEL_MUTATE_SOUND_SKIP
#define ORVEL_MUTATE_SOUND_SKIP 0
#endif

namespace
{

// Every 31st preset of the offered list: one per stretch of categories.
std::vector<size_t> samplePresets()
{
    std::vector<size_t> out;
    for (size_t i = 0; i < PresetList::current().size(); i += 31)
        out.push_back(i);
    return out;
}

class MutateSound : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (ORVEL_MUTATE_SOUND_SKIP)
            GTEST_SKIP() << "offline render sweep: Release builds only";
    }
};

} // namespace

class MutateSoundPress : public MutateSound, public ::testing::WithParamInterface<size_t>
{
};

TEST_P(MutateSoundPress, SampleStaysFiniteAudibleAndLevelledAndMovesTheRequestedWay)
{
    const auto& presets = PresetList::current();
    ASSERT_EQ(presets.size(), 124u);
    const auto c = mutate_sound::sweepCases()[GetParam()];
    const auto sample = samplePresets();
    int moved = 0;
    for (size_t p : sample)
    {
        const auto check =
            mutate_sound::checkPress(presets[p].patch, c.directions, 0.3, static_cast<uint32_t>(1 + p * 7919));
        const std::string what = presets[p].name + " " + c.label;
        EXPECT_TRUE(check.finite) << what;
        EXPECT_TRUE(check.audible) << what;
        EXPECT_TRUE(check.levelWithin12Db)
            << what << ": " << check.heardParentDb << " -> " << check.heardResultDb << " dB as played ("
            << check.loudestParentDb << " -> " << check.loudestResultDb << " dB rendered)";
        EXPECT_TRUE(check.changed) << what;
        moved += check.directionMove > 0.0;
    }
    if (!c.directions.empty())
    {
        EXPECT_GE(moved * 4, static_cast<int>(sample.size()) * 3) << c.label << ": " << moved << " of " << sample.size();
    }
}

// One test per direction case (none, then each direction both ways).
INSTANTIATE_TEST_SUITE_P(MutateSound, MutateSoundPress, ::testing::Range<size_t>(0, 11),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             std::string label = mutate_sound::sweepCases()[info.param].label;
                             if (!label.empty() && (label.back() == '+' || label.back() == '-'))
                                 label = label.substr(0, label.size() - 1) + (label.back() == '+' ? "Up" : "Down");
                             return label;
                         });

TEST_F(MutateSound, PresetSearchIsRepeatableOnOneThreadAndOnThree)
{
    const auto& preset = PresetList::current()[40].patch;
    const MutateSearch::Directions dirs { { "bright", -1 }, { "move", -1 } };
    uint32_t seedA = 2024, seedB = 2024;
    const auto a = MutateSearch::run(preset, 0.3, dirs, seedA, 1.0, 0.5);
    MutateSearch::RunControl oneThread;
    oneThread.startTask = [](std::function<void()>) -> std::future<void> {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    const auto b = MutateSearch::run(preset, 0.3, dirs, seedB, 1.0, 0.5, oneThread);
    EXPECT_TRUE(MutateSearch::samePatch(a, b));
    EXPECT_EQ(seedA, seedB);
}
