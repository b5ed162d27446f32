// The render of voices whose output is exactly zero over a whole call: held
// notes whose operator envelopes rest at zero, say. Only what carries into
// later samples moves (phases, envelopes, levels, ramps), with the same
// operations in the same order as the per-sample render; nothing is written
// into the mix. A pack of such voices takes its additions side by side, one
// voice per vector lane (voice_render_silent_lanes.h).

#include <cmath>

#include <emmintrin.h>

#include "fm/voice/voice.h"
#include "fm/voice/voice_render_silent_lanes.h"

namespace orvel::fm {

namespace {

// Below this magnitude a value stays finite through the sums of one call.
constexpr double kSafe = 1e300;

inline bool safe(double x) { return std::fabs(x) < kSafe; }

// Two voices per SSE2 register (see voice_render_silent_lanes.h).
struct SilentPairs {
    using V = __m128d;
    static constexpr int32_t kWidth = 2;
    static ORVEL_FORCE_INLINE V gather(const double* const* p) { return _mm_loadh_pd(_mm_load_sd(p[0]), p[1]); }
    static ORVEL_FORCE_INLINE void scatter(V x, double* const* p)
    {
        _mm_storel_pd(p[0], x);
        _mm_storeh_pd(p[1], x);
    }
    static ORVEL_FORCE_INLINE V load(const double* a) { return _mm_load_pd(a); }
    static ORVEL_FORCE_INLINE V loadu(const double* a) { return _mm_loadu_pd(a); }
    static ORVEL_FORCE_INLINE void store(V x, double* a) { _mm_store_pd(a, x); }
    static ORVEL_FORCE_INLINE V splat(double x) { return _mm_set1_pd(x); }
    static ORVEL_FORCE_INLINE V add(V a, V b) { return _mm_add_pd(a, b); }
    static ORVEL_FORCE_INLINE V mul(V a, V b) { return _mm_mul_pd(a, b); }
    static ORVEL_FORCE_INLINE V bitAnd(V a, V b) { return _mm_and_pd(a, b); }
    static ORVEL_FORCE_INLINE V bitOr(V a, V b) { return _mm_or_pd(a, b); }
    static ORVEL_FORCE_INLINE V select(V mask, V a, V b) { return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b)); }
    static ORVEL_FORCE_INLINE V notZero(V x) { return _mm_cmpneq_pd(x, _mm_setzero_pd()); }
    static ORVEL_FORCE_INLINE V atLeastOne(V x) { return _mm_cmpge_pd(x, _mm_set1_pd(1.0)); }
    static ORVEL_FORCE_INLINE V belowZero(V x) { return _mm_cmplt_pd(x, _mm_setzero_pd()); }
    static ORVEL_FORCE_INLINE V inUnit(V start, V end)
    {
        const V zero = _mm_setzero_pd();
        const V one = _mm_set1_pd(1.0);
        return _mm_and_pd(_mm_and_pd(_mm_cmpge_pd(start, zero), _mm_cmple_pd(start, one)),
                          _mm_and_pd(_mm_cmpge_pd(end, zero), _mm_cmplt_pd(end, one)));
    }
    static ORVEL_FORCE_INLINE int32_t moveMask(V x) { return _mm_movemask_pd(x); }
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
bool Voice::silentThrough(int32_t count) const
{
    if (!active || fadeRemaining != 0 || count <= 0)
        return false;
    const double n = static_cast<double>(count);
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

    return true;
}

void Voice::renderSilentPack(Voice* const* v, int32_t count, double rate, int32_t from, int32_t to)
{
    if (count > 2)
        renderSilentQuads(v, count, rate, from, to);
    else
        renderSilentLanes<SilentPairs>(v, count, rate, from, to);
}

} // namespace orvel::fm
