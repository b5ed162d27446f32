// Reading and writing a bank-like JSON text: 147 full patches in an indented
// array of {"cat", "role", "patch"} entries, about 1.5 MB with indent 1 and
// 2 MB with indent 2.

#include "fm/patch/json_value.h"
#include "fm/patch/param_registry.h"
#include "fm/patch/patch.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace
{

using orvel::fm::JsonValue;
using orvel::fm::ParamInfo;
using orvel::fm::ParamKind;
using orvel::fm::ParamRegistry;
using orvel::fm::Patch;

constexpr int kPatchCount = 147;

// A preset as a sound designer leaves it: most values at their defaults,
// about a third moved, typed with a few decimals or left at full precision.
Patch presetLikePatch(std::mt19937& random, int number)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Patch p = Patch::makeDefault();
    p.name = "Preset " + std::to_string(number);
    for (const ParamInfo& e : ParamRegistry::get().entries)
    {
        if (e.kind == ParamKind::Text || unit(random) > 0.25)
            continue;
        double x = e.minValue + unit(random) * (e.maxValue - e.minValue);
        if (unit(random) < 0.95)
            x = std::round(x * 1000.0) / 1000.0;
        p.values[static_cast<size_t>(e.slot)] = e.clampValue(x);
    }
    return p;
}

struct Bank
{
    std::vector<Patch> patches;
    std::vector<std::string> patchTexts;
    JsonValue tree;
    std::string textIndent1; // about 1.5 MB
    std::string textIndent2; // about 2 MB
};

const Bank& bank()
{
    static const Bank built = []
    {
        static const char* const kCategories[] = {"Pad", "Keys", "Lead", "Strings", "Bass", "Bell"};
        Bank b;
        std::mt19937 random(147);
        b.tree.type = JsonValue::Array;
        for (int i = 0; i < kPatchCount; ++i)
        {
            b.patches.push_back(presetLikePatch(random, i + 1));
            b.patchTexts.push_back(Patch::toJson(b.patches.back()));
            JsonValue entry;
            JsonValue category;
            category.type = JsonValue::String;
            category.text = kCategories[i % 6];
            entry.set("cat", std::move(category));
            if (i % 4 == 0)
            {
                JsonValue role;
                role.type = JsonValue::String;
                role.text = "layer";
                entry.set("role", std::move(role));
            }
            JsonValue patchTree;
            JsonValue::parse(b.patchTexts.back(), patchTree, nullptr);
            entry.set("patch", std::move(patchTree));
            b.tree.items.push_back(std::move(entry));
        }
        b.textIndent1 = JsonValue::toString(b.tree, 1);
        b.textIndent2 = JsonValue::toString(b.tree, 2);
        return b;
    }();
    return built;
}

// Parses `text` once per iteration; bytes processed are its bytes.
void parseEachIteration(benchmark::State& state, const std::string& text)
{
    for (auto _ : state)
    {
        JsonValue root;
        const bool ok = JsonValue::parse(text, root, nullptr);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(root);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// Argument: the indent the bank text was written with.
void BM_ParseBank(benchmark::State& state)
{
    const std::string& text = state.range(0) == 1 ? bank().textIndent1 : bank().textIndent2;
    parseEachIteration(state, text);
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ParseBank)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Argument: the indent to write with (0: the compact form).
void BM_WriteBank(benchmark::State& state)
{
    const JsonValue& tree = bank().tree;
    const int indent = static_cast<int>(state.range(0));
    size_t size = 0;
    for (auto _ : state)
    {
        std::string text = JsonValue::toString(tree, indent);
        size = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}
BENCHMARK(BM_WriteBank)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// One object with 100000 members: repeated-key detection must not make a
// long object quadratic.
void BM_ParseWideObject(benchmark::State& state)
{
    std::string text = "{";
    for (int i = 0; i < 100000; ++i)
        text += (i > 0 ? ",\"k" : "\"k") + std::to_string(i) + "\":1";
    text += "}";
    parseEachIteration(state, text);
}
BENCHMARK(BM_ParseWideObject)->Unit(benchmark::kMillisecond);

// The 147 patches from their compact texts (what a preset list or a state
// restore does per patch).
void BM_FromJsonBankPatches(benchmark::State& state)
{
    const std::vector<std::string>& texts = bank().patchTexts;
    for (auto _ : state)
    {
        for (const std::string& text : texts)
        {
            Patch p;
            const bool ok = Patch::fromJson(text, p, nullptr);
            benchmark::DoNotOptimize(ok);
            benchmark::DoNotOptimize(p);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPatchCount);
}
BENCHMARK(BM_FromJsonBankPatches)->Unit(benchmark::kMillisecond);

void BM_ToJsonBankPatches(benchmark::State& state)
{
    const std::vector<Patch>& patches = bank().patches;
    for (auto _ : state)
    {
        for (const Patch& p : patches)
        {
            std::string text = Patch::toJson(p);
            benchmark::DoNotOptimize(text);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPatchCount);
}
BENCHMARK(BM_ToJsonBankPatches)->Unit(benchmark::kMillisecond);

} // namespace
