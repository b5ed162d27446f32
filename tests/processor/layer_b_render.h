#pragma once

// A layer B preset as the plug-in plays it, for the preset sound tests and the bank report: the
// patch that the layer B recipe builds from the preset in one of the three modes with the four
// envelope controls centred, the level gain measured on the preset, and the measures of its
// chord renders (DC offset, loudness through the gain). Test and tool code only; any thread.

#include <array>

#include "fm/patch/patch.h"
#include "processor/preset_render.h"

namespace layer_b_render
{

using preset_render::Stereo;

// The mode choice of the layer B recipe.
enum Mode { kMono = 0, kUni = 1, kPoly = 2 };
constexpr std::array<int, 3> kModes = {kMono, kUni, kPoly};
const char* modeName(int mode);

// The host's sample rate at which the plug-in is judged by ear.
constexpr double kHostRate = 48000.0;

// The preset under the mode with "b_attack", "b_decay", "b_sustain" and "b_release" at 0.5.
orvel::fm::Patch asPlayed(const orvel::fm::Patch& preset, int mode);

// The level gain that the layer B worker gives the preset.
double levelGain(const orvel::fm::Patch& preset);

// The largest magnitude of either channel's mean over the whole render.
double dcOffset(const Stereo& s);

// Loudness through the plug-in at mix 1 in the default mode: the K-weighted loudest 400 ms of
// the loudness chord (C3 G3 C4 E4 at velocity 100) of the preset as played in Poly at 48 kHz,
// times the preset's level gain, in dB.
double playedLoudnessDb(const orvel::fm::Patch& preset);

} // namespace layer_b_render
