#pragma once

// One oscillator of an FM voice and its per-sample helpers: the cubic
// wavetable read and the ten phase warps.

#include <cmath>
#include <cstdint>

#include "fm/voice/cubic_pair.h"
#include "fm/voice/engine_numeric.h"
#include "fm/voice/envelope.h"
#include "fm/voice/voice_math.h"
#include "fm/wavetable/cubic_row.h"

namespace orvel::fm {

class Operator;

enum OperatorMode : int32_t { ModePM = 0, ModeFM = 1, ModeRing = 2 };
enum SyncMode : int32_t { SyncHard = 0, SyncSoft = 1, SyncReverse = 2, SyncJump = 3 };
enum WarpType : int32_t {
    WarpOff = 0, WarpSkew, WarpArc, WarpPower, WarpFold, WarpSync, WarpReso, WarpWidth, WarpCrush, WarpDrift
};

// A phase warp with the values that depend only on its type and amount
// worked out once (per control update); applying it per sample gives the
// same bits as evaluating the whole formula.
struct WarpShape {
    int32_t type = WarpOff;
    double amount = 0.0;
    double c = 0.0;   // |amount|
    double k1 = 0.0;  // per-type constant (see prepareWarp)
    double k2 = 0.0;

    static WarpShape prepare(int32_t type, double amount);
    inline double apply(double a, double driftFrom, double driftTo, double& gain) const;
};

// Cubic (Catmull-Rom) read of one wave of a bank level at `phase` cycles.
// Any phase works: the index is the floor of length * phase folded into
// the cycle, so phase 1.0 reads exactly what phase 0 reads. `length` is a
// power of two (every bank level is).
ORVEL_FORCE_INLINE double readTableCubic(const float* table, int32_t waveOffset, int32_t length, double phase)
{
    const double p = static_cast<double>(length) * phase;
    double whole;
    int32_t i;
    if (p > 0.0 && p < 2147483648.0) {
        // floor(p) for a non-negative p in range is its truncation.
        const int32_t n = static_cast<int32_t>(p);
        whole = static_cast<double>(n);
        i = n & (length - 1);
    } else {
        whole = std::floor(p);
        i = static_cast<int32_t>(wrapToUint32(whole) & static_cast<uint32_t>(length - 1));
    }
    const double f = p - whole;
    const float* y = table + waveOffset + i;
    const double y0 = y[0];
    const double y1 = y[1];
    const double y2 = y[2];
    const double y3 = y[3];
    return y1 + 0.5 * f * ((y2 - y0) + f * ((2.0 * y0 - 5.0 * y1 + 4.0 * y2 - y3) + f * (3.0 * (y1 - y2) + y3 - y0)));
}

// readTableCubic of two waves (offsets a and b) of one level at the same
// phase, with exactly its results.
ORVEL_FORCE_INLINE void readTableCubicTwo(const float* table, int32_t offsetA, int32_t offsetB, int32_t length,
                                          double phase, double& a, double& b)
{
#if ORVEL_HAVE_SSE2
    const double p = static_cast<double>(length) * phase;
    if (p > 0.0 && p < 2147483648.0) {
        const int32_t n = static_cast<int32_t>(p);
        const double f = p - static_cast<double>(n);
        const int32_t i = n & (length - 1);
        const __m128d v = cubicPair(table + offsetA + i, table + offsetB + i, _mm_set1_pd(f));
        a = _mm_cvtsd_f64(v);
        b = _mm_cvtsd_f64(_mm_unpackhi_pd(v, v));
        return;
    }
#endif
    a = readTableCubic(table, offsetA, length, phase);
    b = readTableCubic(table, offsetB, length, phase);
}

// Phase warp `type` of phase a with `amount`; gain receives the warp's
// output gain (1 unless the warp says otherwise).
double warpPhase(int32_t type, double phase, double amount, const Operator& op, double& gain);

class Operator {
public:
    double phase = 0.0;
    double direction = 1.0;
    double increment = 0.0;        // cycles per internal-rate sample

    double lastOut = 0.0;
    double prevOut = 0.0;
    double delayedOut = 0.0;
    double pendingCorrection = 0.0;

    bool wrapped = false;
    double wrapFraction = 0.0;

    uint32_t randomState = 7;      // xorshift32
    double driftFrom = 0.0;
    double driftTo = 0.0;

    double driftWalk = 0.0;
    double pitchDrift = 0.0;
    double levelDrift = 0.0;
    double waveDrift = 0.0;

    const float* table = nullptr;
    int32_t tableLength = 1;
    int32_t waveOffsetA = 0;
    int32_t waveOffsetB = 0;
    double waveMix = 0.0;
    bool crossfade = false;
    // The cubic terms of waves A and B at this level (nullptr where the
    // level holds none).
    const CubicRow* rowsA = nullptr;
    const CubicRow* rowsB = nullptr;

    double level = 0.0;
    double levelStep = 0.0;
    double gainLeft = 0.0;
    double gainLeftStep = 0.0;
    double gainRight = 0.0;
    double gainRightStep = 0.0;

    int32_t mode = ModePM;
    int32_t warpType = WarpOff;
    double warpAmount = 0.0;
    bool pmAfterWarp = false;
    int32_t syncSource = -1;
    int32_t syncMode = SyncHard;
    double phaseOffset = 0.0;

    Envelope envelope;

    double gain = 1.0;             // velocity and key gain

    WarpShape warp;                // warpType and warpAmount, prepared

    Operator() = default;
    explicit Operator(double seed);

    // The waveform at phase x with phase modulation pm: warp, table read
    // (with the wave crossfade) and warp gain; no amplitude.
    inline double oscillator(double x, double pm) const;
};

inline double WarpShape::apply(double a, double driftFrom, double driftTo, double& gain) const
{
    gain = 1.0;
    switch (type) {
    case WarpSkew:
        return a < k1 ? a * 0.5 / k1 : 0.5 + (a - k1) * 0.5 / (1.0 - k1);
    case WarpArc: {
        const double r = a - std::sin(6.283185307179586476925286766559 * a) * amount * 0.9 / 6.283185307179586476925286766559;
        return r < 0.0 ? 0.0 : (r > 0.999999 ? 0.999999 : r);
    }
    case WarpPower:
        return strictPow(a, k1);
    case WarpFold: {
        const double r = a + ((a < 0.5 ? 2.0 * a : 2.0 - 2.0 * a) - a) * c;
        return r > 0.999999 ? 0.999999 : r;
    }
    case WarpSync:
        return fractionOf(a * k1);
    case WarpReso:
        gain = 1.0 - k2 * a;
        return fractionOf(a * k1);
    case WarpWidth:
        if (a < k1)
            return a / k1;
        gain = 0.0;
        return 0.0;
    case WarpCrush:
        return a + (std::floor(k1 * a) / k1 - a) * k2;
    case WarpDrift:
        return fractionOf(a + k1 * (driftFrom + (driftTo - driftFrom) * (3.0 - 2.0 * a) * a * a));
    default:
        return a;
    }
}

inline double Operator::oscillator(double x, double pm) const
{
    double warpGain;
    double p;
    if (pmAfterWarp)
        p = fractionOf(warp.apply(x, driftFrom, driftTo, warpGain) + pm);
    else
        p = warp.apply(fractionOf(x + pm), driftFrom, driftTo, warpGain);
    double v;
    if (crossfade) {
        double w;
        readTableCubicTwo(table, waveOffsetA, waveOffsetB, tableLength, p, v, w);
        v += (w - v) * waveMix;
    } else {
        v = readTableCubic(table, waveOffsetA, tableLength, p);
    }
    // Only Reso and Width have a gain; v * 1 is v.
    if (warp.type == WarpReso || warp.type == WarpWidth)
        v *= warpGain;
    return v;
}

} // namespace orvel::fm
