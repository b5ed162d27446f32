#pragma once

// Helpers for the tests that run the processor with its patch threads: the
// test thread plays the host's audio thread (it renders blocks, which install
// the feeder's hand-overs) while it waits for the worker and the feeder.

#include "plugin/processor_test_support.h"

#include "processor/core/param_spec.h"
#include "processor/core/patch_builder.h"
#include "processor/plugin/layer_b_worker.h"
#include "processor/plugin/patch_feeder.h"
#include "tests/support/ran_out_wait.h"

#include <chrono>
#include <string>
#include <thread>
#include <utility>

namespace plugin_test
{

namespace detail
{

inline double msUntil(std::chrono::steady_clock::time_point end)
{
    return std::chrono::duration<double, std::milli>(end - std::chrono::steady_clock::now()).count();
}

// renderUntil up to `end`; `bound` names the bound in the failure.
template <typename Done>
::testing::AssertionResult renderUntilEnd(StringsProcessor& p, Done&& done, std::chrono::steady_clock::time_point end,
                                          const char* what, const std::string& bound)
{
    if (ran_out_wait::earlierRanOut())
    {
        const bool reached = done();
        runBlock(p);
        if (!reached)
            return ::testing::AssertionFailure() << ran_out_wait::notWaited(what);
        return ::testing::AssertionSuccess();
    }
    while (!done())
    {
        if (msUntil(end) < 0.0)
        {
            const std::string ranOut = std::string(what) + " not reached within " + bound + " of rendering";
            ran_out_wait::noteRanOut(ranOut);
            return ::testing::AssertionFailure() << ranOut;
        }
        runBlock(p);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    runBlock(p);
    return ::testing::AssertionSuccess();
}

inline std::string boundText(double ms)
{
    return std::to_string(static_cast<long long>(ms)) + " ms";
}

} // namespace detail

// Renders blocks until `done` holds, for at most `timeoutMs`; the failure
// says what (`what`) was not reached. A wait that runs out ends the waiting
// of the test's later waits (ran_out_wait.h): once one has, this looks once
// (and renders a block).
template <typename Done>
::testing::AssertionResult renderUntil(StringsProcessor& p, Done&& done, double timeoutMs = 60000.0,
                                       const char* what = "the awaited state")
{
    const auto end = std::chrono::steady_clock::now()
                     + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double, std::milli>(timeoutMs));
    return detail::renderUntilEnd(p, std::forward<Done>(done), end, what, detail::boundText(timeoutMs));
}

// Renders until the worker is idle, the feeder has handed everything over
// and two more feeder passes found nothing new. Both parts share the one
// bound `timeoutMs`; the failure says which part ran out.
inline ::testing::AssertionResult settle(StringsProcessor& p, double timeoutMs = 60000.0)
{
    const auto end = std::chrono::steady_clock::now()
                     + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double, std::milli>(timeoutMs));
    const std::string bound = detail::boundText(timeoutMs);
    auto idle = detail::renderUntilEnd(
        p, [&] { return !p.patchWorkUnderWay(); }, end,
        "settled: the worker and the feeder idle with everything handed over", bound);
    if (!idle)
        return idle;
    const int64_t passes = p.getFeeder().passes.load();
    return detail::renderUntilEnd(
        p, [&] { return p.getFeeder().passes.load() >= passes + 2 && !p.patchWorkUnderWay(); }, end,
        "settled: two more feeder passes that found nothing new", bound);
}

inline void setLayerB(StringsProcessor& p, int index)
{
    auto* param = p.getLayerBParameter();
    param->setValueNotifyingHost(param->convertTo0to1(static_cast<float>(index)));
}

// The 20 sound values as the feeder reads them.
inline std::vector<float> soundValues(StringsProcessor& p)
{
    std::vector<float> v;
    for (auto* param : p.getSoundParameters())
        v.push_back(param->getValue());
    return v;
}

inline std::string currentJson(const orvel::fm::Engine* engine)
{
    return orvel::fm::Patch::toJson(engine->currentPatch());
}

inline std::string sanitisedJson(orvel::fm::Patch patch)
{
    patch.sanitise();
    return orvel::fm::Patch::toJson(patch);
}

// Layer B as the feeder builds it from `base` with the controls as they are.
inline std::string expectedLayerB(StringsProcessor& p, const orvel::fm::Patch& base)
{
    const auto values = soundValues(p);
    const double envelope[4] = {ParamSpec::valueFrom(values, "b_attack"), ParamSpec::valueFrom(values, "b_decay"),
                                ParamSpec::valueFrom(values, "b_sustain"), ParamSpec::valueFrom(values, "b_release")};
    orvel::fm::Patch sanitisedBase = base;
    sanitisedBase.sanitise();
    return sanitisedJson(PatchBuilder::buildLayerB(sanitisedBase, envelope, ParamSpec::modeFrom(values)));
}

} // namespace plugin_test
