// The render of a voice whose output is exactly zero over a whole call: a
// held note whose operator envelopes rest at zero, say. Only what carries
// into later samples moves (phases, envelopes, levels, ramps), with the
// same operations in the same order as the per-sample render; nothing is
// written into the mix.

#include <cmath>

#include <emmintrin.h>

#include "fm/voice/voice.h"
#include "fm/voice/voice_render_inline.h"

namespace orvel::fm {

namespace {

// Below this magnitude a value stays finite through the sums of one call.
constexpr double kSafe = 1e300;

inline bool safe(double x) { return std::fabs(x) < kSafe; }

// p[0] and p[1] read one at a time (the empty statement keeps the compiler
// from joining the two reads into one).
inline __m128d loadSingly(const double* p)
{
    double a = p[0];
    double b = p[1];
    asm("" : "+x"(a), "+x"(b));
    return _mm_setr_pd(a, b);
}

// Values that each take a number of additions of their own step.
struct Ramps {
    static constexpr int32_t kBlock = 16;
    static constexpr int32_t kMax = 48; // at most 35 ramps, padded to a whole block
    double* target[kMax];
    double value[kMax];
    double step[kMax];
    int32_t count = 0;

    // Takes x and its step s; a zero step is added once at once (its slot
    // is then reused), any other step's additions run later and their end
    // replaces x then.
    void add(double& x, double s)
    {
        target[count] = &x;
        value[count] = x;
        step[count] = s;
        x += s;
        count += s != 0.0 ? 1 : 0;
    }

    // A block of values at a time, kept in registers through the n
    // additions (the last block is padded with zero steps, which leave the
    // padding as it is). The values and steps were just written one by one:
    // they are read one by one too (a read of two at once would wait for
    // those writes to reach the cache).
    void run(int32_t n)
    {
        for (int32_t k = count; k % kBlock != 0; ++k) {
            value[k] = 0.0;
            step[k] = 0.0;
        }
        constexpr int32_t kPairs = kBlock / 2;
        for (int32_t k = 0; k < count; k += kBlock) {
            __m128d x[kPairs];
            __m128d d[kPairs];
            for (int32_t j = 0; j < kPairs; ++j) {
                x[j] = loadSingly(value + k + 2 * j);
                d[j] = loadSingly(step + k + 2 * j);
            }
            for (int32_t i = 0; i < n; ++i)
                for (int32_t j = 0; j < kPairs; ++j)
                    x[j] = _mm_add_pd(x[j], d[j]);
            for (int32_t j = 0; j < kPairs; ++j)
                _mm_storeu_pd(value + k + 2 * j, x[j]);
        }
        for (int32_t k = 0; k < count; ++k)
            *target[k] = value[k];
    }
};

// True when every tick of the envelope until its state is changed from
// outside gives exactly zero: a sustain of zero without a loop, or off at
// zero.
inline bool restsAtZero(const Envelope& e)
{
    if (e.stage == Envelope::Off)
        return e.level == 0.0;
    return e.stage == Envelope::Sustain && e.params[Envelope::FSustain] == 0.0
           && (e.params[Envelope::FLoop] == 0.0 || !e.loopingAllowed);
}

} // namespace

// Why the output is zero: every operator's amplitude (envelope times a
// finite level, or a level resting at zero) is zero in every sample, so
// with finite phases, offsets, matrix entries and wave settings each
// operator's wave is finite and its output a zero; its delay line and last
// outputs already hold zeros, so it emits zeros, and so do the pan gains,
// drive, filter (whose integrators are zeros), amplitude and pan, all
// finite. A zero added to the mix leaves it as it is (it holds no -0), and
// leaves the end-detection peak where it is. Frequency modulation by zeros
// leaves the increment as it is (times 1 + 0), and there is no sync, so
// each phase takes the plain steps. The signs of the zeros kept in the
// delay lines and filter are not followed; nothing that reaches the mix
// depends on them (see the vector kernel's silentOutput).
bool Voice::renderSilent(double rate, int32_t from, int32_t to)
{
    if (!active || fadeRemaining != 0 || to <= from)
        return false;
    const double n = static_cast<double>(to - from);
    for (int32_t t = 0; t < kOperators; ++t) {
        const Operator& op = operators[t];
        if (op.syncSource >= 0 || op.lastOut != 0.0 || op.prevOut != 0.0 || op.delayedOut != 0.0
            || op.pendingCorrection != 0.0)
            return false;
        const bool levelRests = op.level == 0.0 && op.levelStep == 0.0;
        if (!levelRests && !restsAtZero(op.envelope))
            return false;
    }
    // Every value below must stay finite through the call: their
    // magnitudes, the steps' times n (which bound what the additions
    // reach), must add up to a finite sum (not-a-number and infinity never
    // do), in four running sums.
    double sums[4] = {std::fabs(amp) + std::fabs(ampStep) * n, std::fabs(panLeft) + std::fabs(panRight), 0.0, 0.0};
    for (int32_t t = 0; t < kOperators; ++t) {
        const Operator& op = operators[t];
        sums[0] += std::fabs(op.level) + std::fabs(op.levelStep) * n;
        sums[1] += std::fabs(op.phase) + std::fabs(op.increment) + std::fabs(op.phaseOffset) + std::fabs(op.waveMix);
        sums[2] += std::fabs(op.gainLeft) + std::fabs(op.gainLeftStep) * n;
        sums[3] += std::fabs(op.gainRight) + std::fabs(op.gainRightStep) * n;
        for (int32_t s = 0; s < kOperators; ++s)
            sums[s] += std::fabs(cross[s][t]) + std::fabs(crossStep[s][t]) * n;
    }
    if (!((sums[0] + sums[1]) + (sums[2] + sums[3]) < kSafe))
        return false;
    if (filterType > 0) {
        for (double s : filter.s)
            if (s != 0.0)
                return false;
        // g and k stay positive on their way (tangents of audible
        // frequencies, dampings of 0.04 to 2): finite coefficients.
        if (!(filterG > 0.0 && filterK > 0.0 && safe(filterG) && safe(filterK)
              && filterG + n * filterGStep > 0.0 && filterK + n * filterKStep > 0.0
              && safe(filterGStep * n) && safe(filterKStep * n)))
            return false;
    }

    const int32_t count = to - from;
    for (Operator& op : operators)
        op.envelope.skipRun(rate, count);

    // Every ramp (operator levels and pan gains, matrix entries, filter,
    // amplitude) takes count additions of its step, and so does each phase
    // on its way: all side by side. A zero step changes a value by its first
    // addition at most (-0 + +0 is +0), and never after.
    Ramps ramps;
    double phase[kOperators];
    double delta[kOperators];
    for (int32_t t = 0; t < kOperators; ++t) {
        Operator& op = operators[t];
        phase[t] = op.phase;
        delta[t] = op.direction * op.increment;
        ramps.add(phase[t], delta[t]);
        ramps.add(op.level, op.levelStep);
        ramps.add(op.gainLeft, op.gainLeftStep);
        ramps.add(op.gainRight, op.gainRightStep);
    }
    if (crossRamping)
        for (int32_t e = 0; e < kOperators * kOperators; ++e)
            ramps.add(cross[e / kOperators][e % kOperators], crossStep[e / kOperators][e % kOperators]);
    if (filterType > 0) {
        ramps.add(filterG, filterGStep);
        ramps.add(filterK, filterKStep);
    }
    ramps.add(amp, ampStep);
    ramps.run(count);

    // A phase in [0, 1] moving one way passes every value on its way to
    // where it ends (a rounded sum of a positive step is never below the
    // phase, of a negative one never above): when the end lies in [0, 1) no
    // sample wrapped. Otherwise its steps are taken again one by one, with
    // the wraps (each draws the operator's next drift value).
    for (int32_t t = 0; t < kOperators; ++t) {
        Operator& op = operators[t];
        if (op.phase >= 0.0 && op.phase <= 1.0 && phase[t] >= 0.0 && phase[t] < 1.0) {
            op.phase = phase[t];
            op.wrapped = false;
            continue;
        }
        for (int32_t i = 0; i < count; ++i)
            op.phase = advancePhase(op, delta[t]);
    }
    finishRender(from, to);
    return true;
}

} // namespace orvel::fm
