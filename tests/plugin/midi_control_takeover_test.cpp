// MidiControl's controller path: MIDI learn and forget, pickup and jump
// takeover, host change gestures opened by controllers and closed by time,
// and the FIFO from processBlock to the timer.

#include <gtest/gtest.h>

#include <vector>

#include "plugin/midi_control_test_support.h"
#include "plugin/processor_test_support.h"

using namespace midi_test;

namespace
{

constexpr int kTakeoverPickup = 1;
constexpr int kTakeoverJump = 0;

float ccValue(int v)
{
    return static_cast<float>(v) / 127.0f;
}

} // namespace

TEST(MidiControlTakeover, ParameterFollowsFromTheExpectedMessage)
{
    struct Case
    {
        const char* what;
        int takeover;
        float start;
        std::vector<int> values;
        int followsFrom;  // index of the first message that moves the parameter; -1 never
    };
    const Case cases[] = {
        {"pickup, rising past the value", kTakeoverPickup, 0.5f, {10, 20, 30, 40, 50, 60, 70, 80}, 6},
        {"pickup, first message within 0.02", kTakeoverPickup, 0.5f, {64, 70, 20}, 0},
        {"pickup, falling past the value", kTakeoverPickup, 0.5f, {80, 60, 50}, 1},
        // Above the value all the time: the previous position counts as a
        // fraction, so nothing crosses.
        {"pickup, staying above", kTakeoverPickup, 0.5f, {100, 90, 80, 70}, -1},
        {"pickup, falling from above past a low value", kTakeoverPickup, 0.2f, {40, 20, 10}, 1},
        {"pickup, staying below", kTakeoverPickup, 0.8f, {10, 30, 60, 90}, -1},
        {"jump", kTakeoverJump, 0.5f, {10, 100, 5}, 0},
    };
    for (const auto& c : cases)
    {
        MidiFixture f;
        auto& midi = f.make();
        midi.takeover = c.takeover;
        midi.fromXml(*settingsXml(c.takeover == kTakeoverPickup ? "takeover=\"pickup\"" : "",
                                  R"(<CC cc="21" param="mix"/>)"),
                     false);
        auto& mix = f.param("mix");
        mix.setValueNotifyingHost(c.start);
        double now = 1000.0;
        for (size_t i = 0; i < c.values.size(); ++i)
        {
            midi.handleCC({21, c.values[i]}, now);
            now += 10.0;
            const bool follows = c.followsFrom >= 0 && static_cast<int>(i) >= c.followsFrom;
            EXPECT_FLOAT_EQ(mix.getValue(), follows ? ccValue(c.values[i]) : c.start) << c.what << ", message " << i;
        }
    }
}

TEST(MidiControlTakeover, PickupLetsGoWhenTheHostMovesTheParameter)
{
    MidiFixture f;
    auto& midi = f.make();
    midi.fromXml(*settingsXml("takeover=\"pickup\"", R"(<CC cc="21" param="mix"/>)"), false);
    auto& mix = f.param("mix");
    mix.setValueNotifyingHost(0.5f);

    midi.handleCC({21, 64}, 1000.0);
    midi.handleCC({21, 72}, 1010.0);
    EXPECT_FLOAT_EQ(mix.getValue(), ccValue(72));

    // The host automates it away: the controller no longer moves it...
    mix.setValueNotifyingHost(0.9f);
    midi.handleCC({21, 74}, 1020.0);
    midi.handleCC({21, 80}, 1030.0);
    EXPECT_FLOAT_EQ(mix.getValue(), 0.9f);
    // ...until it passes the new value.
    midi.handleCC({21, 120}, 1040.0);
    EXPECT_FLOAT_EQ(mix.getValue(), ccValue(120));

    // A small host move (within 0.01) keeps the controller in charge.
    mix.setValueNotifyingHost(ccValue(120) + 0.005f);
    midi.handleCC({21, 30}, 1050.0);
    EXPECT_FLOAT_EQ(mix.getValue(), ccValue(30));
}

TEST(MidiControlTakeover, ChoiceParametersTakeTheNearestChoice)
{
    MidiFixture f;
    auto& midi = f.make();
    midi.fromXml(*settingsXml("", R"(<CC cc="1" param="mode"/>)"), false);
    auto& mode = f.param("mode");
    midi.handleCC({1, 0}, 1000.0);
    EXPECT_EQ(mode.getValue(), 0.0f);
    midi.handleCC({1, 70}, 1010.0);
    EXPECT_EQ(mode.getValue(), 0.5f);
    midi.handleCC({1, 127}, 1020.0);
    EXPECT_EQ(mode.getValue(), 1.0f);
}

TEST(MidiControlTakeover, ControllersBeyond119AndUnmappedOnesChangeNothing)
{
    MidiFixture f;
    auto& midi = f.make();
    midi.fromXml(*settingsXml("", R"(<CC cc="21" param="mix"/>)"), false);
    const float before = f.param("mix").getValue();
    for (const int cc : {-1, 22, 120, 121, 127, 128, 100000})
        midi.handleCC({cc, 100}, 1000.0);
    EXPECT_EQ(f.param("mix").getValue(), before);
    // An armed learn is kept by controllers beyond 119 (channel modes).
    midi.armLearn("tone");
    midi.handleCC({123, 0}, 1010.0);
    EXPECT_EQ(midi.getArmedTarget(), "tone");
}

TEST(MidiControlLearn, LearntControllerTakesTheParameterFromEveryOther)
{
    MidiFixture f;
    auto& midi = f.make();
    midi.fromXml(*settingsXml("", R"(<CC cc="7" param="tone"/><CC cc="9" param="mix"/><CC cc="10" param="space"/>)"),
                 false);
    ASSERT_FALSE(f.settingsFile().exists());

    midi.armLearn("mix");
    EXPECT_EQ(midi.getArmedTarget(), "mix");
    midi.handleCC({7, 100}, 1000.0);

    const std::map<int, juce::String> expected{{7, "mix"}, {10, "space"}};
    EXPECT_EQ(midi.getLearnMap(), expected);
    EXPECT_TRUE(midi.getArmedTarget().isEmpty());
    // The learning message already moves the parameter.
    EXPECT_FLOAT_EQ(f.param("mix").getValue(), ccValue(100));
    // The settings file holds the new map.
    MidiControl reread(f.processor, "", "", f.settingsFile());
    EXPECT_EQ(reread.getLearnMap(), expected);

    // Learning a controller that maps nothing yet, for an unmapped parameter.
    midi.armLearn("bow");
    midi.handleCC({33, 0}, 1010.0);
    EXPECT_EQ(midi.getCcForParameter("bow"), 33);

    midi.forget("mix");
    EXPECT_EQ(midi.getCcForParameter("mix"), -1);
    EXPECT_EQ(MidiControl(f.processor, "", "", f.settingsFile()).getCcForParameter("mix"), -1);

    midi.armLearn("volume");
    midi.cancelLearn();
    midi.handleCC({40, 64}, 1020.0);
    EXPECT_EQ(midi.getCcForParameter("volume"), -1);
}

TEST(MidiControlGestures, ControllerMessagesOpenOneGestureUntilAPause)
{
    MidiFixture f;
    auto& midi = f.make();
    GestureLog log;
    f.processor.addListener(&log);
    midi.fromXml(*settingsXml("", R"(<CC cc="21" param="mix"/>)"), false);
    auto& mix = f.param("mix");

    // Messages 50 ms apart, through the FIFO and the timer's drain.
    for (int i = 0; i <= 6; ++i)
    {
        ASSERT_TRUE(midi.pushController(21, 10 * i));
        midi.tick(1000.0 + 50.0 * i);
    }
    EXPECT_EQ(log.beginsOf(mix), 1);
    EXPECT_EQ(log.endsOf(mix), 0);
    EXPECT_FLOAT_EQ(mix.getValue(), ccValue(60));

    midi.tick(1300.0 + 250.0);  // exactly 250 ms: still open
    EXPECT_TRUE(midi.isGestureOpen(21));
    midi.tick(1300.0 + 300.0);  // 300 ms pause: closed
    EXPECT_FALSE(midi.isGestureOpen(21));
    EXPECT_EQ(log.endsOf(mix), 1);

    midi.pushController(21, 90);
    midi.tick(1700.0);
    EXPECT_EQ(log.beginsOf(mix), 2);
    midi.tick(2000.0);
    EXPECT_EQ(log.endsOf(mix), 2);
    f.processor.removeListener(&log);
}

TEST(MidiControlGestures, OpenGesturesEndWithTheInstance)
{
    MidiFixture f;
    GestureLog log;
    f.processor.addListener(&log);
    {
        auto& midi = f.make();
        midi.fromXml(*settingsXml("", R"(<CC cc="21" param="mix"/><CC cc="22" param="tone"/>)"), false);
        midi.handleCC({21, 5}, 1000.0);
        midi.handleCC({22, 5}, 1000.0);
        f.midi.reset();
    }
    EXPECT_EQ(log.endsOf(f.param("mix")), 1);
    EXPECT_EQ(log.endsOf(f.param("tone")), 1);
    f.processor.removeListener(&log);
}

TEST(MidiControlGestures, GestureEndsOnTheParameterItWasOpenedOn)
{
    // While controller 21's gesture on "mix" is open, its learn entry is
    // removed, learnt by another parameter, or replaced by restored settings.
    enum class Change { forget, relearn, restoredSettings };
    for (const auto change : {Change::forget, Change::relearn, Change::restoredSettings})
    {
        MidiFixture f;
        auto& midi = f.make();
        GestureLog log;
        f.processor.addListener(&log);
        midi.fromXml(*settingsXml("", R"(<CC cc="21" param="mix"/>)"), false);
        auto& mix = f.param("mix");
        auto& tone = f.param("tone");
        auto& space = f.param("space");

        midi.handleCC({21, 50}, 1000.0);
        ASSERT_EQ(log.beginsOf(mix), 1);
        switch (change)
        {
            case Change::forget:
                midi.forget("mix");
                break;
            case Change::relearn:
                midi.armLearn("tone");
                midi.handleCC({21, 60}, 1050.0);
                // The gesture moves with the controller: mix ends, tone begins.
                EXPECT_EQ(log.endsOf(mix), 1);
                EXPECT_EQ(log.beginsOf(tone), 1);
                break;
            case Change::restoredSettings:
                midi.fromXml(*settingsXml("", R"(<CC cc="21" param="space"/>)"), false);
                break;
        }
        midi.tick(2000.0);
        EXPECT_FALSE(midi.isGestureOpen(21));
        for (auto* p : {&mix, &tone, &space})
            EXPECT_EQ(log.beginsOf(*p), log.endsOf(*p)) << p->getParameterID() << " change " << static_cast<int>(change);
        EXPECT_EQ(log.endsOf(mix), 1);
        f.processor.removeListener(&log);
    }
}

TEST(MidiControlFifo, ControllersFromProcessBlockMoveTheirParameterOnTheTimer)
{
    auto p = plugin_test::preparedProcessor();
    auto& midi = p->getMidiControl();
    midi.fromXml(*settingsXml("", R"(<CC cc="74" param="tone"/>)"), false);
    plugin_test::runBlock(*p, {{juce::MidiMessage::controllerEvent(1, 74, 127), 10},
                               {juce::MidiMessage::controllerEvent(1, 74, 0), 20},
                               {juce::MidiMessage::controllerEvent(1, 75, 30), 30}});
    EXPECT_EQ(midi.controllersWaiting(), 3);
    midi.tick(1000.0);
    EXPECT_EQ(midi.controllersWaiting(), 0);
    // Handled in order: the last message to controller 74 wins.
    EXPECT_EQ(p->getParameterState().getParameter("tone")->getValue(), 0.0f);

    // A full FIFO drops messages until the timer has drained it.
    for (int i = 0; i < MidiControl::kFifoSlots - 1; ++i)
        ASSERT_TRUE(midi.pushController(74, i % 128));
    EXPECT_FALSE(midi.pushController(74, 5));
    midi.tick(1100.0);
    EXPECT_TRUE(midi.pushController(74, 5));
}
