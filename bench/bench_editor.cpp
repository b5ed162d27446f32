// Editor costs on the message thread: opening the editor (construction to
// the first full paint), one full repaint of the panel at scale 1.0, and the
// panel's 10 Hz tick: the MUTATE row's refresh plus the repaint it causes
// (the row with its status line, the picker and the learn marks drawn over
// them). Goals: open under 150 ms, repaint under 8 ms, tick under 1 ms.
// Paints go into software images, as on a Linux host.

#include <benchmark/benchmark.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>
#include <memory>

#include "editor/mutator.h"
#include "editor/picker.h"
#include "editor/scaled_editor.h"
#include "editor/strings_panel.h"
#include "processor/plugin/layer_b_worker.h"
#include "processor/plugin/strings_processor.h"

namespace
{

using Editor = ScaledEditor<StringsPanel, StringsProcessor>;

void paintOnce(juce::Component& component, juce::Image& image)
{
    juce::Graphics g(image);
    component.paintEntireComponent(g, true);
}

void BM_EditorOpen(benchmark::State& state)
{
    StringsProcessor processor;
    juce::Image image(juce::Image::ARGB, 1860, 480, true);
    for (auto _ : state)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
        paintOnce(*editor, image);
        benchmark::DoNotOptimize(image.getPixelAt(100, 100));
        state.PauseTiming();
        editor.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EditorOpen)->Unit(benchmark::kMillisecond);

void BM_PanelRepaint(benchmark::State& state)
{
    StringsProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
    auto& panel = dynamic_cast<Editor&>(*editor).getPanel();
    juce::Image image(juce::Image::ARGB, 1860, 480, true);
    paintOnce(panel, image);
    for (auto _ : state)
    {
        paintOnce(panel, image);
        benchmark::DoNotOptimize(image.getPixelAt(100, 100));
    }
}
BENCHMARK(BM_PanelRepaint)->Unit(benchmark::kMillisecond);

// The tick as the host's message loop runs it: refresh, then the repaint of
// what it invalidated, drawn into an image as the peer would: the panel's
// background under it, the MUTATE row's status strip and command buttons, and
// the learn marks over them. Six controls carry "CC" marks. With `changing`
// the worker's fields change on every tick (every area redrawn); otherwise
// they stay and the tick finds nothing to redraw.
void panelTick(benchmark::State& state, bool changing)
{
    StringsProcessor processor;
    auto& control = processor.getMidiControl();
    for (const auto& [id, cc] : {std::pair<const char*, int>{"tone", 74}, {"mix", 7}, {"mode", 3},
                                 {"b_attack", 21}, {"space", 91}, {"register", 1}})
    {
        control.armLearn(id);
        control.handleCC({cc, 64}, juce::Time::getMillisecondCounterHiRes());
    }
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
    auto& panel = dynamic_cast<Editor&>(*editor).getPanel();
    auto& worker = processor.getWorker();
    worker.stop(8000);
    juce::Image image(juce::Image::ARGB, 1860, 480, true);
    paintOnce(panel, image);
    auto& mutator = panel.getMutator();
    const auto row = panel.getLayout().mutator;
    juce::RectangleList<int> invalidated;
    invalidated.add(mutator.getStatusArea() + row.getPosition());
    for (juce::Component* button : {static_cast<juce::Component*>(&mutator.mutateButton),
                                    static_cast<juce::Component*>(&mutator.undoButton),
                                    static_cast<juce::Component*>(&mutator.resetButton)})
        invalidated.add(button->getBounds() + row.getPosition());
    int step = 0;
    for (auto _ : state)
    {
        if (changing)
        {
            worker.busy.store((step & 1) != 0);
            worker.mutating.store((step & 3) == 1);
            worker.generation.store(step % 5);
            worker.historySize.store(step % 3);
            ++step;
        }
        panel.timerCallback();
        if (changing)
        {
            juce::Graphics g(image);
            g.reduceClipRegion(invalidated);
            panel.paintEntireComponent(g, true);
        }
        benchmark::DoNotOptimize(image.getPixelAt(row.getX() + 10, row.getY() + 10));
    }
}

void BM_PanelTickSteady(benchmark::State& state)
{
    panelTick(state, false);
}
BENCHMARK(BM_PanelTickSteady)->Unit(benchmark::kMicrosecond);

void BM_PanelTickChanging(benchmark::State& state)
{
    panelTick(state, true);
}
BENCHMARK(BM_PanelTickChanging)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // The theme file is looked up under HOME: keep the real one out of it.
    char pattern[] = "/tmp/orvel_bench_editor_XXXXXX";
    const char* home = mkdtemp(pattern);
    if (home != nullptr)
    {
        setenv("HOME", home, 1);
        unsetenv("XDG_CONFIG_HOME");
    }
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI gui;
        benchmark::Initialize(&argc, argv);
        if (!benchmark::ReportUnrecognizedArguments(argc, argv))
            benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    if (home != nullptr)
        juce::File(home).deleteRecursively();
    return result;
}
