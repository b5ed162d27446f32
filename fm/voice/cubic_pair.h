#pragma once

// The cubic table read on two lanes of an SSE2 register: rows of four
// samples y0..y3 (floats) turned into doubles and the Catmull-Rom polynomial
// of readTableCubic, step for step, for both lanes at once.

#include "fm/voice/voice_math.h"

#if ORVEL_HAVE_SSE2

#include <emmintrin.h>

namespace orvel::fm {

// The polynomial at fractions f (lane A, lane B) for the rows starting at
// rowA and rowB.
ORVEL_FORCE_INLINE __m128d cubicPair(const float* rowA, const float* rowB, __m128d f)
{
    const __m128 a = _mm_loadu_ps(rowA);
    const __m128 b = _mm_loadu_ps(rowB);
    const __m128d a01 = _mm_cvtps_pd(a);
    const __m128d a23 = _mm_cvtps_pd(_mm_movehl_ps(a, a));
    const __m128d b01 = _mm_cvtps_pd(b);
    const __m128d b23 = _mm_cvtps_pd(_mm_movehl_ps(b, b));
    const __m128d y0 = _mm_unpacklo_pd(a01, b01);
    const __m128d y1 = _mm_unpackhi_pd(a01, b01);
    const __m128d y2 = _mm_unpacklo_pd(a23, b23);
    const __m128d y3 = _mm_unpackhi_pd(a23, b23);
    // y1 + 0.5 * f * ((y2 - y0) + f * ((2 y0 - 5 y1 + 4 y2 - y3) + f * (3 (y1 - y2) + y3 - y0)))
    const __m128d inner = _mm_sub_pd(_mm_add_pd(_mm_mul_pd(_mm_set1_pd(3.0), _mm_sub_pd(y1, y2)), y3), y0);
    const __m128d middle = _mm_add_pd(
        _mm_sub_pd(_mm_add_pd(_mm_sub_pd(_mm_mul_pd(_mm_set1_pd(2.0), y0), _mm_mul_pd(_mm_set1_pd(5.0), y1)),
                              _mm_mul_pd(_mm_set1_pd(4.0), y2)),
                   y3),
        _mm_mul_pd(f, inner));
    const __m128d outer = _mm_add_pd(_mm_sub_pd(y2, y0), _mm_mul_pd(f, middle));
    return _mm_add_pd(y1, _mm_mul_pd(_mm_mul_pd(_mm_set1_pd(0.5), f), outer));
}

} // namespace orvel::fm

#endif // ORVEL_HAVE_SSE2
