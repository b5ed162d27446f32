// A bounce made after playing: from its first sample it equals the bounce of
// a fresh instance with the same settings, at any mix, with the layer B
// preset at its level and its attack from sample 0.

#include <gtest/gtest.h>

#include "plugin/patch_threads_test_support.h"

#include <algorithm>

using namespace plugin_test;
using juce::MidiMessage;

namespace
{

constexpr int kLayerB = 17;

void setUp(StringsProcessor& p, float mix)
{
    setParameter(p, "mix", mix);
    setParameter(p, "volume", 0.55f);
    setParameter(p, "b_release", 0.7f);
    setLayerB(p, kLayerB);
}

// An offline prepare, then a chord from sample 0.
std::vector<float> bounce(StringsProcessor& p, int blocks)
{
    p.setNonRealtime(true);
    p.setRateAndBufferSizeDetails(kRate, kBlock);
    p.prepareToPlay(kRate, kBlock);
    std::vector<float> out;
    for (int block = 0; block < blocks; ++block)
    {
        std::vector<TimedMessage> messages;
        if (block == 0)
            for (int note : {48, 60, 67})
                messages.push_back({MidiMessage::noteOn(1, note, (juce::uint8)100), 0});
        const auto buffer = runBlock(p, messages);
        for (int c = 0; c < 2; ++c)
            out.insert(out.end(), buffer.getReadPointer(c), buffer.getReadPointer(c) + kBlock);
    }
    return out;
}

size_t firstDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    const auto diff = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return static_cast<size_t>(diff.first - a.begin());
}

} // namespace

TEST(StringsProcessorOfflineStartThreaded, BounceAfterPlayingEqualsAFreshInstancesBounce)
{
    constexpr int kBlocks = 40;
    for (const float mix : {0.0f, 0.5f, 1.0f})
    {
        SCOPED_TRACE(mix);
        auto fresh = std::make_unique<StringsProcessor>();
        setUp(*fresh, mix);
        const auto expected = bounce(*fresh, kBlocks);

        // Played live first: another preset at first, notes held over a
        // preset change, a knob moved back and forth.
        auto played = preparedProcessor();
        setLayerB(*played, 3);
        setParameter(*played, "mix", 0.8f);
        runBlock(*played, {{MidiMessage::noteOn(1, 62, (juce::uint8)110), 0}});
        for (int block = 0; block < 30; ++block)
            runBlock(*played);
        setUp(*played, mix);
        ASSERT_TRUE(settle(*played)) << "patch work still under way after 60 s";
        for (int block = 0; block < 30; ++block)
            runBlock(*played, block == 10 ? std::vector<TimedMessage>{{MidiMessage::noteOn(1, 50, (juce::uint8)90), 3}}
                                          : std::vector<TimedMessage>{});
        const auto got = bounce(*played, kBlocks);

        ASSERT_EQ(got.size(), expected.size());
        EXPECT_EQ(firstDifference(got, expected), got.size()) << "the bounces part at sample (both channels, by block)";
        EXPECT_GT(*std::max_element(expected.begin(), expected.begin() + 2 * 8 * kBlock), 0.001f)
            << "sound within the first eight blocks";
    }
}

TEST(StringsProcessorOfflineStartThreaded, OfflinePrepareInstallsTheLayerBPatchWithItsGain)
{
    // After playing at mix 1 with a preset whose gain differs from 1, an
    // offline prepare leaves nothing waiting for a cross-fade: the patch and
    // its gain are in place, and the mix does not glide.
    auto p = preparedProcessor();
    setUp(*p, 1.0f);
    ASSERT_TRUE(settle(*p)) << "patch work still under way after 60 s";
    for (int block = 0; block < 20; ++block)
        runBlock(*p);
    p->setNonRealtime(true);
    p->prepareToPlay(kRate, kBlock);
    const auto& synth = p->getSynthEngine();
    EXPECT_FALSE(synth.hasPendingLayerB());
    EXPECT_EQ(synth.getSmoothedMix(), 1.0);
}
