// A NaN (or, where it is not clamped, an infinite) setting must not enter an
// effect's smoothers or filter and delay states, where it would stay until
// the next prepare: the effect keeps its current setting instead.

#include "processor/core/ensemble.h"
#include "processor/core/space_reverb.h"
#include "processor/core/tone_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace
{

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Runs the effect and an identically set twin over the same signal: a first
// block (none when `snapped`, so the bad setting arrives before the first
// process), then 200 samples after `bad` was given to the effect only, then
// the rest after `good` was given to both. The effect must match its twin
// sample for sample.
template <typename Effect>
void expectIgnored(const std::function<void(Effect&)>& setUp, const std::function<void(Effect&)>& bad,
                   const std::function<void(Effect&)>& good, bool snapped)
{
    Effect effect, twin;
    for (Effect* e : {&effect, &twin})
    {
        setUp(*e);
        e->prepare(48000.0);
    }
    const int total = 4000;
    std::vector<float> l(total), r(total);
    for (size_t i = 0; i < l.size(); ++i)
    {
        l[i] = static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
        r[i] = static_cast<float>(std::cos(0.031 * static_cast<double>(i)));
    }
    auto tl = l, tr = r;
    const int first = snapped ? 0 : 100;
    auto run = [&](int from, int count) {
        effect.process(l.data() + from, r.data() + from, count);
        twin.process(tl.data() + from, tr.data() + from, count);
    };
    run(0, first);
    bad(effect);
    run(first, 200);
    good(effect);
    good(twin);
    run(first + 200, total - first - 200);
    EXPECT_EQ(l, tl);
    EXPECT_EQ(r, tr);
}

TEST(EffectSettings, ToneFilterIgnoresNaNToneAndNonFiniteGain)
{
    struct Case { double tone, gain; };
    // The filter stands at tone 0.3 with 4 dB.
    const Case cases[] = {{kNaN, 4.0}, {0.3, kNaN}, {0.3, kInf}, {0.3, -kInf}, {kNaN, kNaN}};
    for (bool snapped : {true, false})
        for (const auto& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.tone << " " << c.gain << (snapped ? " at prepare" : " while running"));
            expectIgnored<ToneFilter>([](ToneFilter& f) { f.setParameters(0.3, 4.0); },
                                      [&c](ToneFilter& f) { f.setParameters(c.tone, c.gain); },
                                      [](ToneFilter& f) { f.setParameters(0.6, 4.0); }, snapped);
        }
}

TEST(EffectSettings, EnsembleIgnoresNonFiniteMix)
{
    // Depth 1.08 stays as it is: knob 0.6 gives mix 0.6, depth 0.6 * 0.8 + 0.6.
    const double depth = 0.6 * 0.8 + 0.6;
    for (bool snapped : {true, false})
        for (double mix : {kNaN, kInf, -kInf})
        {
            SCOPED_TRACE(testing::Message() << mix << (snapped ? " at prepare" : " while running"));
            expectIgnored<Ensemble>([depth](Ensemble& e) { e.setTargets(0.6, depth); },
                                    [mix, depth](Ensemble& e) { e.setTargets(mix, depth); },
                                    [](Ensemble& e) { e.setTargets(0.9, 0.9 * 0.8 + 0.6); }, snapped);
        }
}

TEST(EffectSettings, SpaceReverbIgnoresNaNMixAndSize)
{
    struct Case { double mix, size; };
    // The reverb stands at Space 0.5.
    const double mix = 0.5 * 0.6, size = 0.5 * 0.7 + 0.3;
    const Case cases[] = {{kNaN, size}, {mix, kNaN}, {kNaN, kNaN}};
    for (bool snapped : {true, false})
        for (const auto& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.mix << " " << c.size << (snapped ? " at prepare" : " while running"));
            expectIgnored<SpaceReverb>([mix, size](SpaceReverb& v) { v.setParameters(mix, size); },
                                       [&c](SpaceReverb& v) { v.setParameters(c.mix, c.size); },
                                       [](SpaceReverb& v) { v.setParameters(0.8 * 0.6, 0.8 * 0.7 + 0.3); }, snapped);
        }
}

} // namespace
