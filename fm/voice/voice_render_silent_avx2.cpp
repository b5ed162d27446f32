// The render of silent voices on AVX2 registers: four voices per register
// (see voice_render_silent_lanes.h). Only this source is built for AVX2, and
// it runs only where the processor has it (Voice::vectorLanes).

#include "fm/voice/voice_math.h"


#if ORVEL_HAVE_AVX2_TARGET

#include <immintrin.h>

#include "fm/voice/voice.h"

ORVEL_AVX2_BEGIN

#include "fm/voice/voice_render_silent_lanes.h"

namespace orvel::fm {

namespace {

// Four voices per AVX2 register, with the same operations as SilentPairs, so renderSilentLanes
// takes the same steps at either width.
struct SilentQuads {
    using V = __m256d;
    static constexpr int32_t kWidth = 4;
    // Lanes 0 and 1 come from p[0] and p[1], lanes 2 and 3 from p[2] and p[3]; the two halves are
    // joined with the upper one at position 1.
    static ORVEL_FORCE_INLINE V gather(const double* const* p)
    {
        const __m128d low = _mm_loadh_pd(_mm_load_sd(p[0]), p[1]);
        const __m128d high = _mm_loadh_pd(_mm_load_sd(p[2]), p[3]);
        return _mm256_insertf128_pd(_mm256_castpd128_pd256(low), high, 1);
    }
    static ORVEL_FORCE_INLINE void scatter(V x, double* const* p)
    {
        const __m128d low = _mm256_castpd256_pd128(x);
        const __m128d high = _mm256_extractf128_pd(x, 1);
        _mm_storel_pd(p[0], low);
        _mm_storeh_pd(p[1], low);
        _mm_storel_pd(p[2], high);
        _mm_storeh_pd(p[3], high);
    }
    static ORVEL_FORCE_INLINE V load(const double* a) { return _mm256_load_pd(a); }
    static ORVEL_FORCE_INLINE V loadu(const double* a) { return _mm256_loadu_pd(a); }
    static ORVEL_FORCE_INLINE void store(V x, double* a) { _mm256_store_pd(a, x); }
    static ORVEL_FORCE_INLINE V splat(double x) { return _mm256_set1_pd(x); }
    static ORVEL_FORCE_INLINE V add(V a, V b) { return _mm256_add_pd(a, b); }
    static ORVEL_FORCE_INLINE V mul(V a, V b) { return _mm256_mul_pd(a, b); }
    static ORVEL_FORCE_INLINE V bitAnd(V a, V b) { return _mm256_and_pd(a, b); }
    static ORVEL_FORCE_INLINE V bitOr(V a, V b) { return _mm256_or_pd(a, b); }
    // blendv takes a in lanes whose mask sign bit is set; comparison masks are all ones or all
    // zeros, so this matches SilentPairs' and/andnot/or select.
    static ORVEL_FORCE_INLINE V select(V mask, V a, V b) { return _mm256_blendv_pd(b, a, mask); }
    // (The predicates of the SSE2 comparisons: not-equal unordered, the
    // others ordered.)
    static ORVEL_FORCE_INLINE V notZero(V x) { return _mm256_cmp_pd(x, _mm256_setzero_pd(), _CMP_NEQ_UQ); }
    static ORVEL_FORCE_INLINE V atLeastOne(V x) { return _mm256_cmp_pd(x, _mm256_set1_pd(1.0), _CMP_GE_OS); }
    static ORVEL_FORCE_INLINE V belowZero(V x) { return _mm256_cmp_pd(x, _mm256_setzero_pd(), _CMP_LT_OS); }
    // Example: a phase starting at 0.9 and ending at 1.0 fails end < 1 and counts as wrapping,
    // while an end of exactly 0 passes.
    static ORVEL_FORCE_INLINE V inUnit(V start, V end)
    {
        const V zero = _mm256_setzero_pd();
        const V one = _mm256_set1_pd(1.0);
        return _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(start, zero, _CMP_GE_OS), _mm256_cmp_pd(start, one, _CMP_LE_OS)),
                             _mm256_and_pd(_mm256_cmp_pd(end, zero, _CMP_GE_OS), _mm256_cmp_pd(end, one, _CMP_LT_OS)));
    }
    static ORVEL_FORCE_INLINE int32_t moveMask(V x) { return _mm256_movemask_pd(x); }
    static ORVEL_FORCE_INLINE int32_t sameBitLanes(V a, V b)
    {
        // A 64-bit integer compare tests each whole lane by its bits, so -0 and +0 differ: +0 plus
        // a -0 step gives +0 with the same bits (still), while -0 plus +0 gives +0 with different
        // bits (moving).
        return _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_castpd_si256(a), _mm256_castpd_si256(b))));
    }
};

} // namespace

void Voice::renderSilentQuads(Voice* const* v, int32_t count, double rate, int32_t from, int32_t to)
{
    renderSilentLanes<SilentQuads>(v, count, rate, from, to);
}

} // namespace orvel::fm

ORVEL_AVX2_END

#else

namespace orvel::fm {

// Without an AVX2 target the pack is split into SSE2 pairs: for a count of 3, voices 0 and 1
// render as a pair, then voice 2 alone with its lane repeated.
void Voice::renderSilentQuads(Voice* const* v, int32_t count, double rate, int32_t from, int32_t to)
{
    renderSilentPack(v, 2, rate, from, to);
    renderSilentPack(v + 2, count - 2, rate, from, to);
}

} // namespace orvel::fm

#endif
