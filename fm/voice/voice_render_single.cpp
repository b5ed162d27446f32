// A voice's render with the samples of a run side by side, two per SSE2
// register (renderPlainGroup's voices then render one after another). Where
// every operator is modulated only by higher operators (read in the same
// sample), no sample's operators wait for another sample's except through
// an operator's own feedback, so each operator can be worked out for a
// whole run at once: the phases, matrix entries and amplitudes first, one
// sample after the other as the plain code steps them, then the operators
// from the highest down over all samples of the run (one with feedback
// sample by sample, the others two samples at a time), then the voice
// output sample by sample. Every value takes the plain code's IEEE steps in
// its order, so the samples are the plain code's bits.

#include "fm/voice/voice_math.h"

#include <cmath>

#include "fm/voice/voice.h"
#include "fm/voice/voice_render_inline.h"

#if ORVEL_HAVE_SSE2
#include <emmintrin.h>
#endif

namespace orvel::fm {

#if ORVEL_HAVE_SSE2

namespace {

// fractionOf in both lanes: x - (double)(int)x where both lie in (0, 2^31),
// the scalar function lane by lane otherwise.
ORVEL_FORCE_INLINE __m128d fractionPair(__m128d x)
{
    const __m128d inRange = _mm_and_pd(_mm_cmpgt_pd(x, _mm_setzero_pd()), _mm_cmplt_pd(x, _mm_set1_pd(2147483648.0)));
    if (_mm_movemask_pd(inRange) == 3)
        return _mm_sub_pd(x, _mm_cvtepi32_pd(_mm_cvttpd_epi32(x)));
    alignas(16) double lanes[2];
    _mm_store_pd(lanes, x);
    return _mm_set_pd(fractionOf(lanes[1]), fractionOf(lanes[0]));
}

// readTableCubic of the operator's wave at the phases x: both lanes on its
// short way, or both by the scalar function.
ORVEL_FORCE_INLINE __m128d tablePair(const Operator& op, __m128d x)
{
    const __m128d p = _mm_mul_pd(_mm_set1_pd(static_cast<double>(op.tableLength)), x);
    const __m128d inRange = _mm_and_pd(_mm_cmpgt_pd(p, _mm_setzero_pd()), _mm_cmplt_pd(p, _mm_set1_pd(2147483648.0)));
    if (_mm_movemask_pd(inRange) != 3) {
        alignas(16) double lanes[2];
        _mm_store_pd(lanes, x);
        return _mm_set_pd(readTableCubic(op.table, op.waveOffsetA, op.tableLength, lanes[1]),
                          readTableCubic(op.table, op.waveOffsetA, op.tableLength, lanes[0]));
    }
    // floor(p) of a p in (0, 2^31) is its truncation (readTableCubic's
    // short way).
    const __m128i whole = _mm_cvttpd_epi32(p);
    const __m128d f = _mm_sub_pd(p, _mm_cvtepi32_pd(whole));
    const int32_t mask = op.tableLength - 1;
    const int32_t i0 = _mm_cvtsi128_si32(whole) & mask;
    const int32_t i1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(whole, 1)) & mask;
    const float* wave = op.table + op.waveOffsetA;
    return cubicPair(wave + i0, wave + i1, f);
}

} // namespace

bool Voice::sampleLanesFit() const
{
    for (int32_t t = 0; t < kOperators; ++t)
        for (int32_t m = 0; m < modulatorCount[t]; ++m)
            if (modulators[t][m] <= t)
                return false;
    return true;
}

void Voice::renderSampleLanes(const OutputConstants& k, double rate, float* left, float* right, int32_t from,
                              int32_t to)
{
    bool feedback[kOperators];
    for (int32_t t = 0; t < kOperators; ++t)
        feedback[t] = cross[t][t] != 0.0 || (crossRamping && crossStep[t][t] != 0.0);

    CrossRamp ramp;
    ramp.prepare(*this);
    // Per operator and sample of a run: rows of whole pairs, with room for
    // the spare lane of an odd run.
    constexpr int32_t kRow = kRun + 2;
    alignas(16) double amplitude[kOperators][kRow];
    alignas(16) double phase[kOperators][kRow];
    alignas(16) double entry[kOperators][kOperators][kRow]; // [t][m]: modulator m's matrix entry
    double ownEntry[kOperators][kRun];                        // the feedback entries
    alignas(16) double out[kOperators][kRow];
    double emitted[kRun][kOperators];

    for (int32_t start = from; start < to; start += kRun) {
        const int32_t n = to - start < kRun ? to - start : kRun;
        operatorAmplitudes(rate, &amplitude[0][0], kRow, 1, n);
        for (int32_t j = 0; j < n; ++j) {
            ramp.apply(*this);
            for (int32_t t = 0; t < kOperators; ++t) {
                for (int32_t m = 0; m < modulatorCount[t]; ++m)
                    entry[t][m][j] = cross[modulators[t][m]][t];
                ownEntry[t][j] = cross[t][t];
            }
        }
        for (int32_t t = 0; t < kOperators; ++t) {
            Operator& op = operators[t];
            for (int32_t j = 0; j < n; ++j) {
                phase[t][j] = op.phase;
                op.phase = advancePhase(op, op.direction * op.increment);
            }
        }
        if ((n & 1) != 0) {
            // The spare lane of the last pair reads a quiet, valid sample.
            for (int32_t t = 0; t < kOperators; ++t) {
                amplitude[t][n] = 0.0;
                phase[t][n] = 0.5;
                for (int32_t m = 0; m < modulatorCount[t]; ++m)
                    entry[t][m][n] = 0.0;
            }
        }

        // The operators, highest first: sum of the modulators' outputs of
        // the same sample times their entries, phase offset (plus feedback)
        // plus that sum, the table read at the fraction of phase plus it,
        // times amplitude.
        for (int32_t t = kOperators - 1; t >= 0; --t) {
            const Operator& op = operators[t];
            const int32_t count = modulatorCount[t];
            if (feedback[t]) {
                // Each sample reads the operator's last two outputs.
                double last = op.lastOut;
                double prev = op.prevOut;
                for (int32_t j = 0; j < n; ++j) {
                    double sum = 0.0;
                    for (int32_t m = 0; m < count; ++m)
                        sum += entry[t][m][j] * out[modulators[t][m]][j];
                    double pm = op.phaseOffset;
                    if (ownEntry[t][j] != 0.0)
                        pm += (last + prev) * 0.5 * ownEntry[t][j];
                    pm += sum;
                    const double y = readTableCubic(op.table, op.waveOffsetA, op.tableLength,
                                                    fractionOf(phase[t][j] + pm)) * amplitude[t][j];
                    out[t][j] = y;
                    prev = last;
                    last = y;
                }
                out[t][n] = 0.0;
                continue;
            }
            const __m128d offset = _mm_set1_pd(op.phaseOffset);
            for (int32_t j = 0; j < n; j += 2) {
                __m128d sum = _mm_setzero_pd();
                for (int32_t m = 0; m < count; ++m) {
                    const __m128d modulator = _mm_load_pd(&out[modulators[t][m]][j]);
                    sum = _mm_add_pd(sum, _mm_mul_pd(_mm_load_pd(&entry[t][m][j]), modulator));
                }
                const __m128d x = fractionPair(_mm_add_pd(_mm_load_pd(&phase[t][j]), _mm_add_pd(offset, sum)));
                _mm_store_pd(&out[t][j], _mm_mul_pd(tablePair(op, x), _mm_load_pd(&amplitude[t][j])));
            }
        }

        // Each operator emits its sample of one sample ago (emitDelayed with
        // no sync corrections).
        for (int32_t t = 0; t < kOperators; ++t) {
            Operator& op = operators[t];
            double delayed = op.delayedOut;
            double pending = op.pendingCorrection;
            for (int32_t j = 0; j < n; ++j) {
                emitted[j][t] = delayed + 0.0;
                delayed = out[t][j] + 0.0 + pending;
                pending = 0.0;
            }
            op.delayedOut = delayed;
            op.pendingCorrection = 0.0;
            op.prevOut = n >= 2 ? out[t][n - 2] : op.lastOut;
            op.lastOut = out[t][n - 1];
        }
        for (int32_t j = 0; j < n; ++j)
            outputSample(emitted[j], k, left, right, start + j);
    }
}

#else

bool Voice::sampleLanesFit() const { return false; }

void Voice::renderSampleLanes(const OutputConstants&, double, float*, float*, int32_t, int32_t) {}

#endif

} // namespace orvel::fm
