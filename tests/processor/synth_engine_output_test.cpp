// SynthEngine's output: silence before prepare, the equal-power layer mix,
// the output drive, block sizes and repeatability.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "synth_engine_test_support.h"

namespace
{

using namespace synth_test;

constexpr double kPi = 3.14159265358979323846;

TEST(SynthEngineOutput, RenderBeforePrepareIsSilent)
{
    SynthEngine synth;
    synth.noteOn(60, 100);
    synth.setParameters(soundValues({{"mix", 0.5f}}));
    std::vector<float> left(300, 0.7f), right(300, -0.7f);
    synth.render(left.data(), right.data(), 300);
    EXPECT_TRUE(std::all_of(left.begin(), left.end(), [](float x) { return x == 0.0f; }));
    EXPECT_TRUE(std::all_of(right.begin(), right.end(), [](float x) { return x == 0.0f; }));
    EXPECT_EQ(synth.engineA(), nullptr);
}

// The sum before the drive, recovered from the output: out = tanh(x * drive).
std::vector<double> beforeDrive(const std::vector<float>& out, double drive)
{
    std::vector<double> x;
    for (float y : out)
        x.push_back(std::atanh(static_cast<double>(y)) / drive);
    return x;
}

TEST(SynthEngineOutput, EqualPowerMixOfTheTwoLayers)
{
    // With the reverb off, the sum before the drive is
    // A * cos(mix * pi/2) + B * sin(mix * pi/2). A alone comes from a mix of
    // 0, B alone from a mix of 1; both engines play the same notes each time.
    const float volume = 0.5f;  // drive 0.5
    auto play = [&](float mix) {
        SynthEngine synth;
        prepareWith(synth, soundValues({{"mix", mix}, {"space", 0.0f}, {"volume", volume}}));
        synth.noteOn(57, 100);
        synth.noteOn(64, 90);
        Stereo out;
        renderBlocks(synth, 120, &out);  // the mix and drive smoothers settle early on
        return out;
    };
    const Stereo aOnly = play(0.0f);
    const Stereo bOnly = play(1.0f);
    const double drive = 2.0 * volume * volume;
    const auto a = beforeDrive(aOnly.left, drive);
    const auto b = beforeDrive(bOnly.left, drive);
    const size_t from = 100 * kBlock;
    double bPeak = 0.0;
    for (size_t i = from; i < b.size(); ++i)
        bPeak = std::max(bPeak, std::abs(b[i]));
    ASSERT_GT(bPeak, 0.01);

    for (float mix : {0.25f, 0.5f, 0.8f})
    {
        SCOPED_TRACE(mix);
        const auto m = beforeDrive(play(mix).left, drive);
        const double angle = mix * kPi / 2.0;
        double worst = 0.0;
        for (size_t i = from; i < m.size(); ++i)
            worst = std::max(worst, std::abs(m[i] - (a[i] * std::cos(angle) + b[i] * std::sin(angle))));
        EXPECT_LT(worst, 1e-5);
    }
}

TEST(SynthEngineOutput, VolumeSetsTheDrive)
{
    struct Case { float volume; double drive; };
    const Case cases[] = {{0.0f, 0.0}, {0.5f, 0.5}, {0.7f, 2.0 * 0.7f * 0.7f}, {1.0f, 2.0},
                          {std::numeric_limits<float>::quiet_NaN(), 2.0 * 0.7f * 0.7f}};
    for (const Case& c : cases)
    {
        SynthEngine synth;
        prepareWith(synth, soundValues({{"volume", c.volume}}));
        EXPECT_DOUBLE_EQ(synth.getDriveTarget(), c.drive) << c.volume;
    }
}

TEST(SynthEngineOutput, VolumeZeroGlidesToSilence)
{
    SynthEngine synth;
    prepareWith(synth, soundValues({{"mix", 0.5f}}));
    synth.noteOn(60, 110);
    Stereo sounding;
    renderBlocks(synth, 20, &sounding);
    synth.setParameters(soundValues({{"mix", 0.5f}, {"volume", 0.0f}}));
    Stereo out;
    renderBlocks(synth, 60, &out);
    auto peak = [](const std::vector<float>& v, size_t from, size_t to) {
        float p = 0.0f;
        for (size_t i = from; i < to; ++i)
            p = std::max(p, std::abs(v[i]));
        return p;
    };
    const float before = peak(sounding.left, 10 * kBlock, sounding.left.size());
    ASSERT_GT(before, 0.01f);
    // A glide, not a jump: the first samples are still near the old level.
    EXPECT_GT(peak(out.left, 0, 64), before * 0.5f);
    EXPECT_LT(peak(out.left, out.left.size() - kBlock, out.left.size()), 1e-6f);
}

TEST(SynthEngineOutput, ScratchHoldsAtLeast4096Samples)
{
    struct Case { int blockSize; size_t scratch; };
    const Case cases[] = {{32, 4096}, {512, 4096}, {4096, 4096}, {8192, 8192}};
    for (const Case& c : cases)
    {
        SynthEngine synth;
        prepareWith(synth, soundValues({{"mix", 0.5f}}), c.blockSize);
        EXPECT_EQ(synth.scratchSize(), c.scratch) << c.blockSize;
        renderBlocks(synth, 1, nullptr, c.blockSize);
        EXPECT_EQ(synth.scratchSize(), c.scratch) << c.blockSize;
    }
    // A block longer than prepared still renders whole.
    SynthEngine synth;
    prepareWith(synth, soundValues({{"mix", 0.5f}}), 32);
    synth.noteOn(60, 100);
    Stereo out;
    renderBlocks(synth, 1, &out, 5000);
    EXPECT_GE(synth.scratchSize(), 5000u);
    EXPECT_TRUE(std::all_of(out.left.begin(), out.left.end(), [](float x) { return std::isfinite(x); }));
}

TEST(SynthEngineOutput, SameSessionSameSamplesWhateverTheBlockSize)
{
    // Engines run in slices of at most 128 samples and every smoother runs
    // per sample, so the host's block size does not change the output.
    auto play = [](int blockSize) {
        SynthEngine synth;
        prepareWith(synth, soundValues({{"mix", 0.5f}}), blockSize);
        synth.noteOn(60, 100);
        synth.noteOn(67, 100);
        Stereo out;
        renderBlocks(synth, 12288 / blockSize, &out, blockSize);
        return out;
    };
    const Stereo reference = play(256);
    for (int blockSize : {128, 256, 512, 1024})
    {
        const Stereo other = play(blockSize);
        EXPECT_EQ(other.left, reference.left) << blockSize;
        EXPECT_EQ(other.right, reference.right) << blockSize;
    }
}

TEST(SynthEngineOutput, PrepareAgainStartsFreshEngines)
{
    SynthEngine synth;
    prepareWith(synth, soundValues({{"mix", 0.5f}}));
    synth.noteOn(60, 100);
    synth.setSustain(true);
    renderBlocks(synth, 4);
    synth.prepare(kRate, kBlock);
    EXPECT_EQ(synth.mappedNote(60), -1);
    EXPECT_EQ(heldVoices(*synth.engineA()), 0);
    EXPECT_EQ(synth.engineA()->hqRateLimit, 88000.0);
    EXPECT_EQ(synth.engineB()->hqRateLimit, 88000.0);
    // The new engine B does not keep the pedal.
    renderBlocks(synth, 1);
    EXPECT_FALSE(synth.engineB()->sustain);
}

} // namespace
