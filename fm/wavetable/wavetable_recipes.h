#pragma once

// Harmonic recipes of the twenty wavetable banks and the tools they share.
//
// Three kinds of recipe: formulas over the harmonic numbers, smoothstep
// blends of keyframe spectra, and single-cycle shapes that are sampled at
// 16384 points and analysed with a forward FFT. Everything is deterministic:
// the random spectra come from mulberry32 with fixed seeds.

#include "fm/wavetable/wavetable_bank.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace orvel::fm {

// --- shared tools ----------------------------------------------------------

// One draw of the mulberry32 generator: advances state, returns [0, 1).
double mulberry32(uint32_t& state);

// Saw / square with harmonics 1 .. count (count 0 or above 512 means 512, a
// negative count gives an empty spectrum); the square keeps the odd ones.
Spectrum sawSpectrum(int count);
Spectrum squareSpectrum(int count);
// Pulse of duty cycle `width` as cosine terms of harmonics 1 .. 512.
Spectrum pulseSpectrum(double width);

// a + (b - a) * t, coefficient by coefficient (harmonics 1 .. 512).
Spectrum lerpSpectrum(const Spectrum& a, const Spectrum& b, double t);
// Smoothstep blend between the two keyframes around position * (count - 1);
// needs at least two keyframes (fewer gives the only one, or silence).
Spectrum blendKeyframes(const std::vector<Spectrum>& keyframes, double position);
// Random spectrum of slope between minSlope and maxSlope and random phases;
// takes 1025 draws from state.
Spectrum randomSpectrum(uint32_t& state, double minSlope, double maxSlope);

constexpr int kCycleSamples = 16384;
// shape(i / 16384) for i = 0 .. 16383 with the mean removed.
std::vector<double> sampleCycle(const std::function<double(double)>& shape);
// Harmonics 1 .. 512 of one sampled cycle (forward FFT of its samples); the
// sample count must be a power of two of at least 1024.
Spectrum spectrumFromCycle(std::vector<double> samples);

// x quantised to 2^bits - 1 steps over -1 .. 1 (half steps round up); values
// outside -1 .. 1 are not clamped.
double chipQuantise(double x, int bits);

// --- fixed tables ----------------------------------------------------------

struct Formant {
    double frequency; // Hz
    double width;     // Hz
    double gain;
};

// Levels of harmonics 1, 2, 3, 4, 5, 6 and 8 of the sixteen drawbar waves.
inline constexpr double drawbarLevels[16][7] = {
    {1.0, 0, 0, 0, 0, 0, 0},
    {1.0, 0.6, 0, 0, 0, 0, 0},
    {1.0, 0.8, 0.6, 0, 0, 0, 0},
    {1.0, 0, 0.7, 0, 0.5, 0, 0},
    {1.0, 0.7, 0.7, 0.5, 0, 0, 0},
    {0.8, 1.0, 0.5, 0.7, 0, 0.4, 0},
    {1.0, 0.5, 0.8, 0.3, 0.3, 0.5, 0.4},
    {1.0, 1.0, 1.0, 0, 0, 0, 0},
    {0.6, 1.0, 0, 0.8, 0, 0, 0.6},
    {1.0, 0.3, 0.3, 0.8, 0.2, 0.2, 0.8},
    {1.0, 0.8, 0.8, 0.8, 0.6, 0.6, 0.6},
    {0.5, 0.5, 1.0, 0.5, 0, 0.8, 0},
    {1.0, 0, 0, 0.9, 0, 0, 0.9},
    {0.7, 0.9, 0.4, 0.6, 0.7, 0.3, 0.5},
    {1.0, 0.9, 0.8, 0.7, 0.6, 0.5, 0.4},
    {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0},
};
// The harmonic numbers of the seven drawbar columns.
inline constexpr int drawbarHarmonics[7] = {1, 2, 3, 4, 5, 6, 8};

// Three formants of each of the vowels a, e, i, o, u.
const std::map<char, std::array<Formant, 3>>& vowelFormants();

// Keyframe lists of the blended banks (built on first use).
const std::vector<Spectrum>& morphKeyframes();   // 5
const std::vector<Spectrum>& sparseKeyframes();  // 8
const std::vector<Spectrum>& organicKeyframes(); // 9

// The sixteen low-bit single-cycle shapes of the "Chip" bank (x in 0 .. 1).
double chipShapePulse12(double x);
double chipShapePulse25(double x);
double chipShapeSquare(double x);
double chipShapeTriangle4Bit(double x);
double chipShapeTriangle3Bit(double x);
double chipShapeSaw4Bit(double x);
double chipShapeSaw3Bit(double x);
double chipShapeSine4Bit(double x);
double chipShapeSine2Bit(double x);
double chipShapeSquarePulse(double x);
double chipShapeSineThird3Bit(double x);
double chipShapePulse6(double x);
double chipShapeSawOctave3Bit(double x);
double chipShapeRectSine3Bit(double x);
double chipShapeTripleSquare(double x);
double chipShapeRingSine3Bit(double x);
const std::array<std::function<double(double)>, 16>& chipShapes();

// --- the recipes, by bank (p = position 0 .. 1, w = wave index) -------------

Spectrum recipeSine(double p);
Spectrum recipeMorph(double p);
Spectrum recipeHarmonicSweep(double p);
Spectrum recipeSawBuild(double p);
Spectrum recipeSquareBuild(double p);
Spectrum recipeDrawbars(int w);
Spectrum recipeVowels(double p);
Spectrum recipeFormantSweep(double p);
Spectrum recipeReed(double p);
Spectrum recipeBowed(double p);
Spectrum recipeSparse(double p);
Spectrum recipePwm(double p);
Spectrum recipeChip(int w);
Spectrum recipeCrush(double p);
Spectrum recipeFold(double p);
Spectrum recipeSyncSweep(double p);
Spectrum recipeResoSweep(double p);
Spectrum recipeRectify(double p);
Spectrum recipeOrganic(double p);
Spectrum recipeNoise(int w);

// Single-cycle shapes of the sampled banks at one position.
std::function<double(double)> crushShape(double p);
std::function<double(double)> foldShape(double p);
std::function<double(double)> syncSweepShape(double p);
std::function<double(double)> resoSweepShape(double p);
std::function<double(double)> rectifyShape(double p);

// The twenty rows of the recipe table (Bank::descriptors builds from this).
std::vector<BankRecipe> makeBankRecipes();

} // namespace orvel::fm
