// While the host bypasses the plug-in: silence out, and the releases played
// meanwhile still reach the engines, so nothing hangs when the bypass ends.

#include <gtest/gtest.h>

#include "plugin/processor_test_support.h"

using namespace plugin_test;
using juce::MidiMessage;

namespace
{

// A prepared processor with the given keys held, and, when asked, the pedal pressed first at the
// same position; an empty second block follows before the test goes on.
std::unique_ptr<StringsProcessor> playing(std::initializer_list<int> notes, bool pedal = false)
{
    auto p = preparedProcessor();
    std::vector<TimedMessage> on;
    if (pedal)
        on.push_back({MidiMessage::controllerEvent(1, 64, 127), 0});
    for (int n : notes)
        on.push_back({MidiMessage::noteOn(1, n, (juce::uint8)100), 0});
    runBlock(*p, on);
    runBlock(*p);
    return p;
}

} // namespace

// Each case starts from a fresh processor holding keys 60 and 64.
TEST(StringsProcessorBypass, ReleasesDuringBypassDoNotHang)
{
    struct Case
    {
        const char* what;
        bool pedal;
        std::vector<TimedMessage> duringBypass;
    };
    // In the pedal case the key releases alone leave the voices held by the pedal; only the pedal
    // up at 100 lets them go.
    const Case cases[] = {
        {"note off", false, {{MidiMessage::noteOff(1, 60), 3}, {MidiMessage::noteOff(1, 64), 200}}},
        {"note on with velocity 0", false,
         {{MidiMessage::noteOn(1, 60, (juce::uint8)0), 0}, {MidiMessage::noteOn(1, 64, (juce::uint8)0), 0}}},
        {"all notes off", false, {{MidiMessage::allNotesOff(1), 10}}},
        {"all sound off", false, {{MidiMessage::allSoundOff(1), 10}}},
        {"keys then pedal up", true,
         {{MidiMessage::noteOff(1, 60), 3}, {MidiMessage::noteOff(1, 64), 4}, {MidiMessage::controllerEvent(1, 64, 0), 100}}},
    };
    for (const auto& c : cases)
    {
        auto p = playing({60, 64}, c.pedal);
        // Without held voices the later check for none would prove nothing.
        ASSERT_GT(heldVoicesA(*p), 0) << c.what;

        const auto bypassed = runBypassedBlock(*p, c.duringBypass);
        // runBypassedBlock fills the buffer with 0.5, so a peak of 0 shows the bypass cleared it.
        EXPECT_EQ(peak(bypassed, 0), 0.0f) << c.what;
        EXPECT_EQ(peak(bypassed, 1), 0.0f) << c.what;

        runBlock(*p);  // bypass ends
        EXPECT_EQ(heldVoicesA(*p), 0) << c.what;
        EXPECT_FALSE(engineA(*p).sustain) << c.what;
    }
}

TEST(StringsProcessorBypass, NothingStartsWhileBypassed)
{
    auto p = preparedProcessor();
    // Note on, pedal down, wheel and mod wheel all arrive while bypassed; none of them may take
    // effect.
    runBypassedBlock(*p, {{MidiMessage::noteOn(1, 60, (juce::uint8)100), 0},
                          {MidiMessage::controllerEvent(1, 64, 127), 1},
                          {MidiMessage::pitchWheel(1, 0), 2},
                          {MidiMessage::controllerEvent(1, 1, 64), 3}});
    const auto after = runBlock(*p);
    EXPECT_EQ(heldVoicesA(*p), 0);
    EXPECT_FALSE(engineA(*p).sustain);
    // A wheel value of 0 is its lowest, not its centre of 8192, so a bend of 0.0 shows the message
    // was dropped.
    EXPECT_EQ(engineA(*p).bend, 0.0);
    EXPECT_EQ(peak(after, 0), 0.0f);
    EXPECT_EQ(p->getMidiControl().controllersWaiting(), 0);
}

TEST(StringsProcessorBypass, ChannelFilterStillApplies)
{
    auto p = playing({60});
    // The note was started on channel 1; the filter is changed to channel 2 before the release
    // comes on channel 1.
    p->getMidiControl().channel = 2;
    runBypassedBlock(*p, {{MidiMessage::noteOff(1, 60), 0}});
    runBlock(*p);
    EXPECT_GT(heldVoicesA(*p, 60), 0) << "a release on another channel is not ours";
}
