#pragma once

// A left and a right sample that take the same operations: one SSE2
// register holding both (the scalar pair where SSE2 is missing). Each lane
// adds, subtracts and multiplies as the scalar double operations do, so a
// channel computed in a pair gets exactly the bits it gets on its own.
// Plain values; any thread.

#include <cmath>
#include <limits>

#include "fm/voice/voice_math.h"

#if ORVEL_HAVE_SSE2
#include <emmintrin.h>
#endif

namespace orvel::fm {

#if ORVEL_HAVE_SSE2

struct StereoPair {
    __m128d v;

    static ORVEL_FORCE_INLINE StereoPair of(double left, double right) { return {_mm_set_pd(right, left)}; }
    static ORVEL_FORCE_INLINE StereoPair splat(double x) { return {_mm_set1_pd(x)}; }
    static ORVEL_FORCE_INLINE StereoPair zero() { return {_mm_setzero_pd()}; }
    // p[0] left, p[1] right; p aligned to 16 bytes.
    static ORVEL_FORCE_INLINE StereoPair load(const double* p) { return {_mm_load_pd(p)}; }
    ORVEL_FORCE_INLINE void store(double* p) const { _mm_store_pd(p, v); }
    ORVEL_FORCE_INLINE double left() const { return _mm_cvtsd_f64(v); }
    ORVEL_FORCE_INLINE double right() const { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }
    // True when both samples are finite.
    ORVEL_FORCE_INLINE bool finite() const
    {
        const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), v);
        return _mm_movemask_pd(_mm_cmplt_pd(magnitude, _mm_set1_pd(std::numeric_limits<double>::infinity()))) == 3;
    }
    // True when both magnitudes are at most x (false for not-a-number).
    ORVEL_FORCE_INLINE bool within(double x) const
    {
        const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), v);
        return _mm_movemask_pd(_mm_cmple_pd(magnitude, _mm_set1_pd(x))) == 3;
    }
};

ORVEL_FORCE_INLINE StereoPair operator+(StereoPair a, StereoPair b) { return {_mm_add_pd(a.v, b.v)}; }
ORVEL_FORCE_INLINE StereoPair operator-(StereoPair a, StereoPair b) { return {_mm_sub_pd(a.v, b.v)}; }
ORVEL_FORCE_INLINE StereoPair operator*(StereoPair a, StereoPair b) { return {_mm_mul_pd(a.v, b.v)}; }

#else

struct StereoPair {
    double l;
    double r;

    static StereoPair of(double left, double right) { return {left, right}; }
    static StereoPair splat(double x) { return {x, x}; }
    static StereoPair zero() { return {0.0, 0.0}; }
    static StereoPair load(const double* p) { return {p[0], p[1]}; }
    void store(double* p) const
    {
        p[0] = l;
        p[1] = r;
    }
    double left() const { return l; }
    double right() const { return r; }
    bool finite() const { return std::isfinite(l) && std::isfinite(r); }
    bool within(double x) const { return std::fabs(l) <= x && std::fabs(r) <= x; }
};

inline StereoPair operator+(StereoPair a, StereoPair b) { return {a.l + b.l, a.r + b.r}; }
inline StereoPair operator-(StereoPair a, StereoPair b) { return {a.l - b.l, a.r - b.r}; }
inline StereoPair operator*(StereoPair a, StereoPair b) { return {a.l * b.l, a.r * b.r}; }

#endif

} // namespace orvel::fm
