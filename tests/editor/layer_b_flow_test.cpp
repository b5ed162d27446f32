// The layer B controls end to end on one instance: a preset chosen in the
// picker, MUTATE, UNDO, RESET and a user preset loaded into a fresh instance.
// Each step's sound is judged by rendering the instance's saved state in a new
// processor (offline, so the patch work is done before the first sample):
// UNDO and RESET give back the sound they promise, and the fresh instance
// plays what was saved.

#include <gtest/gtest.h>

#include "editor/editor_test_support.h"
#include "editor/mutator.h"
#include "editor/picker.h"
#include "processor/plugin/layer_b_worker.h"

using namespace editor_test;

namespace
{

bool idle(StringsProcessor& p)
{
    return !p.getWorker().busy.load();
}

// A C minor chord held for half a second, layer B alone (mix at B), rendered
// from `state` in a new processor.
juce::AudioBuffer<float> render(const juce::MemoryBlock& state)
{
    StringsProcessor p;
    p.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    runMessages();
    p.getParameterState().getParameter("mix")->setValueNotifyingHost(1.0f);
    p.setNonRealtime(true);
    constexpr int block = 256;
    p.setRateAndBufferSizeDetails(48000.0, block);
    p.prepareToPlay(48000.0, block);
    juce::AudioBuffer<float> out(2, block * 96);
    out.clear();
    for (int b = 0; b < 96; ++b)
    {
        juce::AudioBuffer<float> buffer(2, block);
        buffer.clear();
        juce::MidiBuffer midi;
        if (b == 0)
            for (int note : {48, 51, 55})
                midi.addEvent(juce::MidiMessage::noteOn(1, note, 0.8f), 0);
        p.processBlock(buffer, midi);
        for (int c = 0; c < 2; ++c)
            out.copyFrom(c, b * block, buffer, c, 0, block);
    }
    return out;
}

juce::MemoryBlock stateOf(StringsProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return block;
}

bool same(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample(c, i) != b.getSample(c, i))
                return false;
    return true;
}

float peak(const juce::AudioBuffer<float>& a)
{
    return std::max(a.getMagnitude(0, 0, a.getNumSamples()), a.getMagnitude(1, 0, a.getNumSamples()));
}

TEST(LayerBFlowTest, PickerMutateUndoResetAndAUserPresetInAFreshInstance)
{
    StringsProcessor processor;
    auto editor = openEditor(processor);
    auto& panel = editor->getPanel();
    auto& worker = processor.getWorker();
    auto& mutator = panel.getMutator();

    auto& layerB = parameter(processor, "layer_b");
    const int chosen = (juce::roundToInt(layerB.convertFrom0to1(layerB.getValue())) + 1) % 124;
    panel.getPicker().nextButton.onClick();
    runMessages();
    ASSERT_TRUE(waitUntil([&] { return idle(processor) && worker.currentPresetIndex.load() == chosen; }));
    const auto preset = render(stateOf(processor));
    ASSERT_GT(peak(preset), 0.01f);

    mutator.onMutateClicked();
    ASSERT_TRUE(waitUntil([&] { return idle(processor) && worker.generation.load() == 1; }));
    const auto mutated = render(stateOf(processor));
    EXPECT_FALSE(same(mutated, preset));

    mutator.onUndoClicked();
    ASSERT_TRUE(waitUntil([&] { return idle(processor) && worker.generation.load() == 0; }));
    EXPECT_TRUE(same(render(stateOf(processor)), preset));

    mutator.onMutateClicked();
    ASSERT_TRUE(waitUntil([&] { return idle(processor) && worker.generation.load() == 1; }));
    const auto mutatedAgain = render(stateOf(processor));
    mutator.onResetClicked();
    ASSERT_TRUE(waitUntil([&] { return idle(processor) && worker.generation.load() == 0; }));
    EXPECT_TRUE(same(render(stateOf(processor)), preset));
    mutator.onUndoClicked();
    ASSERT_TRUE(waitUntil([&] { return idle(processor) && worker.generation.load() == 1; }));
    EXPECT_TRUE(same(render(stateOf(processor)), mutatedAgain));

    const auto name = "Flow " + juce::String(juce::Random::getSystemRandom().nextInt(1000000));
    ASSERT_TRUE(panel.getPresetBar().savePreset(name));
    const auto file = panel.getPresetBar().getFolder().getChildFile(name + ".xml");

    StringsProcessor fresh;
    auto freshEditor = openEditor(fresh);
    ASSERT_TRUE(waitUntil([&] { return idle(fresh) && fresh.getWorker().currentPresetIndex.load() >= 0; }));
    ASSERT_NE(fresh.getWorker().currentPresetIndex.load(), chosen);
    ASSERT_TRUE(freshEditor->getPanel().getPresetBar().loadPreset(file));
    ASSERT_TRUE(waitUntil([&] { return idle(fresh) && fresh.getWorker().generation.load() == 1; }));
    EXPECT_EQ(fresh.getWorker().currentPresetIndex.load(), chosen);
    EXPECT_TRUE(same(render(stateOf(fresh)), mutatedAgain));
    file.deleteFile();
}

} // namespace
