// The voice render computes several voices per vector register where it
// can. Each row below turns on one operator or voice feature for a chord of
// eight voices (so that whole groups take the vector kernels) and requires
// the same output bits with 4, 2 and 1 voices per register.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine_test_support.h"
#include "fm/voice/voice.h"

namespace orvel::fm {
namespace {

using namespace orvel::fm::test;

struct FeatureCase {
    const char* name;
    std::vector<std::pair<const char*, double>> values;
    bool smoothSync = true;
};

// Deep modulation, crossfaded waves on every operator and a moving filter
// under every case, so that each feature meets phases everywhere in the
// cycle and both table reads.
Patch featurePatch(const FeatureCase& c)
{
    Patch p = patchWith({{"voice.maxVoices", 40},
                         {"voice.chord.type", 7},
                         {"voice.unison.voices", 2},
                         {"voice.unison.detune", 17},
                         {"routing.index", 1.6},
                         {"routing.a.m.4", 0.8},
                         {"routing.a.m.9", 0.7},
                         {"routing.a.m.14", 0.6},
                         {"routing.a.m.0", 0.3},
                         {"routing.a.mix.1", 0.5},
                         {"ops.0.wave", 0.41},
                         {"ops.1.bank", 3},
                         {"ops.1.wave", 0.63},
                         {"ops.1.ratio", 2},
                         {"ops.2.bank", 5},
                         {"ops.2.wave", 0.27},
                         {"ops.2.ratio", 1.5},
                         {"ops.3.bank", 2},
                         {"ops.3.wave", 0.52},
                         {"ops.3.ratio", 3}});
    for (const auto& kv : c.values)
        p.setValue(kv.first, kv.second);
    return p;
}

std::vector<float> renderSession(const Patch& patch, const FeatureCase& c, int32_t lanes)
{
    Voice::limitVectorLanes(lanes);
    Engine engine(48000.0, patch);
    Event settings;
    settings.type = Event::RenderSettings;
    settings.hasSmoothSync = true;
    settings.smoothSync = c.smoothSync;
    engine.postEvent(settings);
    engine.addTimedEvent(timed(noteOn(48, 90), 0.0011));
    engine.addTimedEvent(timed(noteOn(55, 70), 0.0402));
    engine.addTimedEvent(timed(noteOff(48), 0.09));
    Render out;
    int index = 0;
    renderBlocks(engine, 40, 128, index, &out);
    Voice::limitVectorLanes(4);
    std::vector<float> both = out.left;
    both.insert(both.end(), out.right.begin(), out.right.end());
    return both;
}

const FeatureCase kFeatures[] = {
    {"plain phase modulation", {}},
    {"skew warp", {{"ops.0.warp.type", 1}, {"ops.0.warp.amount", -0.6}, {"ops.2.warp.type", 1}, {"ops.2.warp.amount", 0.7}}},
    {"arc warp", {{"ops.0.warp.type", 2}, {"ops.0.warp.amount", 0.8}, {"ops.3.warp.type", 2}, {"ops.3.warp.amount", -1}}},
    {"power warp", {{"ops.1.warp.type", 3}, {"ops.1.warp.amount", 0.5}, {"ops.0.warp.type", 3}, {"ops.0.warp.amount", -0.9}}},
    {"fold warp", {{"ops.0.warp.type", 4}, {"ops.0.warp.amount", 1}, {"ops.2.warp.type", 4}, {"ops.2.warp.amount", -0.4}}},
    {"sync warp", {{"ops.0.warp.type", 5}, {"ops.0.warp.amount", 0.9}}},
    {"reso warp", {{"ops.0.warp.type", 6}, {"ops.0.warp.amount", 0.5}, {"ops.1.warp.type", 6}, {"ops.1.warp.amount", 0.1}}},
    {"width warp", {{"ops.0.warp.type", 7}, {"ops.0.warp.amount", 0.7}, {"ops.3.warp.type", 7}, {"ops.3.warp.amount", 1}}},
    {"crush warp", {{"ops.0.warp.type", 8}, {"ops.0.warp.amount", 0.3}, {"ops.1.warp.type", 8}, {"ops.1.warp.amount", 1}}},
    {"drift warp", {{"ops.0.warp.type", 9}, {"ops.0.warp.amount", 0.8}, {"ops.2.warp.type", 9}, {"ops.2.warp.amount", 1}}},
    {"warps before modulation",
     {{"ops.0.warp.type", 4}, {"ops.0.warp.amount", 0.6}, {"ops.0.pmAfterWarp", 1}, {"ops.1.warp.type", 2},
      {"ops.1.warp.amount", 0.5}, {"ops.1.pmAfterWarp", 1}}},
    {"frequency modulation", {{"ops.0.mode", 1}, {"ops.1.mode", 1}}},
    {"ring modulation", {{"ops.0.mode", 2}, {"ops.2.mode", 2}}},
    {"hard sync from a later operator", {{"ops.0.sync.source", 2}, {"ops.0.sync.mode", 0}}},
    {"hard sync from an earlier operator", {{"ops.2.sync.source", 0}, {"ops.2.sync.mode", 0}}},
    {"hard sync without smoothing", {{"ops.0.sync.source", 3}, {"ops.0.sync.mode", 0}}, false},
    {"soft sync", {{"ops.1.sync.source", 3}, {"ops.1.sync.mode", 1}}},
    {"reverse sync", {{"ops.0.sync.source", 1}, {"ops.0.sync.mode", 2}}},
    {"jump sync", {{"ops.1.sync.source", 0}, {"ops.1.sync.mode", 3}}},
    // Envelopes that reach zero while the keys are held, in every mode,
    // with a filter whose state rings on.
    {"operators decayed to zero while held",
     {{"ops.0.env.decay", 0.01}, {"ops.0.env.sustain", 0}, {"ops.1.env.decay", 0.02}, {"ops.1.env.sustain", 0},
      {"ops.2.mode", 2}, {"ops.2.env.decay", 0.015}, {"ops.2.env.sustain", 0}, {"ops.3.mode", 1},
      {"ops.3.env.decay", 0.01}, {"ops.3.env.sustain", 0}, {"filter.type", 5}, {"filter.reso", 0.9}}},
    {"low-pass 12", {{"filter.type", 1}, {"filter.cutoff", 1800}, {"filter.reso", 0.7}, {"filter.envAmount", 3}}},
    {"band-pass", {{"filter.type", 2}, {"filter.cutoff", 900}, {"filter.reso", 0.5}}},
    {"high-pass 12", {{"filter.type", 3}, {"filter.cutoff", 2500}, {"filter.envAmount", -2}}},
    {"notch", {{"filter.type", 4}, {"filter.cutoff", 1200}, {"filter.reso", 0.9}}},
    {"low-pass 24 with drive",
     {{"filter.type", 5}, {"filter.cutoff", 2000}, {"filter.reso", 0.4}, {"filter.envAmount", 2}, {"filter.drive", 0.7}}},
    {"drive without a filter", {{"filter.drive", 1}}},
    // The wave position follows the unison spread: the middle voice of
    // each three sits a hair past the first wave, too close for a
    // crossfade but with a mix above zero, the outer ones on the first wave
    // and between two; all in one group.
    {"wave crossfade on some voices only",
     {{"voice.unison.voices", 3}, {"ops.1.wave", 3.1e-8}, {"ops.2.wave", 3.1e-8}, {"matrix.0.source", 15},
      {"matrix.0.dest", 14}, {"matrix.0.op", -1}, {"matrix.0.depth", 0.6}}},
    {"cutoff moved by an LFO",
     {{"filter.type", 5}, {"matrix.0.source", 1}, {"matrix.0.dest", 4}, {"matrix.0.depth", 0.5}}},
};

TEST(RenderVectorWidths, EveryFeatureGivesTheSameBitsAtEveryWidth)
{
    for (const FeatureCase& c : kFeatures) {
        const Patch p = featurePatch(c);
        const std::vector<float> scalar = renderSession(p, c, 1);
        double energy = 0.0;
        for (float x : scalar)
            energy += static_cast<double>(x) * x;
        EXPECT_GT(energy, 1e-3) << c.name << ": silent, the case shows nothing";
        for (const int32_t lanes : {2, 4}) {
            const std::vector<float> vector = renderSession(p, c, lanes);
            ASSERT_EQ(scalar.size(), vector.size());
            size_t firstDifference = scalar.size();
            for (size_t i = 0; i < scalar.size() && firstDifference == scalar.size(); ++i)
                if (std::memcmp(&scalar[i], &vector[i], sizeof(float)) != 0)
                    firstDifference = i;
            EXPECT_EQ(firstDifference, scalar.size()) << c.name << " with " << lanes << " lanes";
        }
    }
}

} // namespace
} // namespace orvel::fm
