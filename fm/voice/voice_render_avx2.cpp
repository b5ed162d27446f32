// The voice render's vector kernel on AVX2 registers: four voices per
// register. Only this source's kernel is built for AVX2 (everything it includes is
// built for the baseline instruction set), and it runs only where the
// processor has AVX2 (Voice::vectorLanes).

#include "fm/voice/voice_math.h"


#if ORVEL_HAVE_AVX2_TARGET

#include <immintrin.h>

#include <cmath>
#include <cstddef>

#include "fm/voice/voice.h"
#include "fm/voice/voice_render_inline.h"

ORVEL_AVX2_BEGIN

#include "fm/voice/voice_render_lanes.h"

namespace orvel::fm {

struct AvxLanes {
    using V = __m256d;
    static constexpr int32_t kWidth = 4;

    static ORVEL_FORCE_INLINE V load(const double* a) { return _mm256_load_pd(a); }
    static ORVEL_FORCE_INLINE void store(V x, double* a) { _mm256_store_pd(a, x); }
    // Every lane rounded to float (as static_cast<float>), into a[0..3].
    static ORVEL_FORCE_INLINE void storeFloats(V x, float* a) { _mm_store_ps(a, _mm256_cvtpd_ps(x)); }
    static ORVEL_FORCE_INLINE V make(double a, double b, double c, double d) { return _mm256_setr_pd(a, b, c, d); }
    // Lane l of c[k] = rows[l][k] for k < 4 (four neighbouring values of
    // each lane's row as four registers), and back.
    static ORVEL_FORCE_INLINE void loadColumns(const double* const* rows, V* c)
    {
        transpose(_mm256_loadu_pd(rows[0]), _mm256_loadu_pd(rows[1]), _mm256_loadu_pd(rows[2]),
                  _mm256_loadu_pd(rows[3]), c);
    }
    static ORVEL_FORCE_INLINE void storeColumns(const V* c, double* const* rows)
    {
        V r[4];
        transpose(c[0], c[1], c[2], c[3], r);
        for (int32_t l = 0; l < 4; ++l)
            _mm256_storeu_pd(rows[l], r[l]);
    }
    // The 4 x 4 transpose: lane l of out[k] = lane k of row l.
    static ORVEL_FORCE_INLINE void transpose(V r0, V r1, V r2, V r3, V* out)
    {
        const V t0 = _mm256_unpacklo_pd(r0, r1);
        const V t1 = _mm256_unpackhi_pd(r0, r1);
        const V t2 = _mm256_unpacklo_pd(r2, r3);
        const V t3 = _mm256_unpackhi_pd(r2, r3);
        out[0] = _mm256_permute2f128_pd(t0, t2, 0x20);
        out[1] = _mm256_permute2f128_pd(t1, t3, 0x20);
        out[2] = _mm256_permute2f128_pd(t0, t2, 0x31);
        out[3] = _mm256_permute2f128_pd(t1, t3, 0x31);
    }
    // All bits set in the lanes whose bit is set in `bits`, none elsewhere.
    static ORVEL_FORCE_INLINE V maskOf(int32_t bits)
    {
        const __m256i lane = _mm256_setr_epi64x(1, 2, 4, 8);
        const __m256i set = _mm256_and_si256(_mm256_set1_epi64x(bits), lane);
        return _mm256_castsi256_pd(_mm256_cmpeq_epi64(set, lane));
    }
    static ORVEL_FORCE_INLINE V zero() { return _mm256_setzero_pd(); }
    static ORVEL_FORCE_INLINE V splat(double x) { return _mm256_set1_pd(x); }
    static ORVEL_FORCE_INLINE V add(V a, V b) { return _mm256_add_pd(a, b); }
    static ORVEL_FORCE_INLINE V sub(V a, V b) { return _mm256_sub_pd(a, b); }
    static ORVEL_FORCE_INLINE V mul(V a, V b) { return _mm256_mul_pd(a, b); }
    static ORVEL_FORCE_INLINE V div(V a, V b) { return _mm256_div_pd(a, b); }
    static ORVEL_FORCE_INLINE V bitAnd(V a, V b) { return _mm256_and_pd(a, b); }
    static ORVEL_FORCE_INLINE V bitOr(V a, V b) { return _mm256_or_pd(a, b); }
    static ORVEL_FORCE_INLINE V andNot(V a, V b) { return _mm256_andnot_pd(a, b); }
    static ORVEL_FORCE_INLINE V select(V mask, V a, V b) { return _mm256_blendv_pd(b, a, mask); }
    // a > b ? a : b in every lane (select(greaterThan(a, b), a, b)).
    static ORVEL_FORCE_INLINE V max(V a, V b) { return _mm256_max_pd(a, b); }
    // The SSE2 comparisons' predicates: ordered, except not-equal.
    static ORVEL_FORCE_INLINE V lessThan(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_LT_OS); }
    static ORVEL_FORCE_INLINE V greaterThan(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_GT_OS); }
    static ORVEL_FORCE_INLINE V greaterEqual(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_GE_OS); }
    static ORVEL_FORCE_INLINE V notEqual(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_NEQ_UQ); }
    static ORVEL_FORCE_INLINE V equal(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
    static ORVEL_FORCE_INLINE int32_t moveMask(V a) { return _mm256_movemask_pd(a); }
    static ORVEL_FORCE_INLINE V truncate(V x) { return _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(x)); }
    static ORVEL_FORCE_INLINE V truncate(V x, int32_t* n)
    {
        const __m128i i = _mm256_cvttpd_epi32(x);
        _mm_store_si128(reinterpret_cast<__m128i*>(n), i);
        return _mm256_cvtepi32_pd(i);
    }
    // Four addresses (or byte offsets) in 64-bit lanes, four indices in
    // 32-bit lanes.
    using Addresses = __m256i;
    using Indices = __m128i;
    static ORVEL_FORCE_INLINE Addresses addresses(const void* const* a)
    {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a));
    }
    static ORVEL_FORCE_INLINE Addresses addresses(const void* a, const void* b, const void* c, const void* d)
    {
        return _mm256_setr_epi64x(static_cast<int64_t>(reinterpret_cast<uintptr_t>(a)),
                                  static_cast<int64_t>(reinterpret_cast<uintptr_t>(b)),
                                  static_cast<int64_t>(reinterpret_cast<uintptr_t>(c)),
                                  static_cast<int64_t>(reinterpret_cast<uintptr_t>(d)));
    }
    static ORVEL_FORCE_INLINE Indices indices(const int32_t* n)
    {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(n));
    }
    // truncate(x) (every lane in [0, 2^31)); offsets receives the truncated
    // values within `mask`, shifted left by Shift (the byte offsets of
    // those rows).
    template <int Shift>
    static ORVEL_FORCE_INLINE V truncateToOffsets(V x, Indices mask, Addresses& offsets)
    {
        const __m128i i = _mm256_cvttpd_epi32(x);
        offsets = _mm256_slli_epi64(_mm256_cvtepu32_epi64(_mm_and_si128(i, mask)), Shift);
        return _mm256_cvtepi32_pd(i);
    }
    // The addresses base + offsets, into a[0..3] (32-byte aligned).
    static ORVEL_FORCE_INLINE void pointers(Addresses base, Addresses offsets, const void** a)
    {
        _mm256_store_si256(reinterpret_cast<__m256i*>(a), _mm256_add_epi64(base, offsets));
    }
    // The four samples at rows[l] of every lane l, as y0..y3.
    static ORVEL_FORCE_INLINE void rows(const float* const* rows, V& y0, V& y1, V& y2, V& y3)
    {
        __m128 r0 = _mm_loadu_ps(rows[0]);
        __m128 r1 = _mm_loadu_ps(rows[1]);
        __m128 r2 = _mm_loadu_ps(rows[2]);
        __m128 r3 = _mm_loadu_ps(rows[3]);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        y0 = _mm256_cvtps_pd(r0);
        y1 = _mm256_cvtps_pd(r1);
        y2 = _mm256_cvtps_pd(r2);
        y3 = _mm256_cvtps_pd(r3);
    }
    // The cubic terms at rows[l] of every lane l.
    static ORVEL_FORCE_INLINE void terms(const CubicRow* const* rows, V& y1, V& span, V& middle, V& inner)
    {
        // Lanes 0 and 2 share one register, lanes 1 and 3 the other: the
        // unpacks then give every term in lane order.
        const __m256d even = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(&rows[0]->y1)),
                                                  _mm_load_pd(&rows[2]->y1), 1);
        const __m256d odd = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(&rows[1]->y1)),
                                                 _mm_load_pd(&rows[3]->y1), 1);
        const __m256d evenHigh = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(&rows[0]->middle)),
                                                      _mm_load_pd(&rows[2]->middle), 1);
        const __m256d oddHigh = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(&rows[1]->middle)),
                                                     _mm_load_pd(&rows[3]->middle), 1);
        y1 = _mm256_unpacklo_pd(even, odd);
        span = _mm256_unpackhi_pd(even, odd);
        middle = _mm256_unpacklo_pd(evenHigh, oddHigh);
        inner = _mm256_unpackhi_pd(evenHigh, oddHigh);
    }
};

bool Voice::renderQuads(Voice* const* v, int32_t count, const OutputConstants* k, double rate, float* left,
                        float* right, int32_t voiceStride, int32_t from, int32_t to)
{
    if (count % 4 != 0 || !LaneKernel<AvxLanes>::groupUniform(v, count))
        return false;
    static_assert(kGroup == 8, "one case per group size");
    if (count == 4)
        renderLanes<AvxLanes, 1>(v, k, rate, left, right, voiceStride, from, to);
    else
        renderLanes<AvxLanes, 2>(v, k, rate, left, right, voiceStride, from, to);
    return true;
}

} // namespace orvel::fm

ORVEL_AVX2_END

#endif

#if !ORVEL_HAVE_AVX2_TARGET
namespace orvel::fm {

bool Voice::renderQuads(Voice* const*, int32_t, const OutputConstants*, double, float*, float*, int32_t, int32_t,
                        int32_t)
{
    return false;
}

} // namespace orvel::fm
#endif
