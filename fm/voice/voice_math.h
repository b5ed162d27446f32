#pragma once

// Small numeric functions of the voice code.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

// ORVEL_FORCE_INLINE_LAMBDA goes between a lambda's parameters and its body.
#if defined(_MSC_VER)
#define ORVEL_FORCE_INLINE __forceinline
#define ORVEL_NOINLINE __declspec(noinline)
#define ORVEL_FORCE_INLINE_LAMBDA [[msvc::forceinline]]
#else
#define ORVEL_FORCE_INLINE inline __attribute__((always_inline))
#define ORVEL_NOINLINE __attribute__((noinline))
#define ORVEL_FORCE_INLINE_LAMBDA __attribute__((always_inline))
#endif

// SSE2 (every x86-64 processor has it): the voice render then works on two
// voices per register.
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define ORVEL_HAVE_SSE2 1
#else
#define ORVEL_HAVE_SSE2 0
#endif

// x86-64 with GCC or clang: sources may build a kernel for AVX2 between
// ORVEL_AVX2_BEGIN and ORVEL_AVX2_END (no FMA: every product and sum rounds
// as in the baseline code). Such code runs only where the processor has
// AVX2 (Voice::vectorLanes).
#if ORVEL_HAVE_SSE2 && (defined(__GNUC__) || defined(__clang__))
#define ORVEL_HAVE_AVX2_TARGET 1
#if defined(__clang__)
#define ORVEL_AVX2_BEGIN _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define ORVEL_AVX2_END _Pragma("clang attribute pop")
#else
#define ORVEL_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define ORVEL_AVX2_END _Pragma("GCC pop_options")
#endif
#else
#define ORVEL_HAVE_AVX2_TARGET 0
#endif

namespace orvel::fm {

// The fraction of x: x - floor(x), in [0, 1) for finite x, also for negative x.
ORVEL_FORCE_INLINE double fractionOf(double x)
{
    // Same value as x - floor(x); the common cases avoid floor's slower
    // general path.
    if (x > 0.0 && x < 1.0)
        return x;
    if (x > 0.0 && x < 2147483648.0)
        return x - static_cast<double>(static_cast<int32_t>(x));
    return x - std::floor(x);
}

// pow(x, y) with stricter special cases: y not a number, or y infinite while
// x is 1 or -1, gives not-a-number; y = 2 gives x * x; y = 0.5 gives
// +infinity for an infinite x and sqrt(x + 0) otherwise.
inline double strictPow(double x, double y)
{
    if (std::isnan(y))
        return std::numeric_limits<double>::quiet_NaN();
    if (std::isinf(y) && (x == 1.0 || x == -1.0))
        return std::numeric_limits<double>::quiet_NaN();
    if (y == 2.0)
        return x * x;
    if (y == 0.5) {
        if (std::isinf(x))
            return std::numeric_limits<double>::infinity();
        return std::sqrt(x + 0.0);
    }
    return std::pow(x, y);
}

// Not-a-number when either argument is; otherwise the larger value, +0
// between +0 and -0.
inline double nanMax(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return std::numeric_limits<double>::quiet_NaN();
    if (a == b)
        return std::signbit(a) ? b : a;
    return a > b ? a : b;
}

// Not-a-number when either argument is; otherwise the smaller value, -0
// between +0 and -0.
inline double nanMin(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return std::numeric_limits<double>::quiet_NaN();
    if (a == b)
        return std::signbit(a) ? a : b;
    return a < b ? a : b;
}

// (int)x, conversion toward zero; values outside the int32 range and
// not-a-number give INT32_MIN, which every caller treats as out of range.
inline int32_t truncToInt(double x)
{
    return (x > -2147483649.0 && x < 2147483648.0) ? static_cast<int32_t>(x)
                                                   : std::numeric_limits<int32_t>::min();
}

// frexp(x) for a positive normal x, from the bits: returns m in [0.5, 1)
// and sets e, with x = m * 2^e.
inline double binadeOf(double x, int32_t& e)
{
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    e = static_cast<int32_t>(bits >> 52) - 1022;
    bits = (bits & 0x000FFFFFFFFFFFFFull) | 0x3FE0000000000000ull;
    double m;
    std::memcpy(&m, &bits, sizeof m);
    return m;
}

// std::ceil(std::log2(x)), without the logarithm where it cannot matter.
// With x = m * 2^e (m in [0.5, 1)) the exact log2 lies in [e - 1, e); while
// m keeps clear of 0.5 and 1 it is more than 1e-9 away from both ends,
// far beyond the library log2's error of an ulp or so, so the ceiling is e.
// Near a power of two, and for zero, negative and non-finite x, the library
// decides.
inline double ceilLog2(double x)
{
    if (x >= std::numeric_limits<double>::min() && x <= std::numeric_limits<double>::max()) {
        // A normal x: frexp's m and e from the bits, without the call.
        int32_t e;
        const double m = binadeOf(x, e);
        // (The ceiling of a log2 in (-1, 0) is -0.)
        if (m > 0.5 + 1e-9 && m < 1.0 - 1e-9)
            return e == 0 ? -0.0 : static_cast<double>(e);
    }
    return std::ceil(std::log2(x));
}

// The wavetable mip level for frequency f at `rate`:
// ceilLog2(max(f * 512 / (0.45 * rate), 1e-9)) within 0..9, not-a-number
// reading 0. `scale` is 512 / (0.45 * rate). The product f * scale lies
// within a few ulps of that quotient: while its mantissa keeps clear of the
// ends of its binade (by far more than that), the quotient has the same
// exponent and ceilLog2 gives that exponent, so the level follows without
// the division.
inline int32_t wavetableLevel(double f, double rate, double scale)
{
    const double a = f * scale;
    if (a >= 1e-8 && a <= std::numeric_limits<double>::max()) {
        int32_t e;
        const double m = binadeOf(a, e);
        if (m > 0.5 + 4e-9 && m < 1.0 - 4e-9)
            return e <= 0 ? 0 : (e >= 9 ? 9 : e);
    }
    const double x = f * 512.0 / (0.45 * rate);
    const double mip = ceilLog2(x < 1e-9 ? 1e-9 : x); // (std::max: not-a-number stays)
    return !(mip > 0.0) ? 0 : (mip >= 9.0 ? 9 : static_cast<int32_t>(mip));
}

// std::floor(x), without the library call for 0 <= x < 2^31 (and -0).
inline double floorOf(double x)
{
    if (x == 0.0)
        return x;
    if (x > 0.0 && x < 2147483648.0)
        return static_cast<double>(static_cast<int32_t>(x));
    return std::floor(x);
}

inline double clampTo(double x, double lo, double hi)
{
    return x < lo ? lo : (x > hi ? hi : x);
}

// A one-entry function cache: the stored value is reused while the argument
// keeps the same bits.
struct FunctionCache {
    double argument = 0.0;
    bool valid = false;
    double value = 0.0;

    template <typename F>
    double get(double x, F f)
    {
        if (valid && std::memcmp(&x, &argument, sizeof x) == 0)
            return value;
        argument = x;
        value = f(x);
        valid = true;
        return value;
    }
};

} // namespace orvel::fm
