// Reading a plug-in state, as a host opening a project does on its message
// thread: the XML screen alone (bytes per second over the document text) and
// StringsProcessor::setStateInformation of whole blobs (screen, JUCE's XML
// reader, the parameter state), both for
// - "state_1MB": a valid state of 1 MB, its layer B patch text carrying a long
//   text full of quotes and ampersands (every one a reference in the XML);
// - "refs_80k": a state whose one attribute holds 80,000 "&amp;" (400 KB);
// - "deep_40k": 40,000 nested elements (280 KB), refused by the screen.
// Between iterations the layer B worker finishes the restore the blob posted,
// outside the timing.
//
// Run pinned, with repetitions, reading the medians:
//   taskset -c 3 ./bench_plugin_state --benchmark_repetitions=10
//       --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>

#include "processor/plugin/layer_b_worker.h"
#include "processor/plugin/strings_processor.h"
#include "processor/plugin/xml_text.h"

namespace
{

enum Blob
{
    state1MB,
    refs80k,
    deep40k
};

juce::MemoryBlock blobOf(const juce::String& text)
{
    juce::MemoryBlock blob;
    blob.append("VC2!", 4);
    const auto length = static_cast<juce::uint32>(text.getNumBytesAsUTF8());
    blob.append(&length, 4);
    blob.append(text.toRawUTF8(), length + 1);
    return blob;
}

juce::MemoryBlock makeBlob(Blob kind)
{
    if (kind == deep40k)
        return blobOf(juce::String::repeatedString("<E>", 40000) + juce::String::repeatedString("</E>", 40000));

    StringsProcessor source;
    juce::MemoryBlock saved;
    source.getStateInformation(saved);
    auto xml = juce::AudioProcessor::getXmlFromBinary(saved.getData(), static_cast<int>(saved.getSize()));
    if (kind == refs80k)
    {
        xml->setAttribute("note", juce::String::repeatedString("&", 80000));
    }
    else
    {
        // A patch text with a long "comment" field: 1 MB once quotes and
        // ampersands are written as references.
        juce::String comment;
        while (comment.getNumBytesAsUTF8() < 520 * 1024)
            comment << "\\\"Ensemble\\\" & \\\"Glass\\\" <lead> ";
        xml->setAttribute("b_patch", "{\"name\":\"Long Notes\",\"comment\":\"" + comment + "\"}");
    }
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary(*xml, blob);
    return blob;
}

const char* const kNames[] = {"state_1MB", "refs_80k", "deep_40k"};

void BM_Screen(benchmark::State& state)
{
    const auto blob = makeBlob(static_cast<Blob>(state.range(0)));
    const auto* text = static_cast<const juce::uint8*>(blob.getData()) + 8;
    const size_t size = blob.getSize() - 9;
    bool accepted = false;
    for (auto _ : state)
    {
        accepted = xml_text::screen(text, size);
        benchmark::DoNotOptimize(accepted);
    }
    state.SetLabel(std::string(kNames[state.range(0)]) + (accepted ? " accepted" : " refused"));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

void BM_SetStateInformation(benchmark::State& state)
{
    const auto blob = makeBlob(static_cast<Blob>(state.range(0)));
    StringsProcessor processor;
    auto idle = [&processor] {
        while (processor.getWorker().busy.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    idle();
    for (auto _ : state)
    {
        processor.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
        state.PauseTiming();
        idle();
        state.ResumeTiming();
    }
    state.SetLabel(kNames[state.range(0)]);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(blob.getSize()));
}

} // namespace

BENCHMARK(BM_Screen)->DenseRange(state1MB, deep40k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetStateInformation)->DenseRange(state1MB, deep40k)->Unit(benchmark::kMillisecond);
