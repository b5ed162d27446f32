// Writes the two layer B preset banks, fm_presets.json and fm_factory.json, into a directory.
//
// Every preset starts from the registry-default patch and is shaped through registry paths with
// Patch::setValue, by small recipes per family of sounds (pads, strings, bells, organs, basses
// ...) plus a few lines per preset. The banks are JSON arrays of {"cat", optional "role",
// "patch"} entries, the patch in the patch text format (Patch::toJson).
//
// Each preset is then staged for layer B, which plays it in the host's mode: it is stored as the
// default mode plays it (see storeAsPlayed), and its output volume is staged by rendering it in
// every mode, so that a six-note chord at full velocity stays below the output soft clip (see
// stageHeadroom).
//
// Usage: orvel_preset_bank_generator <resources dir>. Exit status 1 on any failure (an unknown
// path in a recipe, an unwritable file).

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fm/engine.h"
#include "fm/timed_note.h"
#include "fm/patch/param_registry.h"
#include "fm/patch/patch.h"
#include "fm/patch/vocabulary.h"
#include "processor/core/patch_builder.h"

using orvel::fm::Patch;

namespace
{

bool recipeFailed = false;

// Wavetable bank numbers.
enum Bank
{
    kSine = 0, kMorph, kHarmonicSweep, kSawBuild, kSquareBuild, kDrawbars, kVowels, kFormantSweep,
    kReed, kBowed, kSparse, kPwm, kChip, kCrush, kFold, kSyncSweep, kResoSweep, kRectify, kOrganic,
    kNoise
};

// Operator modes, voice modes, filter types, LFO waves and warps by number.
enum { kPM = 0, kFM = 1, kRing = 2 };
enum { kPoly = 0, kMono = 1, kLegato = 2 };
enum { kFilterOff = 0, kLP12, kBP, kHP12, kNotch, kLP24 };
enum { kLfoSine = 0, kLfoTriangle, kLfoSawUp, kLfoSawDown, kLfoSquare, kLfoSampleHold, kLfoSmooth };
enum { kWarpOff = 0, kSkew, kArc, kPower, kFold_, kSyncWarp, kResoWarp, kWidth, kCrushWarp, kDriftWarp };

int chordIndex(const char* name)
{
    const auto& types = orvel::fm::chordTypes();
    for (size_t i = 0; i < types.size(); ++i)
        if (types[i].name == name)
            return static_cast<int>(i);
    recipeFailed = true;
    return 0;
}

int divisionIndex(const char* name)
{
    const auto& divisions = orvel::fm::lfoDivisions();
    for (size_t i = 0; i < divisions.size(); ++i)
        if (divisions[i].name == name)
            return static_cast<int>(i);
    recipeFailed = true;
    return 7;
}

// A patch under construction with short setters over the registry paths.
class Recipe
{
public:
    Patch p = Patch::makeDefault();

    explicit Recipe(const std::string& name)
    {
        p.name = name;
    }

    Recipe& set(const std::string& path, double value)
    {
        if (!p.setValue(path, value))
        {
            std::fprintf(stderr, "unknown path %s in %s\n", path.c_str(), p.name.c_str());
            recipeFailed = true;
        }
        return *this;
    }
    double get(const std::string& path) const { return p.getValue(path); }

    static std::string opPath(int op, const std::string& key)
    {
        return "ops." + std::to_string(op) + "." + key;
    }
    Recipe& op(int n, const std::string& key, double value) { return set(opPath(n, key), value); }

    // An empty routing grid: no modulation, no carriers. Recipes add what they need.
    Recipe& clearRouting()
    {
        for (int k = 0; k < 16; ++k)
        {
            set("routing.a.m." + std::to_string(k), 0.0);
            set("routing.b.m." + std::to_string(k), 0.0);
        }
        for (int k = 0; k < 4; ++k)
        {
            set("routing.a.mix." + std::to_string(k), 0.0);
            set("routing.b.mix." + std::to_string(k), 0.0);
        }
        return *this;
    }

    // Operator `op` sounds with output level `mix`.
    Recipe& carrier(int n, double mix) { return set("routing.a.mix." + std::to_string(n), mix); }
    // Operator `src` modulates operator `dst` by `amount` (src == dst: feedback).
    Recipe& mod(int src, int dst, double amount)
    {
        return set("routing.a.m." + std::to_string(4 * src + dst), amount);
    }
    Recipe& carrierB(int n, double mix) { return set("routing.b.mix." + std::to_string(n), mix); }
    Recipe& modB(int src, int dst, double amount)
    {
        return set("routing.b.m." + std::to_string(4 * src + dst), amount);
    }

    // Oscillator: wavetable bank and position, frequency ratio (never snapped), fine tune.
    Recipe& osc(int n, int bank, double wave, double ratio, double fine = 0.0)
    {
        op(n, "bank", bank);
        op(n, "wave", wave);
        op(n, "ratio", ratio);
        op(n, "ratioSnap", 0);
        op(n, "fine", fine);
        return *this;
    }
    Recipe& level(int n, double value) { return op(n, "level", value); }
    Recipe& velSens(int n, double value) { return op(n, "velSens", value); }

    // Operator envelope: attack, decay, sustain level, release (seconds), curves optional.
    Recipe& env(int n, double a, double d, double s, double r)
    {
        op(n, "env.attack", a);
        op(n, "env.decay", d);
        op(n, "env.sustain", s);
        op(n, "env.release", r);
        return *this;
    }
    Recipe& curves(int n, double attackCurve, double decayCurve, double releaseCurve)
    {
        op(n, "env.attackCurve", attackCurve);
        op(n, "env.decayCurve", decayCurve);
        op(n, "env.releaseCurve", releaseCurve);
        return *this;
    }
    Recipe& envAll(double a, double d, double s, double r)
    {
        for (int n = 0; n < 4; ++n)
            env(n, a, d, s, r);
        return *this;
    }

    Recipe& voices(int maxVoices) { return set("voice.maxVoices", maxVoices); }
    Recipe& unison(int count, double detune, double spread)
    {
        set("voice.unison.voices", count);
        set("voice.unison.detune", detune);
        set("voice.unison.spread", spread);
        return *this;
    }
    Recipe& chord(const char* type, double strum = 0.0)
    {
        set("voice.chord.type", chordIndex(type));
        set("voice.chord.strum", strum);
        return voices(40);
    }
    // The voice mode a sound was designed in, and its glide. Layer B plays every preset in the
    // host's mode, so storeAsPlayed stores them all in Poly; the glide serves the mono modes.
    Recipe& mono(int mode, double glide)
    {
        set("voice.mode", mode);
        set("voice.glide", glide);
        return *this;
    }
    Recipe& transpose(int semitones) { return set("voice.transpose", semitones); }

    Recipe& chorus(double mix, double rate, double depth, double spread)
    {
        set("character.chorus.mix", mix);
        set("character.chorus.rate", rate);
        set("character.chorus.depth", depth);
        set("character.chorus.spread", spread);
        return *this;
    }
    Recipe& filter(int type, double cutoff, double reso, double keytrack = 0.0, double envAmount = 0.0)
    {
        set("filter.type", type);
        set("filter.cutoff", cutoff);
        set("filter.reso", reso);
        set("filter.keytrack", keytrack);
        set("filter.envAmount", envAmount);
        return *this;
    }
    // Modulation envelope 1 or 2 (the source "env1" / "env2").
    Recipe& modEnv(int which, double a, double d, double s, double r)
    {
        const std::string prefix = which == 1 ? "modEnv1." : "modEnv2.";
        set(prefix + "attack", a);
        set(prefix + "decay", d);
        set(prefix + "sustain", s);
        set(prefix + "release", r);
        return *this;
    }
    Recipe& pitchEnv(double amount, double time)
    {
        set("pitchEnv.amount", amount);
        set("pitchEnv.attack", time);
        return *this;
    }
    Recipe& lfo(int which, int wave, double rate, double delay = 0.0, double fade = 0.0)
    {
        const std::string prefix = which == 1 ? "lfo1." : "lfo2.";
        set(prefix + "wave", wave);
        set(prefix + "rate", rate);
        set(prefix + "delay", delay);
        set(prefix + "fade", fade);
        return *this;
    }
    Recipe& lfoTempo(int which, const char* division)
    {
        const std::string prefix = which == 1 ? "lfo1." : "lfo2.";
        set(prefix + "sync", 1);
        set(prefix + "division", divisionIndex(division));
        return *this;
    }

    // Adds a modulation matrix row: source -> destination (names), per-operator selector.
    Recipe& route(const char* source, const char* dest, double depth, int opSel = -1, const char* via = "none")
    {
        if (matrixRow >= 16)
        {
            recipeFailed = true;
            return *this;
        }
        const int s = orvel::fm::modSourceIndex(source);
        const int v = orvel::fm::modSourceIndex(via);
        const int d = orvel::fm::modDestinationIndex(dest);
        if (s < 0 || v < 0 || d < 0)
        {
            std::fprintf(stderr, "bad route %s -> %s in %s\n", source, dest, p.name.c_str());
            recipeFailed = true;
            return *this;
        }
        const std::string prefix = "matrix." + std::to_string(matrixRow++) + ".";
        set(prefix + "source", s);
        set(prefix + "via", v);
        set(prefix + "dest", d);
        set(prefix + "op", opSel);
        set(prefix + "depth", depth);
        return *this;
    }
    // Vibrato: lfo1 to pitch, depth in cents.
    Recipe& vibrato(double cents, double rate, double delay = 0.3, double fade = 0.8)
    {
        lfo(1, kLfoSine, rate, delay, fade);
        return route("lfo1", "pitch", cents / 100.0 / 24.0);
    }
    // Macro knob `macro` (1..8) mapped to a destination.
    Recipe& macroMap(int macro, const char* dest, double depth, int opSel = -1)
    {
        if (macroRow >= 32)
        {
            recipeFailed = true;
            return *this;
        }
        const int d = orvel::fm::modDestinationIndex(dest);
        if (d < 0)
        {
            recipeFailed = true;
            return *this;
        }
        const std::string prefix = "macroMap." + std::to_string(macroRow++) + ".";
        set(prefix + "macro", macro);
        set(prefix + "dest", d);
        set(prefix + "op", opSel);
        set(prefix + "depth", depth);
        return *this;
    }
    Recipe& macro(int macro, const std::string& label, double value)
    {
        p.macroNames[static_cast<size_t>(macro - 1)] = label;
        return set("macros." + std::to_string(macro - 1), value);
    }

    Recipe& volume(double v) { return set("character.volume", v); }

private:
    int matrixRow = 0;
    int macroRow = 0;
};

// ---------------------------------------------------------------------------------------------
// Family recipes. Each sets up a complete sound; presets then adjust a few values.

// Sustained pad: two detuned wavetable carriers, a soft sine modulator, slow attack, unison,
// chorus and a gentle delayed vibrato.
void pad(Recipe& r, int bank, double wave, double attack, double release, double bright = 0.25)
{
    r.clearRouting();
    r.osc(0, bank, wave, 1.0, -4).osc(1, bank, wave, 1.0, 4).osc(2, kSine, 0, 2.0).osc(3, kSine, 0, 1.0);
    r.carrier(0, 0.7).carrier(1, 0.7);
    r.mod(2, 0, bright).mod(2, 1, bright);
    r.level(0, 1).level(1, 1).level(2, 0.8).level(3, 0);
    r.env(0, attack, 1.5, 0.9, release).env(1, attack * 1.1, 1.5, 0.9, release);
    r.env(2, attack * 1.3, 2.0, 0.7, release);
    r.curves(0, -1.5, 2, 4).curves(1, -1.5, 2, 4);
    r.velSens(0, 0.3).velSens(1, 0.3);
    r.unison(2, 14, 0.6);
    r.chorus(0.4, 0.45, 0.5, 0.8);
    r.vibrato(8, 4.8, 0.5, 1.2);
}

// Bowed strings: saw carriers an octave-spread ensemble with a bowed resonance layer.
void strings(Recipe& r, double attack, double release, double bright)
{
    r.clearRouting();
    r.osc(0, kSawBuild, 0.55 + 0.4 * bright, 1.0, -6).osc(1, kSawBuild, 0.55 + 0.4 * bright, 1.0, 6);
    r.osc(2, kBowed, bright, 1.0).osc(3, kSine, 0, 1.0);
    r.carrier(0, 0.6).carrier(1, 0.6).carrier(2, 0.45);
    r.mod(3, 2, 0.15);
    r.level(0, 1).level(1, 1).level(2, 0.8).level(3, 0.6);
    r.env(0, attack, 2.0, 0.85, release).env(1, attack * 1.15, 2.0, 0.85, release);
    r.env(2, attack * 1.3, 2.0, 0.8, release).env(3, attack, 1.0, 0.5, release);
    r.curves(0, -1, 2, 4).curves(1, -1, 2, 4).curves(2, -1, 2, 4);
    r.velSens(0, 0.35).velSens(1, 0.35).velSens(2, 0.35);
    r.unison(3, 16, 0.7);
    r.filter(kLP12, 2200 + 5000 * bright, 0.15, 0.5);
    r.chorus(0.35, 0.6, 0.45, 0.8);
    r.vibrato(12, 5.2, 0.35, 0.9);
    r.set("voice.humanize.detune", 3);
}

// Choir: vowel wavetables over a plain voice body. The vowel waves hold their formants at fixed
// harmonic numbers, so they fade with the key (keyScale) and a fixed-frequency low-pass (no key
// tracking) holds the region above 3 kHz, while the body carrier (a soft reed wave) rises with
// the key: high notes keep their fundamental instead of whistling at 4-6 kHz. The vowels also
// move toward the closed vowels up the keyboard, and drift slowly.
void choir(Recipe& r, double vowel, double attack, double release)
{
    r.clearRouting();
    r.osc(0, kVowels, vowel, 1.0, -5).osc(1, kVowels, std::fmod(vowel + 0.1, 1.0), 1.0, 5);
    r.osc(2, kReed, 0.15, 1.0, 2).osc(3, kNoise, 0.2, 1.0);
    r.carrier(0, 0.6).carrier(1, 0.6).carrier(2, 0.35).carrier(3, 0.04);
    r.level(0, 1).level(1, 1).level(2, 1).level(3, 1);
    r.op(0, "keyScale", -4).op(1, "keyScale", -4).op(2, "keyScale", 3);
    r.env(0, attack, 2.0, 0.9, release).env(1, attack * 1.2, 2.0, 0.9, release);
    r.env(2, attack * 1.1, 2.0, 0.85, release).env(3, attack * 0.6, 0.6, 0.3, release * 0.5);
    r.curves(0, -1.5, 2, 4).curves(1, -1.5, 2, 4).curves(2, -1.5, 2, 4);
    r.velSens(0, 0.25).velSens(1, 0.25).velSens(2, 0.25);
    r.unison(3, 12, 0.6);
    r.filter(kLP12, 3200, 0.2, 0.0);
    r.lfo(2, kLfoSmooth, 0.25);
    r.route("lfo2", "op.wave", 0.05, 0).route("lfo2", "op.wave", -0.05, 1);
    r.route("keytrack", "op.wave", 0.15, 0).route("keytrack", "op.wave", 0.15, 1);
    r.chorus(0.45, 0.35, 0.55, 0.8);
    r.vibrato(10, 5.0, 0.5, 1.0);
}

// Decaying FM bell or key: sine carrier(s) with a faster-decaying modulator.
void bell(Recipe& r, double modRatio, double modAmount, double decay, double release = 1.2)
{
    r.clearRouting();
    r.osc(0, kSine, 0, 1.0).osc(1, kSine, 0, modRatio).osc(2, kSine, 0, 1.0, 3).osc(3, kSine, 0, modRatio * 1.0, 3);
    r.carrier(0, 0.75).carrier(2, 0.45);
    r.mod(1, 0, modAmount).mod(3, 2, modAmount * 0.8);
    r.level(0, 1).level(1, 1).level(2, 1).level(3, 1);
    r.env(0, 0.002, decay, 0.0, release).env(1, 0.001, decay * 0.45, 0.0, release);
    r.env(2, 0.002, decay * 0.7, 0.0, release).env(3, 0.001, decay * 0.3, 0.0, release);
    r.curves(0, 0, 5, 5).curves(1, 0, 5, 5).curves(2, 0, 5, 5).curves(3, 0, 5, 5);
    r.velSens(0, 0.5).velSens(1, 0.7).velSens(2, 0.5).velSens(3, 0.7);
    r.set("character.hq", 1);
}

// Drawbar organ: four sine carriers at organ footages, instant attack, full sustain.
void organ(Recipe& r, double m16, double m8, double m4, double m2, double click = 0.0)
{
    r.clearRouting();
    r.osc(0, kSine, 0, 0.5).osc(1, kSine, 0, 1.0).osc(2, kSine, 0, 2.0).osc(3, kSine, 0, 3.0);
    r.carrier(0, m16).carrier(1, m8).carrier(2, m4).carrier(3, m2);
    for (int n = 0; n < 4; ++n)
    {
        r.level(n, 1);
        r.velSens(n, 0.05);
        r.env(n, 0.004, 0.5, 1.0, 0.06);
        r.curves(n, 0, 0, 4);
    }
    if (click > 0.0)
    {
        r.mod(3, 1, click);
        r.env(3, 0.001, 0.06, 0.0, 0.05);
        r.carrier(3, m2);
    }
    r.set("voice.unison.voices", 1);
    r.chorus(0.35, 4.8, 0.25, 0.6); // a fast rotary-style shimmer
    r.volume(0.7);                  // in-phase harmonics peak high
}

// A carrier phase-modulated at its own frequency (or by a fed-back modulator) holds a DC offset
// that depends on the phase between the two; unison voices that start each operator at a random
// phase give every voice its own offset, and a chord sums them. Unison voices start in phase
// instead (the layer B mode Uni adds three unison voices to every preset). Used by the presets
// whose chords held such an offset.
void inPhaseUnison(Recipe& r)
{
    r.set("voice.unison.phaseRand", 0);
}

// A preset without a filter of its own whose carriers are modulated below their frequency, fed
// back or warped: a 20 Hz high-pass takes out the DC offset that a chord of them sums up.
void blockDc(Recipe& r)
{
    r.filter(kHP12, 20, 0.0);
}

// Brass: FM stack whose modulation index rises after the attack (modulation envelope 1 drives
// the index), a slow-opening filter and a late vibrato.
void brass(Recipe& r, double rise, double bright)
{
    r.clearRouting();
    r.osc(0, kSine, 0, 1.0).osc(1, kSine, 0, 1.0).osc(2, kSawBuild, 0.6, 1.0, 5).osc(3, kSine, 0, 1.0, 5);
    r.carrier(0, 0.7).carrier(2, 0.35);
    r.mod(1, 0, 0.35 + 0.15 * bright).mod(3, 2, 0.2).mod(1, 1, 0.3);
    r.level(0, 1).level(1, 1).level(2, 0.8).level(3, 0.8);
    r.env(0, 0.03, 0.6, 0.85, 0.25).env(1, rise, 0.8, 0.75, 0.3);
    r.env(2, 0.04, 0.6, 0.8, 0.25).env(3, rise, 0.8, 0.6, 0.3);
    r.curves(1, -2, 2, 4).curves(3, -2, 2, 4);
    r.set("routing.index", 0.45);
    r.modEnv(1, rise * 1.4, 0.9, 0.8, 0.3);
    r.route("env1", "index", 0.6 + 0.4 * bright);
    r.filter(kLP12, 900, 0.1, 0.6, 2.2);
    r.vibrato(14, 5.4, 0.5, 0.7);
    r.velSens(1, 0.8);
}

// Lead: a voice with glide (legato in the mono modes), bright carrier stack and a delayed
// vibrato.
void lead(Recipe& r, int bank, double wave, double modAmount, double glide, int mode = kLegato)
{
    r.clearRouting();
    r.osc(0, bank, wave, 1.0).osc(1, kSine, 0, 1.0).osc(2, bank, wave, 1.0, 7).osc(3, kSine, 0, 2.0);
    r.carrier(0, 0.8).carrier(2, 0.4);
    r.mod(1, 0, modAmount).mod(3, 2, modAmount * 0.6);
    r.level(0, 1).level(1, 1).level(2, 1).level(3, 0.8);
    r.env(0, 0.008, 0.5, 0.85, 0.18).env(1, 0.005, 0.4, 0.6, 0.2);
    r.env(2, 0.008, 0.5, 0.85, 0.18).env(3, 0.005, 0.3, 0.5, 0.2);
    r.mono(mode, glide);
    r.set("voice.maxVoices", 4);
    r.vibrato(18, 5.6, 0.35, 0.6);
}

// Bass: an octave down, tight, filtered; no stereo spread. The wavetable carrier sounds the
// octave below the key, a sine body carrier the key itself, so that the played pitch carries
// and nothing sits below 30 Hz from C2 up.
void bass(Recipe& r, int bank, double wave, double modAmount, double cutoff, double decay)
{
    r.clearRouting();
    r.osc(0, bank, wave, 1.0).osc(1, kSine, 0, 1.0).osc(2, kSine, 0, 2.0).osc(3, kSine, 0, 2.0);
    r.carrier(0, 0.8).carrier(2, 0.6);
    r.mod(1, 0, modAmount).mod(3, 0, modAmount * 0.4);
    r.level(0, 1).level(1, 1).level(2, 1).level(3, 0.7);
    r.env(0, 0.003, decay, 0.7, 0.12).env(1, 0.002, decay * 0.6, 0.3, 0.1);
    r.env(2, 0.003, decay, 0.8, 0.12).env(3, 0.002, decay * 0.3, 0.0, 0.1);
    r.transpose(-12);
    r.filter(kLP24, cutoff * 1.5, 0.2, 0.3, 2.0);
    r.modEnv(1, 0.002, decay * 0.8, 0.0, 0.1);
    r.set("voice.unison.voices", 1);
    r.set("voice.maxVoices", 8);
}

// Pluck: fast attack, decay to silence, bright transient.
void pluck(Recipe& r, int bank, double wave, double modRatio, double modAmount, double decay)
{
    r.clearRouting();
    r.osc(0, bank, wave, 1.0).osc(1, kSine, 0, modRatio).osc(2, kSine, 0, 1.0, -4).osc(3, kSine, 0, 3.0);
    r.carrier(0, 0.75).carrier(2, 0.35);
    r.mod(1, 0, modAmount).mod(3, 2, modAmount * 0.5);
    r.level(0, 1).level(1, 1).level(2, 1).level(3, 1);
    r.env(0, 0.001, decay, 0.0, 0.3).env(1, 0.001, decay * 0.25, 0.0, 0.2);
    r.env(2, 0.001, decay * 0.8, 0.0, 0.3).env(3, 0.001, decay * 0.15, 0.0, 0.2);
    r.curves(0, 0, 5, 5).curves(1, 0, 6, 5).curves(2, 0, 5, 5).curves(3, 0, 6, 5);
    r.velSens(1, 0.7);
}

// Drone: slowly evolving sustained tone with feedback and LFO motion.
void drone(Recipe& r, int bank, double wave, double attack)
{
    r.clearRouting();
    r.osc(0, bank, wave, 1.0, -3).osc(1, kSine, 0, 0.5).osc(2, bank, wave, 0.5, 3).osc(3, kSine, 0, 1.0);
    r.carrier(0, 0.6).carrier(2, 0.6);
    r.mod(1, 0, 0.25).mod(3, 2, 0.2).mod(3, 3, 0.4);
    r.level(0, 1).level(1, 0.8).level(2, 1).level(3, 0.7);
    r.envAll(attack, 3.0, 0.9, 3.0);
    r.curves(0, -1.5, 1, 4).curves(2, -1.5, 1, 4);
    r.lfo(1, kLfoSmooth, 0.15).lfo(2, kLfoSine, 0.07);
    r.route("lfo1", "op.wave", 0.15, 0).route("lfo2", "index", 0.3);
    r.unison(2, 10, 0.7);
    r.chorus(0.4, 0.2, 0.6, 0.9);
    r.set("character.drift.amount", 0.4);
}

// Percussive effect: short, sharp.
void perc(Recipe& r, int bank, double wave, double decay)
{
    r.clearRouting();
    r.osc(0, bank, wave, 1.0).osc(1, kSine, 0, 1.0).osc(2, kSine, 0, 1.0).osc(3, kSine, 0, 1.0);
    r.carrier(0, 0.85);
    r.level(0, 1).level(1, 1).level(2, 1).level(3, 1);
    r.env(0, 0.001, decay, 0.0, decay * 0.5).env(1, 0.001, decay * 0.5, 0.0, 0.05);
    r.env(2, 0.001, decay, 0.0, 0.05).env(3, 0.001, decay, 0.0, 0.05);
    r.curves(0, 0, 5, 5).curves(1, 0, 5, 5);
}

// A "Wide" variant of another preset: the same sound spread over the stereo field.
void widen(Recipe& r)
{
    const int count = static_cast<int>(r.get("voice.unison.voices"));
    r.set("voice.unison.voices", count < 2 ? 2 : count);
    r.set("voice.unison.spread", 1.0);
    r.set("voice.unison.detune", std::max(r.get("voice.unison.detune"), 14.0));
    r.chorus(std::max(0.45, r.get("character.chorus.mix")), r.get("character.chorus.rate"), 0.7, 1.0);
    r.op(0, "pan", -0.5).op(2, "pan", 0.5);
}

// Vowel wavetables hold their formants at fixed harmonic numbers, which whistle at 4-6 kHz on
// high notes. Operator `body` becomes a plain reed-wave carrier that rises with the key while the
// vowel carriers fall with it, under a fixed-frequency low-pass: the formants stay put and high
// notes keep their fundamental.
void formantBody(Recipe& r, int body, double mix, std::initializer_list<int> vowels)
{
    const int first = *vowels.begin();
    r.osc(body, kReed, 0.15, 1.0, 2).carrier(body, mix).level(body, 1).op(body, "keyScale", 3);
    r.env(body, r.get(Recipe::opPath(first, "env.attack")), r.get(Recipe::opPath(first, "env.decay")),
          r.get(Recipe::opPath(first, "env.sustain")), r.get(Recipe::opPath(first, "env.release")));
    for (int n = 0; n < 4; ++n)
        r.mod(body, n, 0.0).mod(n, body, 0.0);
    for (int n : vowels)
        r.op(n, "keyScale", -4);
    r.filter(kLP12, 3200, 0.2, 0.0);
}

// Carriers louder by `db` per octave up the keyboard, for sounds whose upper range would
// otherwise thin out.
void keyBalance(Recipe& r, double db)
{
    for (int n = 0; n < 4; ++n)
        if (r.get("routing.a.mix." + std::to_string(n)) > 0.0)
            r.op(n, "keyScale", db);
}

// ---------------------------------------------------------------------------------------------

struct PresetDesign
{
    const char* name;
    const char* category;
    const char* role; // null in fm_presets.json
    std::function<void(Recipe&)> make;
};

using R = Recipe&;

std::vector<PresetDesign> presetsBank()
{
    return {
        // ---- Classic
        {"Init", "Classic", nullptr, [](R) {}},
        {"Glass Keys", "Classic", nullptr, [](R r) {
             // Glass keys: a fourteenth-harmonic tine modulator that rings on with the note, over a
             // rounder second carrier.
             bell(r, 14.0, 0.45, 2.8, 0.8);
             r.env(1, 0.001, 2.0, 0.05, 0.6);
             r.osc(3, kSine, 0, 1.0, 5).mod(3, 2, 0.45).env(3, 0.001, 0.5, 0.1, 0.3);
             r.chorus(0.25, 0.6, 0.4, 0.7);
         }},
        {"Rubber Bass", "Classic", nullptr, [](R r) {
             // Rubbery: a downward pitch dip into a resonant, enveloped 24 dB low-pass.
             bass(r, kSine, 0, 0.5, 700, 0.35);
             r.pitchEnv(-3, 0.06).filter(kLP24, 450, 0.65, 0.3, 3.0);
             r.mono(kMono, 0.04);
         }},
        {"Acid FM", "Classic", nullptr, [](R r) {
             bass(r, kSawBuild, 1.0, 0.3, 400, 0.25);
             r.transpose(0).filter(kLP24, 300, 0.8, 0.4, 4.5).set("filter.drive", 0.4);
             r.modEnv(1, 0.002, 0.35, 0.05, 0.1).mono(kMono, 0.06);
         }},
        {"Bell Garden", "Classic", nullptr, [](R r) {
             bell(r, 3.5, 0.42, 4.0, 2.0);
             r.osc(3, kSine, 0, 7.07, 3).unison(2, 8, 0.6).chorus(0.35, 0.4, 0.5, 0.8);
         }},
        {"Sync Scream", "Classic", nullptr, [](R r) {
             lead(r, kSawBuild, 1.0, 0.2, 0.05, kMono);
             r.osc(3, kSine, 0, 1.0).level(3, 1).carrier(3, 0.0);
             r.op(0, "sync.source", 3).op(0, "sync.mode", 0).osc(0, kSawBuild, 1.0, 2.3);
             r.modEnv(1, 0.002, 1.2, 0.2, 0.3).route("env1", "op.pitch", 0.5, 0);
             r.route("lfo2", "op.pitch", 0.08, 0).lfo(2, kLfoTriangle, 0.4);
             // Open and resonant, so the sync sweep screams; undriven, since the drive of the
             // synced saw held a DC offset.
             r.filter(kLP12, 9000, 0.35);
         }},
        {"Vowel Pad", "Classic", nullptr, [](R r) {
             pad(r, kVowels, 0.0, 0.5, 1.5, 0.05);
             r.lfo(2, kLfoTriangle, 0.12).route("lfo2", "op.wave", 0.5, 0).route("lfo2", "op.wave", 0.45, 1);
             formantBody(r, 3, 0.4, {0, 1});
         }},
        {"Warp Lead", "Classic", nullptr, [](R r) {
             lead(r, kMorph, 0.5, 0.25, 0.07);
             r.op(0, "warp.type", kSkew).op(0, "warp.amount", 0.4).op(2, "warp.type", kArc).op(2, "warp.amount", 0.6);
             r.lfo(2, kLfoSine, 0.3).route("lfo2", "op.warp", 0.5, 0);
             blockDc(r);
         }},
        {"Min7 Stab", "Classic", nullptr, [](R r) {
             pluck(r, kSawBuild, 0.8, 1.0, 0.3, 0.45);
             r.chord("Min7").filter(kLP12, 1800, 0.3, 0.5, 2.5).modEnv(1, 0.001, 0.25, 0.0, 0.1);
             r.env(0, 0.002, 0.6, 0.22, 0.15).env(2, 0.002, 0.6, 0.22, 0.15);
         }},
        {"Metal Perc", "Classic", nullptr, [](R r) {
             // Struck metal: 2.76 and 5.4 modulators over the fundamental, and a 3.52 partial that
             // rings as long as it.
             perc(r, kSine, 0, 0.6);
             r.osc(1, kSine, 0, 2.76).osc(2, kSine, 0, 5.4).mod(1, 0, 0.6).mod(2, 0, 0.35).mod(2, 2, 0.3);
             r.env(1, 0.001, 0.6, 0.0, 0.05).env(2, 0.001, 0.25, 0.0, 0.05).set("character.hq", 1);
             r.osc(3, kSine, 0, 3.52).carrier(3, 0.4);
         }},
        {"Tempo Morph", "Classic", nullptr, [](R r) {
             pad(r, kMorph, 0.2, 0.15, 0.8, 0.15);
             r.set("routing.morphOn", 1).set("routing.morph", 0.0);
             r.carrierB(0, 0.5).carrierB(1, 0.5).carrierB(2, 0.35).modB(3, 0, 0.5).modB(3, 1, 0.5);
             r.level(3, 1).osc(3, kSine, 0, 3.0).env(3, 0.01, 1.0, 0.8, 0.6);
             r.lfo(2, kLfoTriangle, 1.0).lfoTempo(2, "1/2").set("lfo2.unipolar", 1);
             r.route("lfo2", "morph", 1.0);
         }},
        {"Noise Hat", "Classic", nullptr, [](R r) {
             // An open hat: a high-pitched noise wave ring-modulated by inharmonic sines, high-passed,
             // with a 300 ms decay.
             perc(r, kNoise, 0.7, 0.3);
             r.osc(0, kNoise, 0.7, 1.0).op(0, "fixed", 1).op(0, "fixedHz", 97);
             r.osc(1, kSine, 0, 1.0).op(1, "fixed", 1).op(1, "fixedHz", 5270);
             r.osc(2, kSine, 0, 1.0).op(2, "fixed", 1).op(2, "fixedHz", 8130);
             r.mod(1, 0, 0.9).mod(2, 0, 0.7).mod(1, 1, 0.9).env(2, 0.001, 0.25, 0.0, 0.1);
             r.env(0, 0.001, 0.3, 0.0, 0.15).curves(0, 0, 4, 4);
             r.filter(kHP12, 6000, 0.2).volume(2.0);
         }},

        // ---- Pad
        {"Glass Cathedral", "Pad", nullptr, [](R r) {
             // Glass: sine carriers lit by a seventh-harmonic modulator that breathes slowly, with a
             // twelfth (ratio 3) partial swelling in above them.
             pad(r, kSine, 0, 0.6, 3.0, 0.0);
             r.osc(2, kSine, 0, 7.0).level(2, 0.9).env(2, 0.9, 3.0, 0.75, 3.0).mod(2, 0, 0.6).mod(2, 1, 0.5);
             r.osc(3, kSine, 0, 3.0, 6).carrier(3, 0.35).level(3, 1).env(3, 1.2, 3.0, 0.8, 3.0);
             r.lfo(2, kLfoSine, 0.18).route("lfo2", "op.level", 0.15, 2);
             r.chorus(0.5, 0.3, 0.6, 1.0).volume(0.7);
         }},
        {"Vowel Choir Wide", "Pad", nullptr, [](R r) {
             choir(r, 0.0, 0.6, 1.8);
             r.unison(3, 18, 1.0).chorus(0.55, 0.4, 0.7, 1.0);
             r.op(0, "pan", -0.6).op(1, "pan", 0.6);
         }},
        {"Formant Drift", "Pad", nullptr, [](R r) {
             // A formant sweeping up and down in frequency, the two carriers in opposite directions.
             pad(r, kFormantSweep, 0.3, 0.7, 2.0, 0.05);
             r.lfo(2, kLfoSmooth, 0.35).route("lfo2", "op.wave", 0.5, 0).route("lfo2", "op.wave", -0.5, 1);
         }},
        {"Organ Cloud", "Pad", nullptr, [](R r) {
             pad(r, kDrawbars, 0.4, 0.5, 2.0, 0.05);
             r.chorus(0.5, 0.6, 0.5, 0.9);
         }},
        {"Digital Rain", "Pad", nullptr, [](R r) {
             pad(r, kChip, 0.45, 0.3, 2.0, 0.1);
             r.lfo(2, kLfoSampleHold, 6.0).route("lfo2", "op.wave", 0.2, 0).route("lfo2", "op.level", 0.2, 1);
             r.set("character.era", 0.25);
         }},
        {"Inharmonic Bloom", "Pad", nullptr, [](R r) {
             // Clangorous: carriers at 1, 2.71 and 4.19 times the key, the upper ones blooming
             // late, and a 1.41 modulator roughening the fundamental.
             pad(r, kSine, 0, 0.9, 2.5, 0.0);
             r.osc(1, kSine, 0, 2.71, 3).carrier(1, 0.7).env(1, 1.3, 3.0, 0.8, 2.5);
             r.osc(3, kSine, 0, 4.19, -3).carrier(3, 0.55).level(3, 1).env(3, 1.8, 3.0, 0.7, 2.5);
             r.osc(2, kSine, 0, 1.41).mod(2, 0, 0.3).mod(2, 1, 0.0).env(2, 1.0, 3.0, 0.6, 2.5);
             r.volume(0.75);
         }},
        {"Warm Wavetable Pad", "Pad", nullptr, [](R r) {
             pad(r, kSawBuild, 0.7, 0.6, 2.0, 0.1);
             r.filter(kLP24, 1600, 0.15, 0.4, 1.0).modEnv(1, 1.2, 2.0, 0.6, 2.0);
         }},
        {"Ring Halo", "Pad", nullptr, [](R r) {
             pad(r, kSine, 0, 0.7, 2.5, 0.0);
             r.op(0, "mode", kRing).osc(2, kSine, 0, 1.5).mod(2, 0, 0.8).carrier(1, 0.5);
             r.chorus(0.5, 0.35, 0.6, 0.9);
         }},

        // ---- Lead
        {"FM Razor Lead", "Lead", nullptr, [](R r) {
             // Razor: a full saw carrier under a feedback-driven sine modulator, driven hard and
             // left open, so the edge reaches past 5 kHz.
             lead(r, kSawBuild, 1.0, 0.45, 0.05);
             inPhaseUnison(r);
             r.mod(1, 1, 0.75).osc(3, kSine, 0, 3.0).filter(kLP12, 12000, 0.25);
             r.set("filter.drive", 0.45).set("character.tilt", 0.4);
         }},
        {"Vowel Talk Lead", "Lead", nullptr, [](R r) {
             lead(r, kVowels, 0.0, 0.1, 0.08);
             r.lfo(2, kLfoTriangle, 1.3).route("lfo2", "op.wave", 0.5, 0).route("lfo2", "op.wave", 0.5, 2);
             r.chorus(0.3, 5.5, 0.3, 0.6).volume(1.6);
             formantBody(r, 3, 0.35, {0, 2});
         }},
        {"PWM Sync Lead", "Lead", nullptr, [](R r) {
             // A pulse lead whose upper voice is hard-synced to it and swept by an envelope; the
             // pulse width moves slowly.
             lead(r, kPwm, 0.3, 0.1, 0.06);
             r.lfo(2, kLfoTriangle, 0.5).route("lfo2", "op.wave", 0.3, 0);
             r.op(2, "sync.source", 0).osc(2, kPwm, 0.5, 1.5).carrier(2, 0.55);
             r.modEnv(1, 0.002, 0.9, 0.25, 0.3).route("env1", "op.pitch", 0.5, 2);
             blockDc(r); // narrow pulses hold a DC offset
         }},
        {"Glide Solo", "Lead", nullptr, [](R r) {
             lead(r, kMorph, 0.35, 0.15, 0.25);
         }},
        {"Feedback Snarl", "Lead", nullptr, [](R r) {
             // Fed-back sine carriers, driven. A fed-back carrier holds a DC offset, so a 30 Hz
             // high-pass takes the place of a low-pass; the feedback stays below the point where
             // the top turns to hiss.
             lead(r, kSine, 0, 0.2, 0.05, kMono);
             r.mod(0, 0, 0.78).mod(2, 2, 0.62).filter(kHP12, 30, 0.0).set("filter.drive", 0.5);
         }},
        {"Drift Solo", "Lead", nullptr, [](R r) {
             // A drifting solo: two loosely tuned voices that wander in pitch, a light chorus.
             lead(r, kSawBuild, 0.8, 0.1, 0.12);
             r.set("voice.humanize.drift", 0.7).set("character.drift.amount", 0.8).filter(kLP12, 3500, 0.2, 0.5);
             r.unison(2, 9, 0.35).chorus(0.25, 0.3, 0.5, 0.8);
         }},
        {"Cutting Unison Lead", "Lead", nullptr, [](R r) {
             lead(r, kSawBuild, 1.0, 0.15, 0.05);
             r.unison(3, 22, 0.5).set("voice.maxVoices", 6).filter(kLP12, 8000, 0.1);
         }},

        // ---- Bass
        {"Sub Sine FM", "Bass", nullptr, [](R r) {
             // A sine an octave down with a touch of FM and a sine at the key, so that the played
             // pitch still carries it on small speakers.
             bass(r, kSine, 0, 0.12, 600, 0.6);
             r.carrier(0, 0.9).carrier(2, 0.32).mod(3, 0, 0.0).env(0, 0.004, 0.6, 0.9, 0.3).env(2, 0.004, 0.6, 0.8, 0.3);
         }},
        {"DX Growl Bass", "Bass", nullptr, [](R r) {
             bass(r, kSine, 0, 0.62, 1700, 0.4);
             r.mod(1, 1, 0.4).lfo(2, kLfoSine, 3.0).route("lfo2", "op.level", 0.3, 1);
             inPhaseUnison(r);
         }},
        {"Reso Bass Grind", "Bass", nullptr, [](R r) {
             // Grind: a driven resonant saw that bites on the attack and settles to a lower level.
             bass(r, kSawBuild, 1.0, 0.2, 500, 0.3);
             r.filter(kLP24, 450, 0.7, 0.3, 3.0).set("filter.drive", 0.6).volume(0.65);
             r.env(0, 0.003, 0.3, 0.2, 0.15).env(2, 0.003, 0.3, 0.25, 0.15);
         }},
        {"Metallic Sub Punch", "Bass", nullptr, [](R r) {
             bass(r, kSine, 0, 0.45, 800, 0.25);
             r.osc(1, kSine, 0, 3.5).pitchEnv(5, 0.03);
         }},
        {"Slide Squelch", "Bass", nullptr, [](R r) {
             // Squelch: a square wave into a near-self-oscillating, driven low-pass whose envelope
             // sweeps long and follows the key; legato notes slide.
             bass(r, kSquareBuild, 0.8, 0.15, 450, 0.3);
             r.filter(kLP24, 300, 0.8, 0.3, 4.0).modEnv(1, 0.002, 0.6, 0.1, 0.2).set("filter.drive", 0.25);
             r.mono(kLegato, 0.12).set("voice.slideTime", 0.1);
         }},
        {"Wobble Bass", "Bass", nullptr, [](R r) {
             // The tempo-synced LFO sweeps the resonant low-pass over three octaves, starting open.
             bass(r, kSawBuild, 1.0, 0.25, 500, 1.0);
             r.filter(kLP24, 420, 0.55, 0.3, 0.0).lfo(2, kLfoSine, 3.0).lfoTempo(2, "1/8");
             r.set("lfo2.keySync", 1).set("lfo2.phase", 0.25).route("lfo2", "cutoff", 0.4);
         }},
        {"Poly Chord Bass FM", "Bass", nullptr, [](R r) {
             bass(r, kSine, 0, 0.4, 800, 0.4);
             r.chord("Fifth");
         }},

        // ---- Keys/Bell
        {"Glass Mallet", "Keys/Bell", nullptr, [](R r) {
             // Glass struck with a hard mallet: a seventh-harmonic modulator that rings on with the
             // note and a short fourteenth-harmonic ping on the second carrier.
             bell(r, 7.0, 0.7, 1.4, 0.6);
             r.env(1, 0.001, 1.2, 0.0, 0.6).osc(3, kSine, 0, 14.0).mod(3, 2, 0.55).env(3, 0.001, 0.4, 0.0, 0.1);
         }},
        {"Music Box Bell", "Keys/Bell", nullptr, [](R r) {
             bell(r, 5.0, 0.3, 2.5, 1.0);
             r.transpose(12).osc(2, kSine, 0, 3.0).osc(3, kSine, 0, 9.0);
         }},
        {"Digital Marimba", "Keys/Bell", nullptr, [](R r) {
             bell(r, 4.0, 0.3, 0.6, 0.3);
             r.osc(2, kSine, 0, 4.0).carrier(2, 0.25).env(2, 0.001, 0.2, 0.0, 0.1);
             r.env(0, 0.002, 1.0, 0.0, 0.3); // the bar rings on under the strike
         }},
        {"Crystal Chimes", "Keys/Bell", nullptr, [](R r) {
             bell(r, 3.11, 0.35, 3.5, 2.0);
             r.transpose(12).chorus(0.4, 0.5, 0.5, 0.9);
         }},
        {"Metallic Kalimba", "Keys/Bell", nullptr, [](R r) {
             // Metallic: tines at 1 and 6.27 times the key under a lasting 2.76 modulator, so the
             // clangorous sidebands ring with the note.
             bell(r, 2.76, 0.6, 1.4, 0.5);
             r.env(1, 0.001, 1.2, 0.0, 0.5).osc(2, kSine, 0, 6.27).carrier(2, 0.5).env(2, 0.001, 0.8, 0.0, 0.2);
             r.osc(3, kSine, 0, 2.76, 3);
         }},
        {"FM Vibraphone", "Keys/Bell", nullptr, [](R r) {
             bell(r, 4.0, 0.25, 3.0, 1.5);
             r.lfo(2, kLfoSine, 5.5).route("lfo2", "amp", 0.25).volume(0.7);
         }},
        {"Toy Piano", "Keys/Bell", nullptr, [](R r) {
             // A toy piano: a short, hard seventh-harmonic tine over a strong octave.
             bell(r, 7.0, 0.45, 0.6, 0.3);
             r.osc(2, kSine, 0, 2.0).carrier(2, 0.4);
         }},
        {"Bell Pad Hybrid", "Keys/Bell", nullptr, [](R r) {
             bell(r, 3.5, 0.4, 2.5, 2.0);
             r.osc(2, kSawBuild, 0.5, 1.0, 5).osc(3, kSine, 0, 1.0).mod(3, 2, 0.05);
             r.env(2, 0.6, 2.0, 0.8, 2.0).carrier(2, 0.25).unison(2, 10, 0.6).chorus(0.4, 0.4, 0.5, 0.8);
         }},
        {"Sparse Garden", "Keys/Bell", nullptr, [](R r) {
             bell(r, 2.0, 0.15, 2.5, 1.5);
             r.osc(0, kSparse, 0.3, 1.0).osc(2, kSparse, 0.8, 2.0).chorus(0.3, 0.5, 0.5, 0.8);
         }},

        // ---- Organ/Chord
        {"Drawbar Organ", "Organ/Chord", nullptr, [](R r) {
             organ(r, 0.6, 0.8, 0.6, 0.3, 0.3);
         }},
        {"Gospel Chord Stab", "Organ/Chord", nullptr, [](R r) {
             // A stab: the chord is struck and dies away within a second and a half.
             organ(r, 0.3, 0.8, 0.5, 0.3, 0.2);
             r.chord("Dom7");
             for (int n = 0; n < 4; ++n)
                 r.env(n, 0.004, 0.9, 0.0, 0.2).curves(n, 0, 3, 4);
         }},
        {"Sus Chord Bloom", "Organ/Chord", nullptr, [](R r) {
             pad(r, kSawBuild, 0.5, 0.5, 1.8, 0.1);
             r.chord("Sus4").filter(kLP12, 2500, 0.1, 0.3);
         }},
        {"Add9 Bloom", "Organ/Chord", nullptr, [](R r) {
             pad(r, kMorph, 0.3, 0.4, 1.8, 0.1);
             r.chord("Add9", 0.02);
         }},
        {"Quartal Cluster", "Organ/Chord", nullptr, [](R r) {
             organ(r, 0.0, 0.8, 0.5, 0.2);
             r.chord("Quartal").volume(0.65);
         }},

        // ---- Perc/FX
        {"Laser Zap FM", "Perc/FX", nullptr, [](R r) {
             perc(r, kSine, 0, 0.35);
             r.mod(1, 0, 0.4).pitchEnv(36, 0.25).set("pitchEnv.l0", 1).set("pitchEnv.l1", 0);
         }},
        {"Bit Crush Blip", "Perc/FX", nullptr, [](R r) {
             perc(r, kCrush, 0.7, 0.18);
             r.op(0, "warp.type", kCrushWarp).op(0, "warp.amount", 0.6).set("character.era", 0.6).transpose(12);
         }},
        {"Wind Noise Pad", "Perc/FX", nullptr, [](R r) {
             // Wind: two slow noise waves at fixed pitches through a band-pass that wanders.
             pad(r, kNoise, 0.3, 0.8, 2.0, 0.0);
             r.osc(0, kNoise, 0.3, 1.0).op(0, "fixed", 1).op(0, "fixedHz", 9.3);
             r.osc(1, kNoise, 0.8, 1.0).op(1, "fixed", 1).op(1, "fixedHz", 13.7);
             r.filter(kBP, 900, 0.5, 0.3).lfo(2, kLfoSmooth, 0.3).route("lfo2", "cutoff", 0.06).volume(2.0);
         }},
        {"Data Glitch", "Perc/FX", nullptr, [](R r) {
             perc(r, kChip, 0.5, 0.5);
             r.lfo(2, kLfoSampleHold, 12.0).route("lfo2", "op.wave", 0.5, 0).route("lfo2", "pitch", 0.3);
             r.env(0, 0.001, 0.5, 0.2, 0.1).chorus(0.2, 5.5, 0.3, 0.5);
         }},

        // ---- Drone
        {"Feedback Drone", "Drone", nullptr, [](R r) {
             drone(r, kSine, 0, 1.0);
             r.mod(0, 0, 0.55).mod(2, 2, 0.45);
             blockDc(r);
         }},
        {"Twin Loop Drift", "Drone", nullptr, [](R r) {
             drone(r, kOrganic, 0.3, 1.2);
             // Two carriers whose envelopes loop at different lengths, drifting in and out of step.
             r.env(0, 1.3, 1.7, 0.45, 3.0).env(2, 1.9, 2.3, 0.4, 3.0);
             r.op(0, "env.loop", 1).op(2, "env.loop", 1);
             r.lfo(2, kLfoSine, 0.11).route("lfo2", "op.pan", 0.7, 0).route("lfo2", "op.pan", -0.7, 2);
             blockDc(r);
         }},
        {"Sync Sweep Drone", "Drone", nullptr, [](R r) {
             drone(r, kSyncSweep, 0.2, 1.0);
             r.route("lfo2", "op.wave", 0.4, 2);
         }},
        {"Formant Whale", "Drone", nullptr, [](R r) {
             drone(r, kFormantSweep, 0.2, 1.5);
             r.transpose(-12).pitchEnv(-3, 1.5).set("pitchEnv.l0", 1);
             r.route("lfo1", "op.wave", 0.4, 2);
             // The high-pass follows the key, so the lowest notes (an octave down) keep their
             // fundamental.
             blockDc(r);
             r.set("filter.keytrack", 1);
         }},
        {"Crushed Ambience", "Drone", nullptr, [](R r) {
             drone(r, kCrush, 0.5, 1.2);
             r.set("character.era", 0.45).chorus(0.55, 0.25, 0.7, 1.0);
         }},
        {"Reso Sweep Cavern", "Drone", nullptr, [](R r) {
             drone(r, kResoSweep, 0.4, 1.0);
             r.filter(kLP24, 1400, 0.4, 0.2).route("lfo2", "cutoff", 0.03);
         }},

        // ---- Showcase
        {"Cosmic Cathedral", "Showcase", nullptr, [](R r) {
             pad(r, kOrganic, 0.4, 0.8, 3.0, 0.15);
             r.osc(3, kSine, 0, 4.0).carrier(3, 0.25).level(3, 0.6).env(3, 1.5, 3.0, 0.6, 3.0);
             r.unison(3, 20, 0.9).chorus(0.55, 0.3, 0.7, 1.0).lfo(2, kLfoSmooth, 0.1).route("lfo2", "op.wave", 0.3, 0);
         }},
        {"Mega Unison Digital", "Showcase", nullptr, [](R r) {
             pad(r, kSawBuild, 1.0, 0.2, 1.2, 0.2);
             r.unison(3, 40, 1.0).chorus(0.4, 5.5, 0.3, 0.9).set("character.hq", 1);
             blockDc(r);
         }},
        {"Morph Engine A/B", "Showcase", nullptr, [](R r) {
             pad(r, kSine, 0, 0.3, 1.5, 0.1);
             r.set("routing.morphOn", 1).set("routing.morph", 0.2);
             r.osc(3, kSine, 0, 3.0).level(3, 1).env(3, 0.05, 1.0, 0.8, 1.0);
             r.carrierB(0, 0.4).carrierB(1, 0.4).carrierB(3, 0.3).modB(2, 0, 0.6).modB(3, 1, 0.5).modB(3, 3, 0.4);
             r.lfo(2, kLfoTriangle, 0.25).set("lfo2.unipolar", 1).route("lfo2", "morph", 0.8);
             r.macro(1, "Morph", 0.0).macroMap(1, "morph", 1.0);
         }},
        {"Macro Beast", "Showcase", nullptr, [](R r) {
             lead(r, kSawBuild, 0.8, 0.25, 0.05, kPoly);
             r.set("voice.maxVoices", 12).unison(2, 16, 0.7).filter(kLP24, 2500, 0.35, 0.4, 1.5);
             r.macro(1, "Bite", 0.4).macroMap(1, "index", 1.0).macroMap(1, "cutoff", 0.05);
             r.macro(2, "Width", 0.5).macroMap(2, "op.pan", 0.6, 0).macroMap(2, "op.pan", -0.6, 2);
             r.macro(3, "Growl", 0.3).macroMap(3, "op.feedback", 0.6, 1).macroMap(3, "drive", 0.6);
             r.macro(4, "Motion", 0.5).macroMap(4, "lfo2Rate", 0.5).route("lfo2", "op.wave", 0.2, 0, "macro4");
             r.lfo(2, kLfoSine, 0.8).volume(0.7);
         }},
        {"Ring Chord Monster", "Showcase", nullptr, [](R r) {
             pad(r, kSawBuild, 0.6, 0.05, 1.0, 0.1);
             r.op(0, "mode", kRing).osc(2, kSine, 0, 1.5).mod(2, 0, 0.7).chord("Minor");
             r.env(0, 0.01, 1.0, 0.8, 1.0).env(1, 0.01, 1.0, 0.8, 1.0).unison(1, 0, 0);
             r.filter(kLP12, 3500, 0.3).set("filter.drive", 0.4).volume(0.75);
         }},
        {"Full Matrix Overdrive", "Showcase", nullptr, [](R r) {
             lead(r, kSine, 0, 0.35, 0.0, kPoly);
             inPhaseUnison(r);
             r.set("voice.maxVoices", 12);
             r.mod(0, 1, 0.3).mod(1, 2, 0.3).mod(2, 3, 0.3).mod(3, 0, 0.3).mod(1, 1, 0.4);
             r.filter(kLP24, 3000, 0.3, 0.4).set("filter.drive", 0.8).volume(0.8);
         }},

        // ---- Wide variants
        {"DX Growl Bass Wide", "Bass", nullptr, [](R r) {
             bass(r, kSine, 0, 0.62, 1700, 0.4);
             r.mod(1, 1, 0.4).lfo(2, kLfoSine, 3.0).route("lfo2", "op.level", 0.3, 1);
             inPhaseUnison(r);
             widen(r);
         }},
        {"Wobble Bass Wide", "Bass", nullptr, [](R r) {
             // The tempo-synced LFO sweeps the resonant low-pass over three octaves, starting open.
             bass(r, kSawBuild, 1.0, 0.25, 500, 1.0);
             r.filter(kLP24, 420, 0.55, 0.3, 0.0).lfo(2, kLfoSine, 3.0).lfoTempo(2, "1/8");
             r.set("lfo2.keySync", 1).set("lfo2.phase", 0.25).route("lfo2", "cutoff", 0.4);
             widen(r);
         }},
        {"FM Vibraphone Wide", "Keys/Bell", nullptr, [](R r) {
             bell(r, 4.0, 0.25, 3.0, 1.5);
             r.lfo(2, kLfoSine, 5.5).route("lfo2", "amp", 0.25).volume(0.7);
             widen(r);
         }},
        {"Drawbar Organ Wide", "Organ/Chord", nullptr, [](R r) {
             organ(r, 0.6, 0.8, 0.6, 0.3, 0.3);
             widen(r);
         }},
        {"FM Razor Lead Wide", "Lead", nullptr, [](R r) {
             // Razor: a full saw carrier under a feedback-driven sine modulator, driven hard and
             // left open, so the edge reaches past 5 kHz. Its carriers sit closer to the centre
             // than widen puts them: panned far apart, each channel kept the DC offset of the
             // driven voices that its side carries.
             lead(r, kSawBuild, 1.0, 0.45, 0.05);
             inPhaseUnison(r);
             r.mod(1, 1, 0.75).osc(3, kSine, 0, 3.0).filter(kLP12, 12000, 0.25);
             r.set("filter.drive", 0.45).set("character.tilt", 0.4);
             widen(r);
             r.op(0, "pan", -0.3).op(2, "pan", 0.3);
         }},
    };
}

std::vector<PresetDesign> factoryBank()
{
    return {
        // ---- Strings (PAD)
        {"Velvet Strings", "Strings", "PAD", [](R r) { strings(r, 0.45, 1.2, 0.4); }},
        {"Silk Ensemble", "Strings", "PAD", [](R r) {
             // Silk: bowed-body waves instead of saws, a soft octave saw above, a wide slow chorus.
             strings(r, 0.3, 1.0, 0.55);
             r.osc(0, kBowed, 0.7, 1.0, -9).osc(1, kBowed, 0.75, 1.0, 9).osc(2, kSawBuild, 0.5, 2.0, 3).carrier(2, 0.2);
             r.unison(3, 22, 0.9).chorus(0.6, 0.25, 0.8, 1.0).filter(kLP12, 5000, 0.1, 0.5);
         }},
        {"Slow Strings", "Strings", "PAD", [](R r) { strings(r, 1.2, 1.8, 0.35); }},
        {"Warm Section", "Strings", "PAD", [](R r) {
             // Warm: an odd-weighted reed wave beside the saw under a low, key-tracked 24 dB filter;
             // a tight section with a little player-to-player detune.
             strings(r, 0.5, 1.3, 0.15);
             r.osc(0, kReed, 0.3, 1.0, -5).osc(1, kSawBuild, 0.5, 1.0, 5).filter(kLP24, 1300, 0.15, 0.6);
             r.unison(2, 10, 0.5).set("voice.humanize.detune", 6);
         }},
        {"Bright Strings", "Strings", "PAD", [](R r) {
             strings(r, 0.3, 1.0, 0.9);
             r.set("character.tilt", 0.4).filter(kLP12, 9000, 0.15, 0.5);
             keyBalance(r, -0.75);
         }},
        {"Chamber Pad", "Strings", "PAD", [](R r) {
             // A small chamber group: two voices, little chorus, a quicker vibrato, long release.
             strings(r, 0.25, 1.5, 0.3);
             r.unison(2, 6, 0.5).chorus(0.15, 0.6, 0.3, 0.6).lfo(1, kLfoSine, 5.8, 0.25, 0.6);
         }},
        {"Distant Violins", "Strings", "PAD", [](R r) {
             strings(r, 0.7, 2.0, 0.5);
             r.transpose(12).filter(kLP12, 3000, 0.1, 0.3).chorus(0.55, 0.3, 0.6, 1.0);
         }},
        {"Soft Cellos", "Strings", "PAD", [](R r) {
             strings(r, 0.5, 1.3, 0.25);
             r.transpose(-12).osc(2, kBowed, 0.1, 1.0);
             keyBalance(r, -0.75);
         }},

        // ---- Choir (PAD)
        {"Morning Choir", "Choir", "PAD", [](R r) {
             // Open and clear: an a-to-e vowel with a higher low-pass.
             choir(r, 0.12, 0.5, 1.4);
             r.filter(kLP12, 4200, 0.2, 0.0);
         }},
        {"Hymn Voices", "Choir", "PAD", [](R r) { choir(r, 0.6, 0.7, 1.8); r.unison(2, 8, 0.5); }},
        {"Aah Pad", "Choir", "PAD", [](R r) {
             // A slow, wide "aah": three voices spread far, a darker low-pass and a long release.
             choir(r, 0.0, 0.9, 2.4);
             r.unison(3, 20, 0.9).filter(kLP12, 2400, 0.1, 0.0).chorus(0.55, 0.2, 0.7, 1.0);
         }},
        {"Cathedral Choir", "Choir", "PAD", [](R r) { choir(r, 0.1, 0.9, 2.5); r.chorus(0.6, 0.3, 0.7, 1.0); }},
        {"Soft Ooh", "Choir", "PAD", [](R r) { choir(r, 0.62, 0.6, 1.5); r.filter(kLP12, 1800, 0.1); }},
        {"Angel Voices", "Choir", "PAD", [](R r) { choir(r, 0.45, 0.8, 2.0); r.transpose(12); }},

        // ---- Pad (PAD)
        {"Glass Halo", "Pad", "PAD", [](R r) {
             // A quicker, wider glass: a fifth-harmonic modulator and a double-octave partial with a
             // little feedback, spread over three unison voices.
             pad(r, kSine, 0, 0.35, 2.2, 0.0);
             r.osc(2, kSine, 0, 5.0).level(2, 0.9).env(2, 0.4, 2.0, 0.7, 2.2).mod(2, 0, 0.55).mod(2, 1, 0.55);
             r.osc(3, kSine, 0, 4.0, -5).carrier(3, 0.3).level(3, 1).env(3, 0.6, 2.0, 0.8, 2.2).mod(3, 3, 0.2);
             r.unison(3, 10, 1.0).chorus(0.55, 0.5, 0.6, 1.0).volume(0.7);
         }},
        {"Crystal Pad", "Pad", "PAD", [](R r) {
             pad(r, kHarmonicSweep, 0.6, 0.4, 1.8, 0.1);
         }},
        {"Frosted Pad", "Pad", "PAD", [](R r) {
             // A soft triangle pad dusted with air: a band of noise around 6.5 kHz (a sine carrier
             // fixed there, modulated by a slow noise wave) that breathes slowly.
             pad(r, kMorph, 0.25, 0.5, 2.0, 0.0);
             r.osc(2, kNoise, 0.6, 1.0).op(2, "fixed", 1).op(2, "fixedHz", 13).level(2, 1).env(2, 0.5, 1.0, 1.0, 2.0);
             r.mod(2, 0, 0.0).mod(2, 1, 0.0).mod(2, 3, 0.55);
             r.osc(3, kSine, 0, 1.0).op(3, "fixed", 1).op(3, "fixedHz", 6500).carrier(3, 0.14).level(3, 1);
             r.env(3, 0.9, 1.5, 0.7, 2.0).velSens(3, 0.2);
             r.set("character.tilt", 0.2);
             r.lfo(2, kLfoSmooth, 0.3).route("lfo2", "op.level", 0.25, 3);
         }},
        {"DX Shimmer", "Pad", "PAD", [](R r) {
             pad(r, kSine, 0, 0.3, 1.8, 0.35);
             r.osc(2, kSine, 0, 14.0).chorus(0.5, 5.5, 0.2, 1.0);
         }},
        {"Ice Field", "Pad", "PAD", [](R r) {
             // Sparse partials an octave up; a low-pass at 9 kHz keeps them from piling up above
             // the range that the ear and a 32 kHz measurement share.
             pad(r, kSparse, 0.7, 0.7, 2.5, 0.1);
             r.transpose(12).volume(1.2).filter(kLP12, 9000, 0.0);
             keyBalance(r, 2.0);
         }},
        {"Silver Air", "Pad", "PAD", [](R r) {
             pad(r, kHarmonicSweep, 0.9, 0.6, 2.0, 0.05);
             r.osc(3, kNoise, 0.4, 1.0).carrier(3, 0.05).level(3, 1).env(3, 0.8, 1.0, 0.5, 1.5);
             r.filter(kLP12, 9000, 0.0); // the air stays below 9 kHz
             keyBalance(r, 2.5);
         }},
        {"Celestial Pad", "Pad", "PAD", [](R r) {
             // Celestial: an octave-up sine voice, lit by a fourth-harmonic modulator, shimmering
             // over the organic waves; wide.
             pad(r, kOrganic, 0.6, 0.8, 2.5, 0.1);
             r.osc(3, kSine, 0, 2.0, 7).carrier(3, 0.35).level(3, 1).env(3, 1.4, 2.0, 0.8, 3.0);
             r.osc(2, kSine, 0, 4.0).mod(2, 3, 0.35);
             r.unison(3, 18, 0.9).chorus(0.55, 0.25, 0.7, 1.0);
         }},
        {"Warm Blanket", "Pad", "PAD", [](R r) {
             pad(r, kSawBuild, 0.5, 0.6, 1.8, 0.1);
             r.filter(kLP24, 1800, 0.1, 0.4);
         }},
        {"Velvet Haze", "Pad", "PAD", [](R r) {
             // Haze: a reed wave smeared by a wide detune and a deep, slow chorus.
             pad(r, kReed, 0.4, 1.1, 2.0, 0.05);
             r.unison(3, 28, 0.9).chorus(0.7, 0.18, 0.9, 1.0).filter(kLP12, 1800, 0.1, 0.3).volume(0.55);
         }},
        {"Sine Cloud", "Pad", "PAD", [](R r) {
             pad(r, kSine, 0, 0.8, 2.5, 0.05);
             r.unison(3, 14, 0.8).volume(0.7);
         }},
        {"Deep Comfort", "Pad", "PAD", [](R r) {
             pad(r, kSawBuild, 0.4, 0.7, 2.0, 0.1);
             r.transpose(-12).filter(kLP24, 900, 0.1, 0.4);
         }},
        {"Gentle Glow", "Pad", "PAD", [](R r) {
             // Near-sine waves under a soft low-pass, with a slow tremolo.
             pad(r, kMorph, 0.15, 0.9, 2.4, 0.05);
             r.filter(kLP12, 1400, 0.1, 0.5).lfo(2, kLfoSine, 0.35).route("lfo2", "amp", 0.12).volume(0.75);
         }},
        {"Night Pad", "Pad", "PAD", [](R r) {
             // Night: a hollow square pad under a low, slowly wandering 24 dB filter, spread wide,
             // with a long release.
             pad(r, kSquareBuild, 0.4, 0.7, 4.0, 0.05);
             r.filter(kLP24, 900, 0.3, 0.3).lfo(2, kLfoSmooth, 0.25).route("lfo2", "cutoff", 0.15);
             r.unison(3, 16, 1.0).chorus(0.6, 0.2, 0.8, 1.0).volume(0.65);
         }},
        {"Calm Water", "Pad", "PAD", [](R r) {
             // Water: a sine pad whose third-harmonic shimmer ripples at random, spread wide.
             pad(r, kSine, 0, 0.9, 2.5, 0.0);
             r.osc(2, kSine, 0, 3.0).mod(2, 0, 0.35).mod(2, 1, 0.35);
             r.lfo(2, kLfoSmooth, 1.6).route("lfo2", "op.level", 0.6, 2).unison(3, 12, 1.0).volume(0.7);
         }},

        // ---- Strings (PAD): string machines
        {"String Machine", "Strings", "PAD", [](R r) {
             // The string machine: saws in octaves, bright, a deep fast ensemble chorus.
             strings(r, 0.3, 0.9, 0.8);
             r.osc(2, kSawBuild, 0.8, 2.0).chorus(0.7, 0.9, 0.8, 1.0);
         }},
        {"Solid Ensemble", "Strings", "PAD", [](R r) {
             // A solid, organ-like ensemble: hollow square waves an octave apart and a fast chorus.
             strings(r, 0.2, 0.8, 0.6);
             r.osc(0, kSquareBuild, 0.7, 1.0, -6).osc(1, kSquareBuild, 0.7, 2.0, 6).carrier(1, 0.35);
             r.chorus(0.6, 1.1, 0.45, 0.9).filter(kLP12, 4000, 0.2, 0.5);
         }},
        {"Vintage Strings", "Strings", "PAD", [](R r) {
             strings(r, 0.35, 1.2, 0.5);
             r.set("character.era", 0.2).set("character.drift.amount", 0.3);
         }},
        {"Retro Ensemble", "Strings", "PAD", [](R r) {
             // A darker pulse ensemble whose pulse width moves, slower to speak.
             strings(r, 0.6, 1.0, 0.55);
             r.osc(0, kPwm, 0.2, 1.0, -6).osc(1, kPwm, 0.2, 1.0, 6).chorus(0.6, 0.5, 0.6, 1.0);
             r.filter(kLP24, 2200, 0.2, 0.4).lfo(2, kLfoTriangle, 0.6).route("lfo2", "op.wave", 0.35, 0);
         }},

        // ---- Pad (PAD): poly synth pads
        {"Poly Pad", "Pad", "PAD", [](R r) {
             pad(r, kSawBuild, 0.9, 0.3, 1.5, 0.1);
             r.filter(kLP24, 2200, 0.2, 0.4, 1.0).modEnv(1, 0.6, 1.5, 0.5, 1.5);
         }},
        {"Warm Saw Pad", "Pad", "PAD", [](R r) {
             // Warm and full: saws with the second one an octave down, a slower swell.
             pad(r, kSawBuild, 0.8, 0.7, 1.6, 0.05);
             r.osc(1, kSawBuild, 0.7, 0.5, 4).filter(kLP24, 1500, 0.15, 0.4);
         }},
        {"Sweep Pad", "Pad", "PAD", [](R r) {
             // A resonant 24 dB low-pass sweeping up over 2.5 s and settling back.
             pad(r, kSawBuild, 0.9, 0.5, 2.0, 0.05);
             r.filter(kLP24, 450, 0.6, 0.3, 4.0).modEnv(1, 2.5, 2.0, 0.3, 2.0);
         }},
        {"Dark Saw Pad", "Pad", "PAD", [](R r) {
             pad(r, kSawBuild, 0.7, 0.5, 1.8, 0.05);
             r.filter(kLP24, 700, 0.15, 0.5);
             keyBalance(r, 1.5);
         }},
        {"Sunrise Pad", "Pad", "PAD", [](R r) {
             pad(r, kSawBuild, 0.8, 1.2, 2.0, 0.1);
             r.filter(kLP24, 600, 0.25, 0.3, 3.0).modEnv(1, 2.0, 1.0, 1.0, 2.0);
         }},
        {"Classic Poly", "Pad", "PAD", [](R r) {
             // A classic poly pad: a brighter pulse with a faster pulse-width sweep, two detuned
             // voices and a quicker chorus.
             pad(r, kPwm, 0.3, 0.2, 1.0, 0.05);
             r.filter(kLP12, 4000, 0.25, 0.4).lfo(2, kLfoTriangle, 0.7).route("lfo2", "op.wave", 0.4, 0);
             r.route("lfo2", "op.wave", -0.4, 1).unison(2, 10, 0.7).chorus(0.45, 0.9, 0.5, 0.8);
         }},

        // ---- Organ (PAD)
        {"Organ Pad", "Organ", "PAD", [](R r) {
             organ(r, 0.5, 0.8, 0.4, 0.2);
             for (int n = 0; n < 4; ++n)
                 r.env(n, 0.3, 1.0, 1.0, 1.0);
             r.unison(2, 10, 0.6).chorus(0.5, 0.5, 0.5, 0.9);
         }},
        {"Chapel Pad", "Organ", "PAD", [](R r) {
             organ(r, 0.7, 0.8, 0.3, 0.15);
             for (int n = 0; n < 4; ++n)
                 r.env(n, 0.25, 1.0, 1.0, 1.5);
             r.chorus(0.45, 0.4, 0.5, 0.9).volume(0.6);
         }},
        {"Soft Drawbars", "Organ", "PAD", [](R r) {
             // Hollow and soft: 16' under the odd-harmonic drawbar wave (1, 3, 5), slow chorus.
             organ(r, 0.4, 0.8, 0.0, 0.0);
             r.osc(1, kDrawbars, 3.0 / 15.0, 1.0).chorus(0.4, 0.5, 0.5, 0.8);
         }},

        // ---- Pad (PAD): breathy and evolving
        {"Breath Pad", "Pad", "PAD", [](R r) {
             // Breath: a band of noise around 1.4 kHz (a sine carrier fixed there, frequency
             // modulated by a slow noise wave) over a soft sine pad; the breath swells a little
             // ahead of the tone and fades with it.
             pad(r, kSine, 0, 0.6, 1.8, 0.15);
             r.osc(2, kNoise, 0.3, 1.0).op(2, "fixed", 1).op(2, "fixedHz", 11).level(2, 1).env(2, 0.3, 1.0, 1.0, 1.8);
             r.osc(3, kSine, 0, 1.0).op(3, "fixed", 1).op(3, "fixedHz", 1400).carrier(3, 0.3).level(3, 1);
             r.env(3, 0.4, 1.2, 0.6, 1.2).velSens(3, 0.4);
             r.mod(2, 0, 0.0).mod(2, 1, 0.0).mod(2, 3, 0.9).mod(3, 0, 0.0);
             r.filter(kLP12, 4000, 0.1, 0.0).volume(0.7);
         }},
        {"Airy Pad", "Pad", "PAD", [](R r) {
             // A high harmonic sweep over a band of air around 5 kHz (noise-modulated fixed sine).
             pad(r, kHarmonicSweep, 0.75, 0.6, 2.0, 0.0);
             r.osc(2, kNoise, 0.2, 1.0).op(2, "fixed", 1).op(2, "fixedHz", 11).level(2, 1).env(2, 0.5, 1.0, 1.0, 2.0);
             r.mod(2, 0, 0.0).mod(2, 1, 0.0).mod(2, 3, 0.55);
             r.osc(3, kSine, 0, 1.0).op(3, "fixed", 1).op(3, "fixedHz", 5000).carrier(3, 0.12).level(3, 1);
             r.env(3, 0.6, 1.0, 0.6, 1.5);
             // High notes of the sweep reach 16-24 kHz at a 48 kHz host rate; the air band stays
             // below 10 kHz.
             r.filter(kLP24, 10000, 0.0);
             keyBalance(r, 2.0);
         }},
        {"Whisper Pad", "Pad", "PAD", [](R r) {
             pad(r, kNoise, 0.2, 0.8, 2.0, 0.0);
             r.osc(2, kSine, 0, 1.0).carrier(2, 0.4).filter(kBP, 1200, 0.3, 0.8).volume(2.0);
         }},
        {"Mist Pad", "Pad", "PAD", [](R r) {
             // Mist: organic waves with a high noise veil, wide, with a long release.
             pad(r, kOrganic, 0.2, 0.9, 3.5, 0.05);
             r.osc(3, kNoise, 0.5, 1.0).op(3, "fixed", 1).op(3, "fixedHz", 21).carrier(3, 0.2).level(3, 1);
             r.env(3, 1.2, 1.5, 0.8, 3.5).filter(kLP12, 2500, 0.1, 0.4).unison(3, 14, 1.0);
         }},
        {"Slow Tide", "Pad", "PAD", [](R r) {
             // A tide: a very slow swell in, then the level and the filter rise and fall together
             // every ten seconds.
             pad(r, kMorph, 0.3, 2.2, 2.5, 0.1);
             r.lfo(2, kLfoSine, 0.1).route("lfo2", "cutoff", 0.08).route("lfo2", "amp", 0.25);
             r.filter(kLP12, 1800, 0.2, 0.3);
         }},
        {"Drifting Pad", "Pad", "PAD", [](R r) {
             pad(r, kSawBuild, 0.6, 0.7, 2.0, 0.1);
             r.set("voice.humanize.drift", 0.6).set("character.drift.amount", 0.7).filter(kLP24, 1800, 0.1, 0.3);
         }},
        {"Bowed Horizon", "Pad", "PAD", [](R r) {
             // Bowed bodies swelling in slowly, three voices wide.
             pad(r, kBowed, 0.4, 1.4, 2.8, 0.1);
             r.unison(3, 14, 0.8);
         }},
        {"Organic Bloom", "Pad", "PAD", [](R r) {
             // A bloom: as the note swells, a second envelope carries both carriers through the
             // organic spectra from their darkest to brighter waves, and a slow random LFO keeps
             // them drifting there.
             pad(r, kOrganic, 0.05, 1.6, 2.5, 0.15);
             r.modEnv(2, 2.0, 2.0, 0.7, 2.5).route("env2", "op.wave", 0.6, 0).route("env2", "op.wave", 0.5, 1);
             r.lfo(2, kLfoSmooth, 0.3).route("lfo2", "op.wave", 0.2, 0).route("lfo2", "op.wave", -0.2, 1);
         }},
        {"Vowel Drift", "Pad", "PAD", [](R r) {
             // Vowels that drift in slowly and linger.
             pad(r, kVowels, 0.2, 1.6, 3.5, 0.05);
             r.lfo(2, kLfoSmooth, 0.18).route("lfo2", "op.wave", 0.4, 0).route("lfo2", "op.wave", -0.3, 1);
             formantBody(r, 3, 0.4, {0, 1});
         }},

        // ---- Keys, Bell, Mallet, Organ, Keys, Pluck, Brass (CHORDS)
        {"Soft Tines", "Keys", "CHORDS", [](R r) {
             bell(r, 1.0, 0.3, 3.5, 0.5);
             r.osc(3, kSine, 0, 14.0).mod(3, 2, 0.25).env(3, 0.001, 0.15, 0.0, 0.1);
             r.lfo(2, kLfoSine, 4.0).route("lfo2", "pan", 0.3);
         }},
        {"Tubular Bell", "Bell", "CHORDS", [](R r) {
             // A tubular bell: a 3.76 modulator and a 2.76 partial, both off the harmonic series.
             bell(r, 3.76, 0.45, 4.5, 2.5);
             r.osc(2, kSine, 0, 2.76).carrier(2, 0.3);
         }},
        {"Soft Bell", "Bell", "CHORDS", [](R r) {
             // A small bell struck softly: a 5.19 modulator that rings on, over a 4.24 partial
             // nearly as strong as the fundamental; both off the harmonic series.
             bell(r, 5.19, 0.3, 3.0, 1.5);
             r.osc(2, kSine, 0, 4.24).carrier(0, 0.55).carrier(2, 0.6).env(1, 0.001, 2.0, 0.0, 1.5);
         }},
        {"Glass Chime", "Bell", "CHORDS", [](R r) {
             // A glass chime an octave up: a brighter, longer-ringing 4.77 modulator.
             bell(r, 4.77, 0.52, 3.0, 2.0);
             r.env(1, 0.001, 2.0, 0.0, 1.0).transpose(12).chorus(0.3, 0.5, 0.5, 0.8);
         }},
        {"Marimba", "Mallet", "CHORDS", [](R r) {
             bell(r, 4.0, 0.25, 0.5, 0.25);
             r.osc(2, kSine, 0, 10.0).carrier(2, 0.15).env(2, 0.001, 0.06, 0.0, 0.05);
         }},
        {"Vibraphone", "Mallet", "CHORDS", [](R r) {
             bell(r, 4.0, 0.2, 2.5, 1.5);
             r.lfo(2, kLfoSine, 5.0).route("lfo2", "amp", 0.3).volume(0.7);
         }},
        {"Kalimba Keys", "Mallet", "CHORDS", [](R r) {
             // A kalimba: a third-harmonic modulator, a quick pitch blip and a longer ring.
             bell(r, 3.0, 0.3, 1.4, 0.4);
             r.pitchEnv(0.4, 0.02);
         }},
        {"Jazz Organ", "Organ", "CHORDS", [](R r) {
             // Jazz: 16' and a bright 8' drawbar wave (harmonics 1, 4 and 8 up), a decaying
             // third-harmonic percussion with a key click, a little drive.
             organ(r, 0.7, 0.8, 0.0, 0.5, 0.3);
             r.osc(1, kDrawbars, 9.0 / 15.0, 1.0).env(3, 0.001, 0.35, 0.0, 0.05).set("filter.drive", 0.25);
             keyBalance(r, -1.0);
         }},
        {"Gospel Organ", "Organ", "CHORDS", [](R r) {
             // Gospel: the 8' voice is the fuller drawbar wave, driven a little, with a fast rotary
             // tremolo and vibrato.
             organ(r, 0.8, 0.8, 0.6, 0.5, 0.3);
             r.osc(1, kDrawbars, 10.0 / 15.0, 1.0).set("filter.drive", 0.35);
             r.lfo(2, kLfoSine, 6.7).route("lfo2", "amp", 0.12).route("lfo2", "pan", 0.25);
             r.vibrato(12, 6.5, 0.0, 0.0);
             keyBalance(r, -1.5);
         }},
        {"Soft Organ", "Organ", "CHORDS", [](R r) {
             // A flute stop: 8' and a quiet 4', a soft onset and a slow tremolo under a low-pass.
             organ(r, 0.12, 0.8, 0.25, 0.0);
             for (int n = 0; n < 4; ++n)
                 r.env(n, 0.02, 0.5, 1.0, 0.12);
             r.lfo(2, kLfoSine, 5.5).route("lfo2", "amp", 0.1).filter(kLP12, 2500, 0.1, 0.5);
             r.chorus(0.25, 0.4, 0.3, 0.5);
         }},
        {"Full Drawbars", "Organ", "CHORDS", [](R r) {
             // Every drawbar out: 16', 5 1/3', the all-out drawbar wave at 8' (harmonics 1-6 and
             // 8) and 1'; no percussion; a slow rotary (chorale) moving it across the field.
             organ(r, 0.7, 0.8, 0.5, 0.45);
             r.osc(1, kDrawbars, 1.0, 1.0).osc(2, kSine, 0, 1.5).osc(3, kSine, 0, 8.0).carrier(3, 0.35);
             r.lfo(2, kLfoSine, 0.8).route("lfo2", "pan", 0.4).route("lfo2", "amp", 0.08);
             r.set("filter.drive", 0.2).volume(0.9);
             keyBalance(r, -1.0);
         }},
        {"Funky Clav", "Keys", "CHORDS", [](R r) {
             pluck(r, kPwm, 0.6, 1.0, 0.3, 0.8);
             r.filter(kBP, 1500, 0.4, 0.6, 1.5).modEnv(1, 0.001, 0.3, 0.0, 0.1).volume(2.0);
         }},
        {"Koto Pluck", "Pluck", "CHORDS", [](R r) {
             pluck(r, kSine, 0, 3.0, 0.35, 1.2);
             r.pitchEnv(0.3, 0.03);
         }},
        {"Nylon Pluck", "Pluck", "CHORDS", [](R r) {
             pluck(r, kSawBuild, 0.5, 1.0, 0.2, 1.4);
             r.filter(kLP12, 2500, 0.1, 0.5, 2.0).modEnv(1, 0.001, 0.5, 0.0, 0.2);
         }},
        {"Brass Chords", "Brass", "CHORDS", [](R r) {
             brass(r, 0.12, 0.5);
             inPhaseUnison(r);
         }},
        {"Soft Brass", "Brass", "CHORDS", [](R r) {
             // Flugelhorn-like: little saw, a slow swell, a dark filter and a warm two-voice spread.
             brass(r, 0.2, 0.2);
             r.carrier(2, 0.1).env(0, 0.08, 0.6, 0.85, 0.3).filter(kLP12, 650, 0.1, 0.5, 1.8);
             r.unison(2, 8, 0.4).chorus(0.3, 0.4, 0.4, 0.7);
             inPhaseUnison(r);
         }},
        {"Bright Brass", "Brass", "CHORDS", [](R r) {
             // Bright: a fast rise to a high index, a strong saw layer, an open filter with a bigger
             // envelope sweep, a little drive and a lifted top.
             brass(r, 0.1, 1.0);
             inPhaseUnison(r);
             r.osc(2, kSawBuild, 1.0, 1.0, 5).carrier(2, 0.5).env(2, 0.15, 0.6, 0.8, 0.25);
             r.filter(kLP12, 1800, 0.2, 0.6, 3.0);
             r.set("filter.drive", 0.15).set("character.tilt", 0.15);
         }},

        // ---- Bass (BASS)
        {"FM Bass", "Bass", "BASS", [](R r) {
             // The classic FM bass: no filter, the brightness is the modulator's fast decay.
             bass(r, kSine, 0, 0.55, 900, 0.35);
             r.filter(kFilterOff, 6000, 0.1).env(1, 0.001, 0.25, 0.12, 0.1).env(3, 0.001, 0.08, 0.0, 0.1);
         }},
        {"Growl FM", "Bass", "BASS", [](R r) {
             // Growl: an octave modulator with heavy feedback whose depth throbs at 6 Hz, a more
             // open filter and drive.
             bass(r, kSine, 0, 0.62, 1400, 0.5);
             r.osc(1, kSine, 0, 2.0).mod(1, 1, 0.65).set("filter.drive", 0.5).volume(0.6);
             r.lfo(2, kLfoTriangle, 6.0).route("lfo2", "op.level", 0.45, 1);
         }},
        {"Upright Bass", "Bass", "BASS", [](R r) {
             bass(r, kBowed, 0.1, 0.1, 600, 0.7);
             r.env(0, 0.008, 0.7, 0.0, 0.2).env(2, 0.008, 0.9, 0.0, 0.2).curves(0, 0, 5, 4).curves(2, 0, 5, 4);
         }},
        {"Saw Bass", "Bass", "BASS", [](R r) {
             // A plain saw bass that sinks from its attack to a lower sustain.
             bass(r, kSawBuild, 1.0, 0.1, 800, 0.4);
             r.env(0, 0.003, 0.6, 0.45, 0.12).env(2, 0.003, 0.6, 0.5, 0.12);
         }},
        {"Filter Bass", "Bass", "BASS", [](R r) {
             // A plucked filter bass: the low-pass snaps shut within 150 ms and the note sinks to a
             // lower sustain.
             bass(r, kSawBuild, 0.9, 0.1, 350, 0.35);
             r.filter(kLP24, 260, 0.4, 0.3, 4.0).modEnv(1, 0.001, 0.15, 0.0, 0.1);
             r.env(0, 0.002, 0.5, 0.35, 0.1).env(2, 0.002, 0.5, 0.35, 0.1);
         }},

        // ---- Lead (LEAD)
        {"Soft Flute", "Lead", "LEAD", [](R r) {
             lead(r, kSine, 0, 0.08, 0.08);
             r.osc(3, kNoise, 0.2, 1.0).carrier(3, 0.05).mod(3, 2, 0).env(0, 0.06, 0.5, 0.9, 0.2);
         }},
        {"Brass Lead", "Lead", "LEAD", [](R r) {
             // A solo horn: a deeper index and a more open filter than the brass section, so it
             // cuts through and holds its edge.
             brass(r, 0.1, 0.7);
             inPhaseUnison(r);
             r.mod(1, 0, 0.6).filter(kLP12, 1400, 0.1, 0.6, 2.2);
             r.mono(kLegato, 0.06).set("voice.maxVoices", 4);
         }},
        {"Clarinet Lead", "Lead", "LEAD", [](R r) {
             lead(r, kReed, 0.3, 0.05, 0.07);
             r.osc(0, kSquareBuild, 0.4, 1.0).env(0, 0.04, 0.5, 0.9, 0.15);
         }},
        {"Reed Lead", "Lead", "LEAD", [](R r) {
             // A reed: odd-weighted wave, a breath of fixed noise, a bright key-tracked low-pass and
             // a slower, deeper vibrato.
             lead(r, kReed, 0.6, 0.12, 0.06);
             r.osc(3, kNoise, 0.4, 1.0).op(3, "fixed", 1).op(3, "fixedHz", 17).carrier(3, 0.2).mod(3, 2, 0.0);
             r.env(0, 0.03, 0.5, 0.85, 0.15).filter(kLP12, 3500, 0.15, 0.8);
             r.lfo(1, kLfoSine, 4.8, 0.25, 0.5);
         }},
        {"Vox Lead", "Lead", "LEAD", [](R r) {
             lead(r, kVowels, 0.05, 0.05, 0.1);
             r.lfo(2, kLfoSine, 0.6).route("lfo2", "op.wave", 0.15, 0).volume(1.6);
             formantBody(r, 3, 0.35, {0, 2});
         }},
        {"Ooh Lead", "Lead", "LEAD", [](R r) {
             lead(r, kVowels, 0.62, 0.03, 0.1);
             r.env(0, 0.05, 0.5, 0.9, 0.25).volume(1.6);
             formantBody(r, 3, 0.35, {0, 2});
         }},
    };
}

// Chorus rates above the registry's 5 Hz maximum kept verbatim in the bank text, for a few
// presets made with a faster chorus; readers clamp them to 5.
const char* const kFastChorusPresets[] = {"Vowel Talk Lead", "Data Glitch", "DX Shimmer"};

// Layer B plays a preset in the host's mode (Poly by default; Mono and Uni make it legato) and
// measures its level gain on the stored patch. A preset stored mono would be measured on one
// note of the loudness chord and played on all four, and one stored with more or fewer voices
// than Poly gives it would be measured with a different share of its chord notes stolen. So
// every preset is stored as the default mode plays it: Poly, with the voices that mode gives
// it. Its glide stays for the mono modes.
void storeAsPlayed(Patch& p)
{
    p.setValue("voice.mode", kPoly);
    p.setValue("voice.maxVoices", std::min(std::max(p.getValue("voice.unison.voices"), 1.0) * 12.0, 40.0));
}

// Largest output magnitude of the patch playing `notes` at `velocity` for 2.5 s at 32 kHz,
// rendered at 1/8 of its volume (so that the soft clip stays out of the way) and scaled back.
double chordPeak(const Patch& patch, std::initializer_list<int> notes, double velocity)
{
    constexpr double kProbe = 0.125;
    constexpr double kRate = 32000.0;
    constexpr int kBlock = 128;
    Patch quiet = patch;
    quiet.setValue("character.volume", patch.getValue("character.volume") * kProbe);
    quiet.sanitise();
    auto engine = std::make_unique<orvel::fm::Engine>(kRate, quiet);
    for (int note : notes)
        engine->addTimedEvent(orvel::fm::timedNote(0.01, note, velocity));
    std::vector<float> left(kBlock), right(kBlock);
    double peak = 0.0;
    for (int k = 0; k < static_cast<int>(2.5 * kRate / kBlock); ++k)
    {
        engine->process(left.data(), right.data(), kBlock, static_cast<double>(k) * kBlock / kRate);
        while (Patch* retired = engine->takeRetiredPatch())
            delete retired;
        for (int i = 0; i < kBlock; ++i)
            peak = std::max({peak, std::fabs(double(left[i])), std::fabs(double(right[i]))});
    }
    return peak / kProbe;
}

// Headroom: the output soft clip starts at 0.9. The volume is lowered (never raised) until, in
// every mode that layer B plays the preset in (envelope controls centred), a six-note chord at
// velocity 127 peaks at 0.8 and the loudness chord (four notes at velocity 100) at 0.7; the
// level gain of layer B restores the loudness afterwards.
void stageHeadroom(Patch& p)
{
    const double centred[4] = {0.5, 0.5, 0.5, 0.5};
    double full = 0.0, plain = 0.0;
    for (int mode = 0; mode < 3; ++mode)
    {
        const Patch played = PatchBuilder::buildLayerB(p, centred, mode);
        full = std::max(full, chordPeak(played, {48, 52, 55, 60, 64, 67}, 127.0));
        plain = std::max(plain, chordPeak(played, {48, 55, 60, 64}, 100.0));
    }
    double scale = 1.0;
    if (full > 0.8)
        scale = std::min(scale, 0.8 / full);
    if (plain > 0.7)
        scale = std::min(scale, 0.7 / plain);
    if (scale < 1.0)
    {
        const double volume = p.getValue("character.volume") * scale;
        p.setValue("character.volume", std::floor(volume * 1000.0) / 1000.0);
    }
}

std::string patchText(const PresetDesign& design)
{
    Recipe r(design.name);
    design.make(r);
    if (std::string(design.name) == "Init")
        r.p = Patch::makeDefault(); // the registry default, as it stands
    else
    {
        storeAsPlayed(r.p);
        stageHeadroom(r.p);
    }
    r.p.sanitise();
    std::string text = Patch::toJson(r.p);
    for (const char* name : kFastChorusPresets)
    {
        if (std::string(design.name) != name)
            continue;
        const std::string key = "\"rate\":5,\"depth\"";
        const size_t at = text.find(key);
        if (at == std::string::npos)
            recipeFailed = true;
        else
            text.replace(at, key.size(), "\"rate\":5.5,\"depth\"");
    }
    return text;
}

std::string quoted(const std::string& s)
{
    return "\"" + s + "\"";
}

bool writeBank(const std::string& path, const std::vector<PresetDesign>& designs)
{
    std::string out = "[\n";
    for (size_t i = 0; i < designs.size(); ++i)
    {
        const PresetDesign& design = designs[i];
        out += "{\"cat\":" + quoted(design.category);
        if (design.role != nullptr)
            out += ",\"role\":" + quoted(design.role);
        out += ",\"patch\":" + patchText(design) + "}";
        out += i + 1 < designs.size() ? ",\n" : "\n";
    }
    out += "]\n";
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << out;
    return static_cast<bool>(file);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <resources dir>\n", argv[0]);
        return 1;
    }
    const std::string dir = argv[1];
    const bool ok = writeBank(dir + "/fm_presets.json", presetsBank())
                    && writeBank(dir + "/fm_factory.json", factoryBank());
    if (!ok || recipeFailed)
    {
        std::fprintf(stderr, "preset bank generation failed\n");
        return 1;
    }
    return 0;
}
