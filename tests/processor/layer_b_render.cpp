/*
 * Builds and measures layer B presets for the sound tests by delegating to PatchBuilder and
 * preset_measures: asPlayed runs the layer B recipe with centred envelope controls, levelGain
 * reads the gain from the levelled copy, and playedLoudnessDb combines a Poly chord render's
 * loudness with that gain.
 */
#include "processor/layer_b_render.h"

#include <algorithm>
#include <cmath>

#include "processor/core/patch_builder.h"
#include "processor/preset_measures.h"

namespace layer_b_render
{

const char* modeName(int mode)
{
    switch (mode)
    {
    case kMono: return "Mono";
    case kUni: return "Uni";
    default: return "Poly";
    }
}

orvel::fm::Patch asPlayed(const orvel::fm::Patch& preset, int mode)
{
    const double centred[4] = {0.5, 0.5, 0.5, 0.5};
    return PatchBuilder::buildLayerB(preset, centred, mode);
}

double levelGain(const orvel::fm::Patch& preset)
{
    return PatchBuilder::makeLevelledCopy(preset).levelGain;
}

double dcOffset(const Stereo& s)
{
    if (s.size() == 0)
        return 0.0;
    double left = 0.0, right = 0.0;
    for (size_t i = 0; i < s.size(); ++i)
    {
        left += s.left[i];
        right += s.right[i];
    }
    // The channel sums are compared first and only the larger is divided by the sample count,
    // which gives the same result as comparing the means; an empty render returns 0 so there is no
    // division by zero.
    return std::max(std::fabs(left), std::fabs(right)) / static_cast<double>(s.size());
}

double playedLoudnessDb(const orvel::fm::Patch& preset)
{
    const Stereo chord = preset_measures::renderFourNoteChord(asPlayed(preset, kPoly), kHostRate);
    // 20·log10 turns the linear level gain into dB, so a gain of 0.5 lowers the result by about
    // 6.02 dB.
    return preset_measures::loudestKWeightedDb(chord) + 20.0 * std::log10(levelGain(preset));
}

} // namespace layer_b_render
