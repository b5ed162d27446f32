// The two layer recipes.

#include "processor/core/patch_builder.h"

#include "fm/patch/vocabulary.h"
#include "processor/core/param_spec.h"

#include <algorithm>
#include <cmath>
#include <string>

using orvel::fm::Patch;

namespace
{

// Used for the quarter-turn crossfade of the register knob.
constexpr double kPi = 3.14159265358979323846;

std::string opPath(int op, const char* key)
{
    // For example, op 2 with "env.attack" gives "ops.2.env.attack".
    return "ops." + std::to_string(op) + "." + key;
}

} // namespace

Patch PatchBuilder::buildLayerA(const std::vector<float>& values)
{
    const double r = ParamSpec::valueFrom(values, "register");
    const double b = ParamSpec::valueFrom(values, "bow");
    const double g = ParamSpec::valueFrom(values, "glass");
    const double w = ParamSpec::valueFrom(values, "swell");
    const double rl = ParamSpec::valueFrom(values, "release");
    const double m = ParamSpec::valueFrom(values, "motion");
    const double o = ParamSpec::valueFrom(values, "octave");
    const double d = ParamSpec::valueFrom(values, "decay");
    const double s = ParamSpec::valueFrom(values, "sustain");
    const int mode = ParamSpec::modeFrom(values);

    // Envelope of the two string operators, in seconds (S is a level).
    const double A = 8.0 * w * w * w + 0.004;
    // Squared decay and cubed attack spend most of the knob on short times. Default swell 0.15
    // gives A ≈ 0.031 s and default decay 0.3 gives D = 0.56 s. The added constants keep each time
    // above zero at knob 0.
    const double D = 6.0 * d * d + 0.02;
    const double S = s;
    // The default release 0.4 gives 12 × 0.101 + 0.05 ≈ 1.26 s; a full knob gives 12.05 s.
    const double R = 12.0 * std::pow(rl, 2.5) + 0.05;

    // Register: operator 2 (4') fades in over the first half of the knob,
    // operator 0 (8') fades out over the second half, at constant power.
    const double c = r <= 0.5 ? 1.0 : std::cos((r - 0.5) * kPi);
    // At r = 0.7, c = cos(0.2π) ≈ 0.809 and t = 1. This gives mixes of about 0.503 (8') and 0.622
    // (4').
    const double t = r >= 0.5 ? 1.0 : std::sin(r * kPi);
    // One of c and t is always 1, so the root is never 0. Scaling by n keeps the squares of the
    // two mixes summing to 0.64 at every knob position.
    const double n = 1.0 / std::sqrt(c * c + t * t);

    // Keys not written below keep their default values.
    Patch p = Patch::makeDefault();

    // Poly writes 0; Mono and Uni both write 2. Uni also gets three unison voices.
    p.setValue("voice.mode", mode == 2 ? 0.0 : 2.0);
    p.setValue("voice.maxVoices", 12.0);
    p.setValue("voice.bendRange", 2.0);
    if (mode == 1)
    {
        p.setValue("voice.unison.voices", 3.0);
        p.setValue("voice.unison.detune", 15.0);
        p.setValue("voice.unison.spread", 0.6);
    }
    p.setValue("voice.transpose", o < 0.25 ? -12.0 : (o > 0.75 ? 12.0 : 0.0));
    p.setValue("voice.humanize.detune", m * 8.0);
    p.setValue("voice.humanize.drift", m * 0.6);
    p.setValue("routing.index", 1.0);
    p.setValue("routing.morphOn", 0.0);
    // All 16 entries are zeroed first, so only entries 4 and 6 are non-zero. They range from 0.12
    // and 0.1 at bow 0 to 0.67 and 0.55 at bow 1.
    for (int k = 0; k < 16; ++k)
        p.setValue("routing.a.m." + std::to_string(k), 0.0);
    p.setValue("routing.a.m.4", b * 0.55 + 0.12);
    p.setValue("routing.a.m.6", b * 0.45 + 0.1);
    p.setValue("routing.a.mix.0", c * 0.8 * n);
    p.setValue("routing.a.mix.1", 0.0);
    p.setValue("routing.a.mix.2", t * 0.8 * n);
    // At glass 0, operator 3 gets no mix. Operator 1 never gets one.
    p.setValue("routing.a.mix.3", g * 0.45);

    // Neutral settings for all four operators come first. The per-operator blocks below then set
    // bank, wave, ratio and envelope times on top.
    for (int op = 0; op < 4; ++op)
    {
        p.setValue(opPath(op, "mode"), 0.0);
        p.setValue(opPath(op, "ratioSnap"), 0.0);
        p.setValue(opPath(op, "keytrack"), 1.0);
        p.setValue(opPath(op, "fixed"), 0.0);
        p.setValue(opPath(op, "phaseReset"), 0.0);
        p.setValue(opPath(op, "warp.type"), 0.0);
        p.setValue(opPath(op, "sync.source"), -1.0);
        p.setValue(opPath(op, "level"), 1.0);
        p.setValue(opPath(op, "keyScale"), 0.0);
        p.setValue(opPath(op, "pan"), 0.0);
        p.setValue(opPath(op, "env.delay"), 0.0);
        p.setValue(opPath(op, "env.hold"), 0.0);
        p.setValue(opPath(op, "env.l0"), 0.0);
        p.setValue(opPath(op, "env.l1"), 1.0);
        p.setValue(opPath(op, "env.l3"), 0.0);
        p.setValue(opPath(op, "env.loop"), 0.0);
        p.setValue(opPath(op, "env.retrigger"), 0.0);
    }

    // A string operator on the "Saw Build" bank with the string envelope.
    auto setStringOperator = [&p, &A, &D, &S](int op, int bank, double wave, double ratio, double fine,
                                              double release) {
        p.setValue(opPath(op, "bank"), bank);
        p.setValue(opPath(op, "wave"), wave);
        p.setValue(opPath(op, "ratio"), ratio);
        p.setValue(opPath(op, "fine"), fine);
        p.setValue(opPath(op, "velSens"), 0.15);
        p.setValue(opPath(op, "env.attack"), A);
        p.setValue(opPath(op, "env.decay"), D);
        p.setValue(opPath(op, "env.sustain"), S);
        p.setValue(opPath(op, "env.release"), release);
        p.setValue(opPath(op, "env.attackCurve"), 0.0);
        p.setValue(opPath(op, "env.decayCurve"), 0.0);
        p.setValue(opPath(op, "env.releaseCurve"), 0.0);
    };
    // Operators 0 and 2 share A, D and S through the lambda's references, with R passed
    // explicitly. Operator 2 runs at ratio 2 with a fine offset of 2.5.
    setStringOperator(0, 3, 1.0, 1.0, 0.0, R);
    setStringOperator(2, 3, 1.0, 2.0, 2.5, R);

    // Operator 1: the bow, a sine modulator with a short burst.
    p.setValue(opPath(1, "bank"), 0.0);
    p.setValue(opPath(1, "wave"), 0.0);
    p.setValue(opPath(1, "ratio"), 2.0);
    p.setValue(opPath(1, "fine"), 0.0);
    p.setValue(opPath(1, "velSens"), 0.6);
    // The attack follows half the string attack, about 0.017 s at the defaults.
    p.setValue(opPath(1, "env.attack"), A * 0.5 + 0.002);
    p.setValue(opPath(1, "env.decay"), b * 0.25 + 0.06);
    // At the default bow of 0.2, the decay is 0.11 s and the sustain 0.004. At bow 0 the sustain
    // is 0, so the burst dies completely.
    p.setValue(opPath(1, "env.sustain"), 0.1 * b * b);
    p.setValue(opPath(1, "env.release"), 0.1);
    p.setValue(opPath(1, "env.decayCurve"), 4.0);
    p.setValue(opPath(1, "env.releaseCurve"), 4.0);

    // Operator 3: the glass partial, two octaves up and ringing longer.
    p.setValue(opPath(3, "bank"), 0.0);
    p.setValue(opPath(3, "wave"), 0.0);
    p.setValue(opPath(3, "ratio"), 4.0);
    p.setValue(opPath(3, "fine"), -4.0);
    p.setValue(opPath(3, "velSens"), 0.4);
    p.setValue(opPath(3, "env.attack"), A * 0.3 + 0.003);
    // The decay spans 1.5 s to 4.5 s over the glass knob. The release of 1.4 × R is about 1.77 s
    // at the defaults.
    p.setValue(opPath(3, "env.decay"), g * 3.0 + 1.5);
    p.setValue(opPath(3, "env.sustain"), 0.3);
    p.setValue(opPath(3, "env.release"), R * 1.4);
    p.setValue(opPath(3, "env.decayCurve"), 3.0);
    p.setValue(opPath(3, "env.releaseCurve"), 0.0);

    // Delayed vibrato on the pitch of all operators.
    p.setValue("lfo1.wave", 0.0);
    p.setValue("lfo1.rate", 5.3);
    p.setValue("lfo1.delay", 0.4);
    p.setValue("lfo1.fade", 1.0);
    p.setValue("lfo1.keySync", 0.0);
    p.setValue("matrix.0.source", orvel::fm::modSourceIndex("lfo1"));
    p.setValue("matrix.0.via", 0.0);
    p.setValue("matrix.0.dest", orvel::fm::modDestinationIndex("pitch"));
    p.setValue("matrix.0.op", -1.0);
    // Motion 0 makes the depth 0, which removes the vibrato.
    p.setValue("matrix.0.depth", m * 9.0 / 2400.0);

    p.setValue("filter.type", 0.0);
    p.setValue("character.era", 0.0);
    p.setValue("character.tilt", 0.0);
    p.setValue("character.volume", 1.0);
    p.setValue("character.pan", 0.0);
    p.setValue("character.chorus.mix", 0.0);
    p.setValue("character.drift.amount", m * 0.3);
    p.setValue("character.hq", 1.0);

    p.sanitise();
    return p;
}

Patch PatchBuilder::buildLayerB(const Patch& base, const double envelope[4], int mode)
{
    Patch p = base;

    // Poly allows 12 voices per unison voice, capped at 40. Unison 3 gives 36, and unison 4 would
    // give 48, capped to 40. A unison below 1 counts as 1, giving 12.
    if (mode == 2)
    {
        p.setValue("voice.mode", 0.0);
        const double unison = std::max(p.getValue("voice.unison.voices"), 1.0);
        p.setValue("voice.maxVoices", std::min(unison * 12.0, 40.0));
        p.setValue("voice.glide", 0.0);
    }
    else
    {
        p.setValue("voice.mode", 2.0);
        if (mode == 1)
        {
            p.setValue("voice.unison.voices", 3.0);
            // The detune is raised to at least 15; a larger preset detune is kept.
            p.setValue("voice.unison.detune", std::max(p.getValue("voice.unison.detune"), 15.0));
        }
    }

    const bool morph = p.getValue("routing.morphOn") != 0.0;
    // 2^((e − 0.5) × 6) runs from 1/8 at 0 through 1 at 0.5 to 8 at 1; e = 0.25 gives about 0.354.
    const double attackFactor = std::pow(2.0, (envelope[0] - 0.5) * 6.0);
    const double decayFactor = std::pow(2.0, (envelope[1] - 0.5) * 6.0);
    const double releaseFactor = std::pow(2.0, (envelope[3] - 0.5) * 6.0);
    const double e2 = envelope[2];

    for (int op = 0; op < 4; ++op)
    {
        const double amix = p.getValue("routing.a.mix." + std::to_string(op));
        const double bmix = p.getValue("routing.b.mix." + std::to_string(op));
        // Operators with no output mix are skipped. The mix of the other routing only counts while
        // morphing is on. The negated comparison also skips operators whose mixes are NaN.
        if (!(std::max(morph ? bmix : 0.0, amix) > 0.0))
            continue;

        p.setValue(opPath(op, "env.l0"), 0.0);
        p.setValue(opPath(op, "env.l3"), 0.0);
        // The release curve is raised to at least ln 1000 ≈ 6.91. A larger preset curve is kept.
        p.setValue(opPath(op, "env.releaseCurve"), std::max(std::log(1000.0), p.getValue(opPath(op, "env.releaseCurve"))));

        // Operators whose mix is above 0 but at most 0.05 get the level and curve changes above,
        // but keep their envelope times and sustain.
        if (amix > 0.05)
        {
            p.setValue(opPath(op, "env.attack"), p.getValue(opPath(op, "env.attack")) * attackFactor);
            p.setValue(opPath(op, "env.decay"), p.getValue(opPath(op, "env.decay")) * decayFactor);
            const double s = p.getValue(opPath(op, "env.sustain"));
            // Below the centre the sustain scales toward 0; above it, it moves toward 1. With s =
            // 0.6, e2 = 0.25 gives 0.3 and e2 = 0.75 gives 0.8.
            p.setValue(opPath(op, "env.sustain"), e2 < 0.5 ? 2.0 * e2 * s : s + 2.0 * (e2 - 0.5) * (1.0 - s));
            p.setValue(opPath(op, "env.release"), p.getValue(opPath(op, "env.release")) * releaseFactor);
        }
    }

    p.sanitise();
    return p;
}
