// The sync step at the start of each block (parameters, panic, hand-overs) and
// the buffers hosts hand over (mono, no channels, wider than stereo).

#include <gtest/gtest.h>

#include "plugin/processor_test_support.h"
#include "processor/core/param_spec.h"

#include <limits>

using namespace plugin_test;
using juce::MidiMessage;

// prepareToPlay sends every sound parameter value; after that, a block sends only when some value
// changed, and each send carries the whole vector.
TEST(StringsProcessorSync, PrepareSendsEveryValueAgain)
{
    auto p = preparedProcessor();
    const auto sends = p->getParameterSendCount();
    const auto& sent = p->getLastSentValues();
    // 20 sound parameters, in ParamSpec table order, so index i names the failing id.
    ASSERT_EQ(sent.size(), 20u);
    for (size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(sent[i], p->getSoundParameters()[i]->getValue()) << ParamSpec::getTable()[i].id;

    // Unchanged values are not sent again.
    runBlock(*p);
    // Two blocks with nothing changed leave the send counter where it was.
    runBlock(*p);
    EXPECT_EQ(p->getParameterSendCount(), sends);

    // One change: one send with the whole vector.
    setParameter(*p, "volume", 0.25f);
    runBlock(*p);
    EXPECT_EQ(p->getParameterSendCount(), sends + 1);
    EXPECT_FLOAT_EQ(p->getLastSentValues()[static_cast<size_t>(ParamSpec::indexOf("volume"))], 0.25f);
    // With volume at 0.25 the drive target is expected to be 2 × 0.25 × 0.25 = 0.125, within 1e-6.
    EXPECT_NEAR(p->getSynthEngine().getDriveTarget(), 2.0 * 0.25 * 0.25, 1e-6);

    // A new prepare sends all 20 on its own sync, changed or not.
    p->prepareToPlay(kRate, kBlock);
    // The counter rises inside prepareToPlay itself, before any block; the following block then
    // finds nothing changed.
    EXPECT_EQ(p->getParameterSendCount(), sends + 2);
    runBlock(*p);
    EXPECT_EQ(p->getParameterSendCount(), sends + 2);
}

TEST(StringsProcessorSync, NaNValueCountsAsChangedEveryBlockAndStaysQuietlyHandled)
{
    auto p = preparedProcessor();
    // A held note keeps the engine rendering while the NaN is in place.
    runBlock(*p, {{MidiMessage::noteOn(1, 60, (juce::uint8)100), 0}});
    // A host may write anything; the parameter then reads NaN.
    p->getParameterState().getParameter("tone")->setValue(std::numeric_limits<float>::quiet_NaN());
    ASSERT_TRUE(std::isnan(p->getParameterState().getParameter("tone")->getValue()));
    const auto sends = p->getParameterSendCount();
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(allFinite(runBlock(*p)));
    // NaN never compares equal to itself, so every one of the 20 blocks sees tone as changed and
    // sends again: 20 extra sends, and every block's output stays finite.
    EXPECT_EQ(p->getParameterSendCount(), sends + 20);
}

TEST(StringsProcessorSync, PanicSilencesReleasesThePedalAndClosesTheGate)
{
    auto p = preparedProcessor();
    // CC 64 at 127 presses the sustain pedal; the 20 blocks after it let the pedal reach the
    // engine's state.
    runBlock(*p, {{MidiMessage::controllerEvent(1, 64, 127), 0}, {MidiMessage::noteOn(1, 60, (juce::uint8)100), 0}});
    for (int i = 0; i < 20; ++i)
        runBlock(*p);
    ASSERT_TRUE(engineA(*p).sustain);

    // The sync step at the start of the next block reads this flag and clears it.
    p->getMidiControl().panicRequest = true;
    // 10 ms at 48 kHz is 480 samples: silent from the third block on.
    const auto first = runBlock(*p);
    const auto second = runBlock(*p);
    const auto third = runBlock(*p);
    EXPECT_FALSE(p->getMidiControl().panicRequest.load());
    EXPECT_EQ(heldVoicesA(*p), 0);
    EXPECT_FALSE(engineA(*p).sustain);
    // The first block after the request still has sound in its opening 8 samples, since the fade
    // only starts there.
    EXPECT_GT(peak(first, 0, 0, 8), 0.0f);
    // The second block is checked from sample 480 - kBlock on, the point where 480 samples have
    // passed since the panic.
    EXPECT_EQ(peak(second, 0, 480 - kBlock), 0.0f);
    EXPECT_EQ(peak(third, 0), 0.0f);
    EXPECT_EQ(peak(third, 1), 0.0f);
    // The gate stays muting after the fade has ended, until a new note arrives.
    EXPECT_TRUE(p->getFadeGate().isMuting());

    // The next note on opens it again.
    runBlock(*p, {{MidiMessage::noteOn(1, 64, (juce::uint8)100), 0}});
    EXPECT_FALSE(p->getFadeGate().isMuting());
}

TEST(StringsProcessorSync, PanicAndNoteOnInOneBlockEndOpen)
{
    auto p = preparedProcessor();
    runBlock(*p, {{MidiMessage::noteOn(1, 60, (juce::uint8)100), 0}});
    p->getMidiControl().panicRequest = true;
    // The note at offset 100 comes after the panic, so the block ends with the gate open and the
    // new note sounding.
    runBlock(*p, {{MidiMessage::noteOn(1, 67, (juce::uint8)100), 100}});
    EXPECT_FALSE(p->getFadeGate().isMuting());
    EXPECT_GT(p->getFadeGate().getGain(), 0.0f);
    runBlock(*p);
    EXPECT_GT(heldVoicesA(*p, 67), 0);
}

// All entries waiting in the ring are installed at the start of one block, in push order, so the
// last one pushed is the patch that ends up playing.
TEST(StringsProcessorSync, HandoversAreInstalledAtTheStartOfTheBlock)
{
    auto p = preparedProcessor();
    for (const char* name : {"first", "second", "third"})
    {
        PatchHandover entry;
        // Each entry holds a heap copy of the current layer A patch, renamed so the test can tell
        // which one was installed.
        entry.layerA = new orvel::fm::Patch(engineA(*p).currentPatch());
        entry.layerA->name = name;
        ASSERT_TRUE(p->getHandoverRing().push(entry));
    }
    runBlock(*p);
    PatchHandover left;
    EXPECT_FALSE(p->getHandoverRing().pop(left)) << "the ring was drained";
    EXPECT_EQ(engineA(*p).currentPatch().name, "third");

    // A full ring (15 entries) is drained in one block as well.
    for (int i = 0; i < 15; ++i)
    {
        PatchHandover entry;
        entry.layerA = new orvel::fm::Patch(engineA(*p).currentPatch());
        entry.layerA->name = "entry " + std::to_string(i);
        ASSERT_TRUE(p->getHandoverRing().push(entry)) << i;
    }
    PatchHandover extra;
    extra.layerBGain = 0.5;
    // The ring holds 15 entries, so a 16th push fails; once a block has drained the ring, the same
    // entry is accepted.
    EXPECT_FALSE(p->getHandoverRing().push(extra));
    runBlock(*p);
    EXPECT_EQ(engineA(*p).currentPatch().name, "entry 14");
    EXPECT_TRUE(p->getHandoverRing().push(extra));
}

// A one-channel buffer must match the left channel of a stereo render sample for sample, over the
// first block and the four blocks that follow.
TEST(StringsProcessorSync, MonoBufferRendersTheLeftChannel)
{
    auto stereo = preparedProcessor();
    auto mono = preparedProcessor();
    const std::vector<TimedMessage> chord = {{MidiMessage::noteOn(1, 60, (juce::uint8)100), 0},
                                             {MidiMessage::noteOn(1, 64, (juce::uint8)100), 30}};
    auto s = runBlock(*stereo, chord);
    // The trailing arguments give the block length and a channel count of 1.
    auto m = runBlock(*mono, chord, kBlock, 1);
    for (int b = 0; b < 4; ++b)
    {
        for (int i = 0; i < kBlock; ++i)
            ASSERT_EQ(s.getSample(0, i), m.getSample(0, i)) << "block " << b << " sample " << i;
        s = runBlock(*stereo);
        m = runBlock(*mono, {}, kBlock, 1);
    }
    EXPECT_GT(peak(m, 0), 0.0f);

    // A block longer than prepared is rendered whole.
    auto longer = runBlock(*mono, {}, 4 * kBlock, 1);
    EXPECT_GT(peak(longer, 0, 3 * kBlock), 0.0f);
    EXPECT_TRUE(allFinite(longer));
}

// A buffer with zero channels still has its MIDI taken: the note reaches the engine and the CC 1
// is queued.
TEST(StringsProcessorSync, BufferWithoutChannelsStillTakesTheMidi)
{
    auto p = preparedProcessor();
    juce::AudioBuffer<float> none(0, kBlock);
    juce::MidiBuffer midi;
    midi.addEvent(MidiMessage::noteOn(1, 60, (juce::uint8)100), 10);
    midi.addEvent(MidiMessage::controllerEvent(1, 1, 5), 20);
    p->processBlock(none, midi);
    // The one controller waiting is the CC 1 sent at offset 20.
    EXPECT_EQ(p->getMidiControl().controllersWaiting(), 1);

    // The note plays in the next real block.
    const auto b = runBlock(*p);
    EXPECT_GT(heldVoicesA(*p, 60), 0);
    EXPECT_GT(peak(b, 0), 0.0f);

    // And a release in a channel-less block is taken too.
    midi.clear();
    midi.addEvent(MidiMessage::noteOff(1, 60), 0);
    p->processBlock(none, midi);
    runBlock(*p);
    EXPECT_EQ(heldVoicesA(*p, 60), 0);
}

TEST(StringsProcessorSync, ChannelsBeyondStereoComeOutSilent)
{
    auto p = preparedProcessor();
    // All four channels start at 0.75, so any channel the processor does not write would keep that
    // value.
    juce::AudioBuffer<float> wide(4, kBlock);
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < kBlock; ++i)
            wide.setSample(c, i, 0.75f);
    juce::MidiBuffer midi;
    midi.addEvent(MidiMessage::noteOn(1, 60, (juce::uint8)100), 0);
    p->processBlock(wide, midi);
    EXPECT_EQ(peak(wide, 2), 0.0f);
    EXPECT_EQ(peak(wide, 3), 0.0f);
    // Channel 0 is overwritten with the rendered note, whose peak is below the 0.75 that was there
    // before.
    EXPECT_LT(peak(wide, 0), 0.75f);
}

// Without a prepare, a block with a note-on leaves the cleared buffer silent on both channels.
TEST(StringsProcessorSync, RenderBeforePrepareIsSilent)
{
    StringsProcessor p;
    juce::AudioBuffer<float> buffer(2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent(MidiMessage::noteOn(1, 60, (juce::uint8)100), 0);
    p.processBlock(buffer, midi);
    EXPECT_EQ(peak(buffer, 0), 0.0f);
    EXPECT_EQ(peak(buffer, 1), 0.0f);
}

TEST(StringsProcessorSync, OddPreparationsStillRender)
{
    struct Case
    {
        double rate;
        int blockSize;
    };
    // A rate that is not positive falls back to 44100 Hz.
    const Case cases[] = {{44100.0, 0},  {96000.0, -1}, {48000.0, 7}, {22050.0, 4096},
                          {0.0, 256},    {-48000.0, 256}, {std::numeric_limits<double>::quiet_NaN(), 256}};
    for (const auto& c : cases)
    {
        StringsProcessor p;
        p.prepareToPlay(c.rate, c.blockSize);
        // NaN > 0 is false, so the NaN rate takes the 44100 Hz fallback, as 0 and -48000 do.
        EXPECT_EQ(p.getFadeGate().getSampleRate(), c.rate > 0.0 ? c.rate : 44100.0);
        // A 300-sample, one-channel block, a size that differs from every prepared block size in
        // the table.
        const auto b = runBlock(p, {{MidiMessage::noteOn(1, 60, (juce::uint8)100), 0}}, 300, 1);
        EXPECT_TRUE(allFinite(b)) << c.rate << " / " << c.blockSize;
        // A later 512-sample block must still sound, so the note keeps playing after the odd first
        // block.
        EXPECT_GT(peak(runBlock(p, {}, 512, 1), 0), 0.0f) << c.rate << " / " << c.blockSize;
    }
}
