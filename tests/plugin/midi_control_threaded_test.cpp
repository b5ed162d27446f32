// MidiControl with its users on real threads: an audio thread pushing
// controllers, the timer's drain on another, and a host restoring states with
// MIDI settings (learn maps) on a third. The learn map and per-controller
// state stay consistent and every gesture opened is closed.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "plugin/midi_control_test_support.h"
#include "plugin/processor_test_support.h"

using namespace midi_test;

TEST(MidiControlThreaded, StateRestoresBesideTheTimerAndTheAudioThread)
{
    auto p = plugin_test::preparedProcessor();
    auto& midi = p->getMidiControl();
    GestureLog log;
    p->addListener(&log);

    // Two states whose MIDI settings map controllers 1..8 differently.
    juce::MemoryBlock states[2];
    const char* maps[2] = {R"(<CC cc="1" param="mix"/><CC cc="2" param="tone"/><CC cc="3" param="space"/>)",
                           R"(<CC cc="1" param="bow"/><CC cc="2" param="mix"/><CC cc="8" param="glass"/>)"};
    for (int i = 0; i < 2; ++i)
    {
        juce::MemoryBlock blob;
        p->getStateInformation(blob);
        auto xml = juce::AudioProcessor::getXmlFromBinary(blob.getData(), static_cast<int>(blob.getSize()));
        ASSERT_NE(xml, nullptr);
        xml->deleteAllChildElementsWithTagName("MIDI_SETTINGS");
        xml->addChildElement(settingsXml(i == 0 ? R"(takeover="jump")" : R"(takeover="pickup")", maps[i]).release());
        juce::AudioProcessor::copyXmlToBinary(*xml, states[i]);
    }

    std::atomic<bool> stop{false};
    std::thread audio([&] {
        int n = 0;
        while (!stop.load())
        {
            plugin_test::runBlock(*p, {{juce::MidiMessage::controllerEvent(1, 1 + n % 8, n % 128), 0},
                                       {juce::MidiMessage::controllerEvent(1, 2, (n * 7) % 128), 100}});
            ++n;
        }
    });
    std::thread host([&] {
        for (int i = 0; i < 200; ++i)
        {
            p->setStateInformation(states[i % 2].getData(), static_cast<int>(states[i % 2].getSize()));
            midi.armLearn(i % 3 == 0 ? "volume" : "");
            (void)midi.getLearnMap();
        }
    });

    double now = 1000.0;
    for (int i = 0; i < 2000; ++i)
    {
        midi.tick(now);
        now += 5.0;
        if (i % 50 == 0)
            (void)midi.toXml();
    }
    host.join();
    stop = true;
    audio.join();

    // The last restore wins (learning may have moved "volume" in since).
    const auto map = midi.getLearnMap();
    for (const auto& [cc, id] : map)
    {
        EXPECT_GE(cc, 0);
        EXPECT_LT(cc, 120);
        EXPECT_NE(midi.findParameter(id), nullptr) << id;
    }

    // Long after the last message every gesture is closed, each on the
    // parameter it was opened on.
    midi.tick(now);  // drains what the audio thread pushed last
    midi.tick(now + 1000.0);
    for (int c = 0; c < 128; ++c)
        EXPECT_FALSE(midi.isGestureOpen(c)) << c;
    for (auto* param : p->getParameters())
        EXPECT_EQ(log.begins[param->getParameterIndex()], log.ends[param->getParameterIndex()])
            << param->getName(40);
    p->removeListener(&log);
}
