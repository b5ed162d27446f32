// Editor costs on the message thread: opening the editor (construction to
// the first full paint) and one full repaint of the panel at scale 1.0.
// Goals: open under 150 ms, repaint under 8 ms. Paints go into software
// images, as on a Linux host.

#include <benchmark/benchmark.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>
#include <memory>

#include "editor/scaled_editor.h"
#include "editor/strings_panel.h"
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
