#pragma once

// Helpers for the tests that run the processor with its patch threads: the
// test thread plays the host's audio thread (it renders blocks, which install
// the feeder's hand-overs) while it waits for the worker and the feeder.

#include "plugin/processor_test_support.h"

#include "processor/core/param_spec.h"
#include "processor/core/patch_builder.h"
#include "processor/plugin/layer_b_worker.h"
#include "processor/plugin/patch_feeder.h"

#include <chrono>
#include <thread>

namespace plugin_test
{

// Renders blocks until `done` holds; false when `timeoutMs` passed first.
template <typename Done>
bool renderUntil(StringsProcessor& p, Done&& done, double timeoutMs = 60000.0)
{
    const auto start = std::chrono::steady_clock::now();
    while (!done())
    {
        if (std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() > timeoutMs)
            return false;
        runBlock(p);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    runBlock(p);
    return true;
}

// Renders until the worker is idle, the feeder has handed everything over
// and two more feeder passes found nothing new; false on time-out.
inline bool settle(StringsProcessor& p, double timeoutMs = 60000.0)
{
    if (!renderUntil(p, [&] { return !p.patchWorkUnderWay(); }, timeoutMs))
        return false;
    const int64_t passes = p.getFeeder().passes.load();
    return renderUntil(
        p, [&] { return p.getFeeder().passes.load() >= passes + 2 && !p.patchWorkUnderWay(); }, timeoutMs);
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
