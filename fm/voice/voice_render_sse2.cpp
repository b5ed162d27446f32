// The voice render's vector kernels on SSE2 registers: two voices per
// register. On processors with AVX2 the kernels on four voices per register
// take the groups they can.

#include "fm/voice/voice_math.h"

#if ORVEL_HAVE_SSE2

#include <emmintrin.h>

#include <cmath>
#include <cstddef>

#include "fm/voice/voice.h"
#include "fm/voice/voice_render_inline.h"
#include "fm/voice/voice_render_lanes.h"

namespace orvel::fm {

struct SseLanes {
    using V = __m128d;
    static constexpr int32_t kWidth = 2;

    static ORVEL_FORCE_INLINE V load(const double* a) { return _mm_load_pd(a); }
    static ORVEL_FORCE_INLINE void store(V x, double* a) { _mm_store_pd(a, x); }
    // Both lanes rounded to float (as static_cast<float>), into a[0..1].
    static ORVEL_FORCE_INLINE void storeFloats(V x, float* a) { _mm_storel_pi(reinterpret_cast<__m64*>(a), _mm_cvtpd_ps(x)); }
    static ORVEL_FORCE_INLINE V make(double a, double b) { return _mm_setr_pd(a, b); }
    // Lane l of c[k] = rows[l][k] for k < 4 (four neighbouring values of
    // each lane's row as four registers), and back.
    static ORVEL_FORCE_INLINE void loadColumns(const double* const* rows, V* c)
    {
        for (int32_t k = 0; k < 4; k += 2) {
            const V a = _mm_loadu_pd(rows[0] + k);
            const V b = _mm_loadu_pd(rows[1] + k);
            c[k] = _mm_unpacklo_pd(a, b);
            c[k + 1] = _mm_unpackhi_pd(a, b);
        }
    }
    static ORVEL_FORCE_INLINE void storeColumns(const V* c, double* const* rows)
    {
        for (int32_t k = 0; k < 4; k += 2) {
            _mm_storeu_pd(rows[0] + k, _mm_unpacklo_pd(c[k], c[k + 1]));
            _mm_storeu_pd(rows[1] + k, _mm_unpackhi_pd(c[k], c[k + 1]));
        }
    }
    // All bits set in the lanes whose bit is set in `bits`, none elsewhere.
    static ORVEL_FORCE_INLINE V maskOf(int32_t bits)
    {
        return _mm_castsi128_pd(_mm_set_epi64x((bits & 2) != 0 ? -1 : 0, (bits & 1) != 0 ? -1 : 0));
    }
    static ORVEL_FORCE_INLINE V zero() { return _mm_setzero_pd(); }
    static ORVEL_FORCE_INLINE V splat(double x) { return _mm_set1_pd(x); }
    static ORVEL_FORCE_INLINE V add(V a, V b) { return _mm_add_pd(a, b); }
    static ORVEL_FORCE_INLINE V sub(V a, V b) { return _mm_sub_pd(a, b); }
    static ORVEL_FORCE_INLINE V mul(V a, V b) { return _mm_mul_pd(a, b); }
    static ORVEL_FORCE_INLINE V div(V a, V b) { return _mm_div_pd(a, b); }
    static ORVEL_FORCE_INLINE V bitAnd(V a, V b) { return _mm_and_pd(a, b); }
    static ORVEL_FORCE_INLINE V bitOr(V a, V b) { return _mm_or_pd(a, b); }
    static ORVEL_FORCE_INLINE V andNot(V a, V b) { return _mm_andnot_pd(a, b); }
    static ORVEL_FORCE_INLINE V select(V mask, V a, V b) { return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b)); }
    // a > b ? a : b in every lane (select(greaterThan(a, b), a, b)).
    static ORVEL_FORCE_INLINE V max(V a, V b) { return _mm_max_pd(a, b); }
    static ORVEL_FORCE_INLINE V lessThan(V a, V b) { return _mm_cmplt_pd(a, b); }
    static ORVEL_FORCE_INLINE V greaterThan(V a, V b) { return _mm_cmpgt_pd(a, b); }
    static ORVEL_FORCE_INLINE V greaterEqual(V a, V b) { return _mm_cmpge_pd(a, b); }
    static ORVEL_FORCE_INLINE V notEqual(V a, V b) { return _mm_cmpneq_pd(a, b); }
    static ORVEL_FORCE_INLINE V equal(V a, V b) { return _mm_cmpeq_pd(a, b); }
    static ORVEL_FORCE_INLINE int32_t moveMask(V a) { return _mm_movemask_pd(a); }
    // The truncation of each lane (|x| < 2^31), as a double.
    static ORVEL_FORCE_INLINE V truncate(V x) { return _mm_cvtepi32_pd(_mm_cvttpd_epi32(x)); }
    // The same, also stored as integers in n.
    static ORVEL_FORCE_INLINE V truncate(V x, int32_t* n)
    {
        const __m128i i = _mm_cvttpd_epi32(x);
        n[0] = _mm_cvtsi128_si32(i);
        n[1] = _mm_cvtsi128_si32(_mm_shuffle_epi32(i, 1));
        return _mm_cvtepi32_pd(i);
    }
    // Two addresses (or byte offsets) in 64-bit lanes, two indices in the
    // low 32-bit lanes.
    using Addresses = __m128i;
    using Indices = __m128i;
    static ORVEL_FORCE_INLINE Addresses addresses(const void* const* a)
    {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    }
    static ORVEL_FORCE_INLINE Addresses addresses(const void* a, const void* b)
    {
        return _mm_set_epi64x(static_cast<int64_t>(reinterpret_cast<uintptr_t>(b)),
                              static_cast<int64_t>(reinterpret_cast<uintptr_t>(a)));
    }
    static ORVEL_FORCE_INLINE Indices indices(const int32_t* n)
    {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(n));
    }
    // truncate(x) (both lanes in [0, 2^31)); offsets receives the truncated
    // values within `mask`, shifted left by Shift (the byte offsets of
    // those rows).
    template <int Shift>
    static ORVEL_FORCE_INLINE V truncateToOffsets(V x, Indices mask, Addresses& offsets)
    {
        const __m128i i = _mm_cvttpd_epi32(x);
        offsets = _mm_slli_epi64(_mm_unpacklo_epi32(_mm_and_si128(i, mask), _mm_setzero_si128()), Shift);
        return _mm_cvtepi32_pd(i);
    }
    // The addresses base + offsets, into a[0..1] (16-byte aligned).
    static ORVEL_FORCE_INLINE void pointers(Addresses base, Addresses offsets, const void** a)
    {
        _mm_store_si128(reinterpret_cast<__m128i*>(a), _mm_add_epi64(base, offsets));
    }
    // The four samples at rows[0] and rows[1], as y0..y3.
    static ORVEL_FORCE_INLINE void rows(const float* const* rows, V& y0, V& y1, V& y2, V& y3)
    {
        const __m128 a = _mm_loadu_ps(rows[0]);
        const __m128 b = _mm_loadu_ps(rows[1]);
        const __m128d a01 = _mm_cvtps_pd(a);
        const __m128d a23 = _mm_cvtps_pd(_mm_movehl_ps(a, a));
        const __m128d b01 = _mm_cvtps_pd(b);
        const __m128d b23 = _mm_cvtps_pd(_mm_movehl_ps(b, b));
        y0 = _mm_unpacklo_pd(a01, b01);
        y1 = _mm_unpackhi_pd(a01, b01);
        y2 = _mm_unpacklo_pd(a23, b23);
        y3 = _mm_unpackhi_pd(a23, b23);
    }
    // The cubic terms at rows[0] and rows[1].
    static ORVEL_FORCE_INLINE void terms(const CubicRow* const* rows, V& y1, V& span, V& middle, V& inner)
    {
        const __m128d a = _mm_load_pd(&rows[0]->y1);
        const __m128d b = _mm_load_pd(&rows[1]->y1);
        const __m128d aHigh = _mm_load_pd(&rows[0]->middle);
        const __m128d bHigh = _mm_load_pd(&rows[1]->middle);
        y1 = _mm_unpacklo_pd(a, b);
        span = _mm_unpackhi_pd(a, b);
        middle = _mm_unpacklo_pd(aHigh, bHigh);
        inner = _mm_unpackhi_pd(aHigh, bHigh);
    }
};

bool Voice::renderVector(Voice* const* v, int32_t count, const OutputConstants* k, double rate, float* left,
                         float* right, int32_t voiceStride, int32_t from, int32_t to)
{
    if (vectorLanes() >= 4 && renderQuads(v, count, k, rate, left, right, voiceStride, from, to))
        return true;
    if (!LaneKernel<SseLanes>::groupUniform(v, count))
        return false;
    static_assert(kGroup == 8, "one case per group size");
    switch (count) {
    case 2: renderLanes<SseLanes, 1>(v, k, rate, left, right, voiceStride, from, to); break;
    case 4: renderLanes<SseLanes, 2>(v, k, rate, left, right, voiceStride, from, to); break;
    case 6: renderLanes<SseLanes, 3>(v, k, rate, left, right, voiceStride, from, to); break;
    default: renderLanes<SseLanes, 4>(v, k, rate, left, right, voiceStride, from, to); break;
    }
    return true;
}

} // namespace orvel::fm

#endif // ORVEL_HAVE_SSE2
