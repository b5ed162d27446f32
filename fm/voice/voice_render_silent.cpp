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
    static ORVEL_FORCE_INLINE int32_t sameBitLanes(V a, V b)
    {
        // (Both halves of a lane equal.)
        const __m128i e = _mm_cmpeq_epi32(_mm_castpd_si128(a), _mm_castpd_si128(b));
        return _mm_movemask_pd(_mm_castsi128_pd(_mm_and_si128(e, _mm_shuffle_epi32(e, _MM_SHUFFLE(2, 3, 0, 1)))));
    }
};

// True when every tick of the envelope until its state is changed from
// outside gives exactly zero: a sustain of zero without a loop, off at
// zero, or a release from zero to zero (each of its levels is a finite
// curve value times zero plus zero; it never loops, and ends off at zero).
inline bool staysAtZero(const Envelope& e)
{
    switch (e.stage) {
    case Envelope::Off:
        return e.level == 0.0;
    case Envelope::Sustain:
        return e.params[Envelope::FSustain] == 0.0 && (e.params[Envelope::FLoop] == 0.0 || !e.loopingAllowed);
    case Envelope::Release:
        return e.level == 0.0 && e.segmentStart == 0.0 && e.params[Envelope::FL3] == 0.0;
    default:
        return false;
    }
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
    // Settled (see silentSettled): nothing below has moved since the last
    // render found the voice silent through settledCount samples, besides
    // the phases, which that render left in [0, 1] (the bound below leaves
    // far more room than that). Fewer samples take smaller sums.
    if (silentSettled && count <= settledCount)
        return true;
    // (A sounding voice mostly fails at once on its first operator.)
    if (operators[0].lastOut != 0.0)
        return false;
    // Outputs still on their way (nonzero lanes) and sync sources (their
    // bitwise and is negative only when every one is: no sync).
    const __m128d zero = _mm_setzero_pd();
    __m128d sounding = zero;
    int32_t noSync = -1;
    for (const Operator& op : operators) {
        sounding = _mm_or_pd(sounding, _mm_or_pd(_mm_cmpneq_pd(_mm_setr_pd(op.lastOut, op.prevOut), zero),
                                                 _mm_cmpneq_pd(_mm_setr_pd(op.delayedOut, op.pendingCorrection), zero)));
        noSync &= op.syncSource;
    }
    if (_mm_movemask_pd(sounding) != 0 || noSync >= 0)
        return false;
    for (const Operator& op : operators)
        if (!(op.level == 0.0 && op.levelStep == 0.0) && !staysAtZero(op.envelope))
            return false;
    // Every value below must stay finite through the call: their
    // magnitudes, the steps' times n (which bound what the additions
    // reach), must add up to a finite sum (not-a-number and infinity never
    // do). Pairs of values, in running sums side by side.
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    const __m128d n = _mm_set1_pd(static_cast<double>(count));
    const __m128d stepped = _mm_setr_pd(1.0, static_cast<double>(count)); // (value, step)
    const auto abs = [&](__m128d x) { return _mm_and_pd(x, magnitude); };
    __m128d sums[4] = {_mm_mul_pd(abs(_mm_setr_pd(amp, ampStep)), stepped), abs(_mm_setr_pd(panLeft, panRight)),
                       zero, zero};
    for (int32_t t = 0; t < kOperators; ++t) {
        const Operator& op = operators[t];
        const __m128d a = _mm_mul_pd(abs(_mm_setr_pd(op.level, op.levelStep)), stepped);
        const __m128d b = _mm_mul_pd(abs(_mm_setr_pd(op.gainLeft, op.gainLeftStep)), stepped);
        const __m128d c = _mm_mul_pd(abs(_mm_setr_pd(op.gainRight, op.gainRightStep)), stepped);
        const __m128d d = _mm_add_pd(abs(_mm_setr_pd(op.phase, op.increment)), abs(_mm_setr_pd(op.phaseOffset, op.waveMix)));
        sums[t] = _mm_add_pd(sums[t], _mm_add_pd(_mm_add_pd(a, b), _mm_add_pd(c, d)));
    }
    const double* c = &cross[0][0];
    const double* d = &crossStep[0][0];
    for (int32_t e = 0; e < kOperators * kOperators; e += 2) {
        const __m128d x = _mm_add_pd(abs(_mm_loadu_pd(c + e)), _mm_mul_pd(abs(_mm_loadu_pd(d + e)), n));
        sums[(e / 2) % 4] = _mm_add_pd(sums[(e / 2) % 4], x);
    }
    const __m128d total = _mm_add_pd(_mm_add_pd(sums[0], sums[1]), _mm_add_pd(sums[2], sums[3]));
    if (!(_mm_cvtsd_f64(_mm_add_sd(total, _mm_unpackhi_pd(total, total))) < kSafe))
        return false;
    if (filterType > 0) {
        const double steps = static_cast<double>(count);
        for (double s : filter.s)
            if (s != 0.0)
                return false;
        // g and k stay positive on their way (tangents of audible
        // frequencies, dampings of 0.04 to 2): finite coefficients.
        if (!(filterG > 0.0 && filterK > 0.0 && safe(filterG) && safe(filterK)
              && filterG + steps * filterGStep > 0.0 && filterK + steps * filterKStep > 0.0
              && safe(filterGStep * steps) && safe(filterKStep * steps)))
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
