// What the host asks StringsProcessor directly: fixed answers, bus layouts and
// the 27 host parameters with their ids, names, defaults and value texts.

#include <gtest/gtest.h>

#include "plugin/processor_test_support.h"
#include "processor/core/preset_list.h"

using namespace plugin_test;

// A fresh instance, never prepared, answers these on its own: a single program whose name is
// "Init" for any index asked, including the out-of-range 7, a 20 s tail, MIDI in but not out, and
// an editor.
TEST(StringsProcessorHost, FixedAnswers)
{
    StringsProcessor p;
    EXPECT_EQ(p.getName(), "Orvel Strings");
    EXPECT_EQ(p.getNumPrograms(), 1);
    EXPECT_EQ(p.getCurrentProgram(), 0);
    EXPECT_EQ(p.getProgramName(0), "Init");
    EXPECT_EQ(p.getProgramName(7), "Init");
    EXPECT_DOUBLE_EQ(p.getTailLengthSeconds(), 20.0);
    EXPECT_TRUE(p.acceptsMidi());
    EXPECT_FALSE(p.producesMidi());
    EXPECT_FALSE(p.isMidiEffect());
    EXPECT_TRUE(p.hasEditor());
    // No parameter is offered to the host as its bypass switch, so bypass reaches the processor
    // only through the host's own bypassed processing.
    EXPECT_EQ(p.getBypassParameter(), nullptr);

    // By default there is no input bus and exactly one enabled stereo output bus.
    EXPECT_EQ(p.getBusCount(true), 0);
    ASSERT_EQ(p.getBusCount(false), 1);
    EXPECT_EQ(p.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(p.getBus(false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE(p.getBus(false, 0)->isEnabled());
}

// The cases show the rule being tested: a layout is accepted only when it has one output bus and
// that bus is stereo, whatever the input buses hold.
TEST(StringsProcessorHost, BusLayouts)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        const char* what;
        std::vector<Set> inputs;
        std::vector<Set> outputs;
        bool accepted;
    };
    const Case cases[] = {
        {"stereo out", {}, {Set::stereo()}, true},
        {"mono out", {}, {Set::mono()}, false},
        {"no output bus", {}, {}, false},
        {"disabled output", {}, {Set::disabled()}, false},
        {"5.1 out", {}, {Set::create5point1()}, false},
        {"stereo out, mono in", {Set::mono()}, {Set::stereo()}, true},
        {"stereo out, 7.1 in", {Set::create7point1()}, {Set::stereo()}, true},
        {"mono out, stereo in", {Set::stereo()}, {Set::mono()}, false},
    };
    // isBusesLayoutSupported only answers the query and changes no bus, so one instance serves
    // every case.
    StringsProcessor p;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        for (const auto& s : c.inputs)
            layout.inputBuses.add(s);
        for (const auto& s : c.outputs)
            layout.outputBuses.add(s);
        EXPECT_EQ(p.isBusesLayoutSupported(layout), c.accepted) << c.what;
    }
}

// The table's order is the host's parameter order: entry i is compared with params[i], so adding
// or moving a parameter means editing this table in the same place.
TEST(StringsProcessorHost, ParametersInHostOrder)
{
    struct Expected
    {
        const char* id;
        const char* name;
        // For layer_b the normalised default depends on how many presets exist, so its default is
        // checked through the preset index below instead.
        float defaultValue;  // normalised; < 0: checked separately
        const char* defaultText;
    };
    const Expected expected[] = {
        {"register", "Register", 0.7f, "70"},   {"bow", "Bow", 0.2f, "20"},
        {"glass", "Glass", 0.0f, "0"},          {"tone", "Tone", 0.45f, "45"},
        {"ensemble", "Ensemble", 0.7f, "70"},   {"swell", "Attack", 0.15f, "15"},
        {"decay", "Decay", 0.3f, "30"},         {"sustain", "Sustain", 1.0f, "100"},
        {"release", "Release", 0.4f, "40"},     {"motion", "Motion", 0.2f, "20"},
        {"space", "Space", 0.35f, "35"},        {"volume", "Volume", 0.7f, "70"},
        {"mix", "Mix", 0.0f, "0"},              {"b_attack", "B Attack", 0.5f, "50"},
        {"b_decay", "B Decay", 0.5f, "50"},     {"b_sustain", "B Sustain", 0.5f, "50"},
        {"b_release", "B Release", 0.5f, "50"}, {"b_pitch", "B Pitch", 0.5f, "0"},
        {"octave", "Octave", 0.5f, "0"},        {"mode", "Mode", 1.0f, "Poly"},
        {"layer_b", "Layer B", -1.0f, "Warm Blanket"},
        {"b_amount", "Mutate amount", 0.3f, "30 %"},
        {"dir_bright", "Mutate bright", 0.5f, "off"}, {"dir_len", "Mutate len", 0.5f, "off"},
        {"dir_move", "Mutate move", 0.5f, "off"},     {"dir_aggr", "Mutate aggr", 0.5f, "off"},
        {"dir_dirt", "Mutate dirt", 0.5f, "off"},
    };

    StringsProcessor p;
    const auto& params = p.getParameters();
    ASSERT_EQ(params.size(), 27);
    for (int i = 0; i < 27; ++i)
    {
        const auto& e = expected[i];
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(params[i]);
        ASSERT_NE(ranged, nullptr) << e.id;
        EXPECT_EQ(ranged->getParameterID(), e.id);
        EXPECT_EQ(ranged->getName(100), e.name) << e.id;
        if (e.defaultValue >= 0.0f)
        {
            EXPECT_NEAR(ranged->getDefaultValue(), e.defaultValue, 1e-6f) << e.id;
        }
        // On a fresh instance the current value is the default, so this checks the default's text;
        // for example 0.5 reads "0" for b_pitch and octave and "off" for the dir_ parameters.
        EXPECT_EQ(ranged->getText(ranged->getValue(), 100), e.defaultText) << e.id;
        EXPECT_TRUE(ranged->isAutomatable()) << e.id;
        EXPECT_EQ(ranged->getVersionHint(), 1) << e.id;
    }

    // The sound parameter list follows the table; layer_b starts on its preset.
    ASSERT_EQ(p.getSoundParameters().size(), 20u);
    // The first 20 host parameters, register through mode, are the sound parameters in the same
    // order; layer_b and the mutate parameters after it are not among them.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(p.getSoundParameters()[static_cast<size_t>(i)], params[i]);
    ASSERT_EQ(p.getLayerBParameter(), params[20]);
    const auto& presets = PresetList::current();
    // convertFrom0to1 turns the normalised value back into a preset index, and rounding absorbs
    // float error before the index is used to look up the preset list.
    const int index = juce::roundToInt(p.getLayerBParameter()->convertFrom0to1(p.getLayerBParameter()->getValue()));
    ASSERT_GE(index, 0);
    ASSERT_LT(index, static_cast<int>(presets.size()));
    EXPECT_EQ(presets[static_cast<size_t>(index)].name, "Warm Blanket");
    // There is one step per preset in the current list.
    EXPECT_EQ(p.getLayerBParameter()->getNumSteps(), static_cast<int>(presets.size()));
}

// Percent texts round halves up, for example 0.125 gives 12.5, shown as "13", and 0.375 gives
// 37.5, shown as "38".
TEST(StringsProcessorHost, ValueTextsRoundHalvesUp)
{
    struct Case
    {
        float value;
        const char* percent;
    };
    // 0.125 and 0.625 are exact halves in float: round-half-to-even would give
    // 12 and 62.
    const Case cases[] = {{0.0f, "0"},    {0.004f, "0"},   {0.126f, "13"}, {0.125f, "13"},
                          {0.625f, "63"}, {0.375f, "38"},  {0.5f, "50"},   {1.0f, "100"}};
    StringsProcessor p;
    // register shows a bare percent and b_amount shows the same number followed by " %", so each
    // case checks both forms.
    auto* reg = p.getParameterState().getParameter("register");
    auto* amount = p.getParameterState().getParameter("b_amount");
    for (const auto& c : cases)
    {
        EXPECT_EQ(reg->getText(c.value, 100), c.percent) << c.value;
        EXPECT_EQ(amount->getText(c.value, 100), juce::String(c.percent) + " %") << c.value;
    }
    // The static text helpers give the same results when called directly, without a parameter.
    EXPECT_EQ(StringsProcessor::percentValueText(0.125f, 2), "13");
    EXPECT_EQ(StringsProcessor::amountValueText(0.3f, 0), "30 %");
}

// These are the ends of each choice range, plus the middle of mode's three choices: Mono, Uni and
// Poly.
TEST(StringsProcessorHost, ChoiceTexts)
{
    StringsProcessor p;
    auto& s = p.getParameterState();
    EXPECT_EQ(s.getParameter("b_pitch")->getText(0.0f, 100), "-24");
    EXPECT_EQ(s.getParameter("b_pitch")->getText(1.0f, 100), "+12");
    EXPECT_EQ(s.getParameter("octave")->getText(0.0f, 100), "-1");
    EXPECT_EQ(s.getParameter("octave")->getText(1.0f, 100), "+1");
    EXPECT_EQ(s.getParameter("mode")->getText(0.0f, 100), "Mono");
    EXPECT_EQ(s.getParameter("mode")->getText(0.5f, 100), "Uni");
    EXPECT_EQ(s.getParameter("dir_dirt")->getText(0.0f, 100), "-");
    EXPECT_EQ(s.getParameter("dir_dirt")->getText(1.0f, 100), "+");
}

// This is the entry point a host calls to create the plugin, declared here so the test can call it
// in the same way.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

TEST(StringsProcessorHost, PluginEntryMakesAStringsProcessor)
{
    // The caller owns the returned processor, and the unique_ptr deletes it.
    std::unique_ptr<juce::AudioProcessor> p(createPluginFilter());
    ASSERT_NE(dynamic_cast<StringsProcessor*>(p.get()), nullptr);
    EXPECT_EQ(p->getName(), "Orvel Strings");
}
