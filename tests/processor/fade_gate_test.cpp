// The output gate after a panic: closing and opening times, and the three
// ways it opens again.

#include <gtest/gtest.h>

#include "processor/core/fade_gate.h"

#include <cmath>
#include <limits>
#include <vector>

namespace
{

constexpr double kRate = 48000.0;

// Runs `blocks` blocks of `n` samples of constant `level` through the gate.
// Returns the last block's left channel.
std::vector<float> run(FadeGate& gate, int blocks, int n, float level, bool stereo = true)
{
    std::vector<float> left, right;
    for (int b = 0; b < blocks; ++b)
    {
        left.assign(static_cast<size_t>(n), level);
        right.assign(static_cast<size_t>(n), level);
        gate.process(left.data(), stereo ? right.data() : nullptr, n);
    }
    return left;
}

} // namespace

TEST(FadeGate, OpenGateLeavesAudioUntouched)
{
    FadeGate gate;
    gate.setSampleRate(kRate);
    const auto out = run(gate, 3, 64, 0.3f);
    for (float s : out)
        EXPECT_EQ(s, 0.3f);
}

TEST(FadeGate, ClosesInTenMillisecondsAndOpensInFive)
{
    FadeGate gate;
    gate.setSampleRate(kRate);
    gate.requestMute();
    std::vector<float> left(1000, 1.0f), right(1000, 1.0f);
    gate.process(left.data(), right.data(), 1000);
    // The gain steps down 1/480 per sample before it is applied.
    EXPECT_NEAR(left[0], 1.0f - 1.0f / 480.0f, 1e-6f);
    EXPECT_GT(left[478], 0.0f);
    EXPECT_EQ(left[479], 0.0f);
    EXPECT_EQ(right[999], 0.0f);
    EXPECT_TRUE(gate.isMuting());

    gate.noteOnSeen();
    std::fill(left.begin(), left.end(), 1.0f);
    gate.process(left.data(), nullptr, 1000);
    EXPECT_FALSE(gate.isMuting());
    EXPECT_NEAR(left[0], 1.0f / 240.0f, 1e-6f);
    EXPECT_LT(left[237], 0.996f);
    EXPECT_NEAR(left[239], 1.0f, 1e-5f);  // the float steps sum to just under 1
    EXPECT_EQ(left[241], 1.0f);
}

TEST(FadeGate, ReopenTimings)
{
    struct Case
    {
        const char* what;
        float level;      // of the blocks after the panic
        int blocks;       // of 480 samples (10 ms)
        bool stillMuting;
    };
    const Case cases[] = {
        // Quiet blocks are counted once the gain is 0 (after the first block):
        // more than 50 ms of them open the gate.
        {"quiet 50 ms after closing", 0.0f, 1 + 5, true},
        {"quiet 60 ms after closing", 0.0f, 1 + 6, false},
        {"just under the quiet level", 0.9e-4f, 1 + 6, false},
        {"sound keeps it closed", 0.01f, 100, true},
        {"5 s after the request", 0.01f, 500, true},
        {"just over 5 s", 0.01f, 501, false},
    };
    for (const auto& c : cases)
    {
        FadeGate gate;
        gate.setSampleRate(kRate);
        gate.requestMute();
        run(gate, c.blocks, 480, c.level);
        EXPECT_EQ(gate.isMuting(), c.stillMuting) << c.what;
    }
}

TEST(FadeGate, LoudBlockRestartsTheQuietCount)
{
    FadeGate gate;
    gate.setSampleRate(kRate);
    gate.requestMute();
    run(gate, 1 + 4, 480, 0.0f);
    run(gate, 1, 480, 0.5f);  // the input is loud (the output is gated)
    run(gate, 5, 480, 0.0f);
    EXPECT_TRUE(gate.isMuting());
    run(gate, 1, 480, 0.0f);
    EXPECT_FALSE(gate.isMuting());
}

TEST(FadeGate, NoteOnInThePanicBlockWins)
{
    FadeGate gate;
    gate.setSampleRate(kRate);
    gate.requestMute();
    gate.noteOnSeen();
    const auto out = run(gate, 1, 256, 1.0f);
    EXPECT_FALSE(gate.isMuting());
    EXPECT_EQ(out.back(), 1.0f);
}

TEST(FadeGate, BadSampleRatesFallBackTo44100)
{
    for (double rate : {0.0, -48000.0, std::numeric_limits<double>::quiet_NaN()})
    {
        FadeGate gate;
        gate.setSampleRate(rate);
        EXPECT_EQ(gate.getSampleRate(), 44100.0) << rate;
    }
}

TEST(FadeGate, EmptyBlockIsHarmless)
{
    FadeGate gate;
    gate.setSampleRate(kRate);
    gate.requestMute();
    gate.process(nullptr, nullptr, 0);
    EXPECT_TRUE(gate.isMuting());
    EXPECT_EQ(gate.getGain(), 1.0f);
}
