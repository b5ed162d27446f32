// The loudness measurement that levels the layer B presets against each
// other: a held four-note chord rendered offline, its loudest 100 ms window.

#include "processor/core/patch_builder.h"

#include "fm/engine.h"
#include "fm/event.h"
#include "fm/render_crew.h"
#include "fm/scoped_flush_to_zero.h"

#include <algorithm>
#include <cmath>
#include <memory>

using orvel::fm::Patch;

namespace
{

constexpr double kRate = 32000.0;
constexpr int kBlock = 128;
constexpr int kBlocks = 625;    // 2.5 s
constexpr int kWindow = 3200;   // 100 ms
constexpr double kTargetLevel = 0.3;
// Chords of many voices share their render with up to this many helper
// threads, one less than the processors the plug-in may use (the samples
// are the same as rendered alone): eight threads give each of the largest
// chords' parts one vector pack of voices. Presets of few voices never
// start them.
constexpr int kRenderHelpers = 7;

} // namespace

double PatchBuilder::gainForLevel(double rms)
{
    if (!(rms > 1e-6))
        return 1.0;
    return std::clamp(kTargetLevel / rms, 0.25, 8.0);
}

LevelledPatch PatchBuilder::makeLevelledCopy(const Patch& patch, const std::atomic<bool>* cancel)
{
    LevelledPatch r;
    r.patch = patch;
    r.patch.sanitise();
    r.levelGain = gainForLevel(measureLevelGain(r.patch, cancel));
    return r;
}

double PatchBuilder::measureLevelGain(const Patch& patch, const std::atomic<bool>* cancel)
{
    // Filtered tails decay into denormals; without flushing they cost many
    // times the normal price.
    orvel::fm::ScopedFlushToZero flushToZero;

    Patch copy = patch;
    copy.sanitise();
    orvel::fm::RenderCrew crew(orvel::fm::RenderCrew::helpersFor(kRenderHelpers));
    auto engine = std::make_unique<orvel::fm::Engine>(kRate, copy);
    engine->shareRenderWith(&crew);

    for (int note : {48, 55, 60, 64})
    {
        orvel::fm::Event on;
        on.type = orvel::fm::Event::NoteOn;
        on.timed = true;
        on.time = 0.01;
        on.hasNote = true;
        on.note = note;
        on.velocity = 100;
        on.accent = false;
        on.slide = false;
        engine->addTimedEvent(on);
    }

    float left[kBlock];
    float right[kBlock];
    double loudest = 0.0;
    double sum = 0.0;
    int inWindow = 0;
    for (int k = 0; k < kBlocks; ++k)
    {
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed))
            break;
        // In floating point: whole seconds would hold every block at time 0..2.
        engine->process(left, right, kBlock, static_cast<double>(k) * kBlock / kRate);
        while (Patch* retired = engine->takeRetiredPatch())
            delete retired;
        for (int i = 0; i < kBlock; ++i)
        {
            const double m = (static_cast<double>(left[i]) + static_cast<double>(right[i])) * 0.5;
            if (std::isfinite(m))
                sum += m * m;
            if (++inWindow == kWindow)
            {
                loudest = std::max(loudest, std::sqrt(sum / kWindow));
                sum = 0.0;
                inWindow = 0;
            }
        }
    }
    return loudest;
}
