#pragma once

// The short operator kernel for several voices at once, one voice in each
// lane of a vector register. `Lanes` supplies the register type and its
// operations (two lanes of SSE2, four of AVX2). The vector adds, subtracts,
// multiplies and conversions round as the scalar ones do, and every step
// below is the scalar kernel's step in the same order, so each voice gets
// exactly the samples it gets alone.
//
// Included only by the sources that define a Lanes type, after the voice
// headers, so that a source may compile this kernel for its own
// instruction set.

namespace orvel::fm {

template <class Lanes>
struct LaneKernel {
    using V = typename Lanes::V;
    static constexpr int32_t W = Lanes::kWidth;
    static constexpr int32_t kAll = (1 << W) - 1;

    // One operator of the voices of a pack: its state, one voice per lane.
    struct OperatorLanes {
        V phase;
        V delta;
        V offset;
        V lastOut;
        V prevOut;
        V delayedOut;
        V pendingCorrection;
        V length;
        const float* table[W];
        int32_t mask[W];
        int32_t wrapped; // bit l: lane l wrapped this sample
    };

    // The FM matrix entries one pack of voices reads: per operator t its
    // modulators' entries (the voices' shared list) and its feedback.
    struct MatrixLanes {
        int32_t count[Voice::kOperators];
        int32_t source[Voice::kOperators][Voice::kOperators];
        V cross[Voice::kOperators][Voice::kOperators];
        V step[Voice::kOperators][Voice::kOperators];
        V feedback[Voice::kOperators];
        V feedbackStep[Voice::kOperators];
    };

    template <typename Get>
    static ORVEL_FORCE_INLINE V gather(Voice* const* v, Get&& get)
    {
        alignas(32) double values[W];
        for (int32_t l = 0; l < W; ++l)
            values[l] = get(*v[l]);
        return Lanes::load(values);
    }

    template <typename Put>
    static ORVEL_FORCE_INLINE void scatter(V x, Voice* const* v, Put&& put)
    {
        alignas(32) double values[W];
        Lanes::store(x, values);
        for (int32_t l = 0; l < W; ++l)
            put(*v[l], values[l]);
    }

    // x - floor(x) in every lane. Below 2^31 in magnitude the floor is the
    // truncation, less one where the truncation lies above x; adding +0
    // turns the -0 of x = -0 into the +0 that x - floor(x) gives. Other
    // values (and not-a-number) take the scalar function.
    static ORVEL_FORCE_INLINE V fraction(V x)
    {
        const V magnitude = Lanes::andNot(Lanes::splat(-0.0), x);
        if (Lanes::moveMask(Lanes::lessThan(magnitude, Lanes::splat(2147483648.0))) != kAll) {
            alignas(32) double values[W];
            Lanes::store(x, values);
            for (int32_t l = 0; l < W; ++l)
                values[l] = fractionOf(values[l]);
            return Lanes::load(values);
        }
        const V truncated = Lanes::truncate(x);
        const V floor = Lanes::sub(truncated, Lanes::bitAnd(Lanes::greaterThan(truncated, x), Lanes::splat(1.0)));
        return Lanes::add(Lanes::sub(x, floor), Lanes::zero());
    }

    // Cubic read of every lane at fractions x in [0, 1] (as readTableCubic).
    static ORVEL_FORCE_INLINE V read(const OperatorLanes& q, V x)
    {
        const V p = Lanes::mul(q.length, x);
        // p lies in [0, length]: its floor is its truncation.
        alignas(16) int32_t n[W];
        const V whole = Lanes::truncate(p, n);
        const float* rows[W];
        for (int32_t l = 0; l < W; ++l)
            rows[l] = q.table[l] + (n[l] & q.mask[l]);
        return Lanes::cubic(rows, Lanes::sub(p, whole));
    }

    // True when every pack of W voices has the same modulator lists, so
    // that the kernel can walk them together.
    static bool packsMatch(Voice* const* v, int32_t count)
    {
        if (count % W != 0)
            return false;
        for (int32_t g = 0; g < count; g += W) {
            const Voice& a = *v[g];
            for (int32_t l = 1; l < W; ++l) {
                const Voice& b = *v[g + l];
                for (int32_t t = 0; t < Voice::kOperators; ++t) {
                    if (a.modulatorCount[t] != b.modulatorCount[t])
                        return false;
                    for (int32_t m = 0; m < a.modulatorCount[t]; ++m)
                        if (a.modulators[t][m] != b.modulators[t][m])
                            return false;
                }
            }
        }
        return true;
    }

    // Takes a pack's matrix entries from its voices; returns the bits
    // (4 * s + t) of the entries taken.
    static uint32_t loadMatrix(MatrixLanes& mx, Voice* const* v)
    {
        uint32_t taken = 0;
        const Voice& a = *v[0];
        for (int32_t t = 0; t < Voice::kOperators; ++t) {
            mx.count[t] = a.modulatorCount[t];
            for (int32_t m = 0; m < mx.count[t]; ++m) {
                const int32_t s = a.modulators[t][m];
                mx.source[t][m] = s;
                mx.cross[t][m] = gather(v, [&](const Voice& x) { return x.cross[s][t]; });
                mx.step[t][m] = gather(v, [&](const Voice& x) { return x.crossStep[s][t]; });
                taken |= 1u << (4 * s + t);
            }
            mx.feedback[t] = gather(v, [&](const Voice& x) { return x.cross[t][t]; });
            mx.feedbackStep[t] = gather(v, [&](const Voice& x) { return x.crossStep[t][t]; });
            taken |= 1u << (5 * t);
        }
        return taken;
    }

    static void storeMatrix(const MatrixLanes& mx, Voice* const* v)
    {
        for (int32_t t = 0; t < Voice::kOperators; ++t) {
            for (int32_t m = 0; m < mx.count[t]; ++m) {
                const int32_t s = mx.source[t][m];
                scatter(mx.cross[t][m], v, [&](Voice& x, double c) { x.cross[s][t] = c; });
            }
            scatter(mx.feedback[t], v, [&](Voice& x, double c) { x.cross[t][t] = c; });
        }
    }

    static void loadOperator(OperatorLanes& q, Voice* const* v, int32_t t)
    {
        q.phase = gather(v, [t](const Voice& x) { return x.operators[t].phase; });
        q.delta = gather(v, [t](const Voice& x) { return x.operators[t].direction * x.operators[t].increment; });
        q.offset = gather(v, [t](const Voice& x) { return x.operators[t].phaseOffset; });
        q.lastOut = gather(v, [t](const Voice& x) { return x.operators[t].lastOut; });
        q.prevOut = gather(v, [t](const Voice& x) { return x.operators[t].prevOut; });
        q.delayedOut = gather(v, [t](const Voice& x) { return x.operators[t].delayedOut; });
        q.pendingCorrection = gather(v, [t](const Voice& x) { return x.operators[t].pendingCorrection; });
        q.length = gather(v, [t](const Voice& x) { return static_cast<double>(x.operators[t].tableLength); });
        q.wrapped = 0;
        for (int32_t l = 0; l < W; ++l) {
            const Operator& op = v[l]->operators[t];
            q.table[l] = op.table + op.waveOffsetA;
            q.mask[l] = op.tableLength - 1;
            q.wrapped |= op.wrapped ? 1 << l : 0;
        }
    }

    static void storeOperator(const OperatorLanes& q, Voice* const* v, int32_t t)
    {
        scatter(q.phase, v, [t](Voice& x, double c) { x.operators[t].phase = c; });
        scatter(q.lastOut, v, [t](Voice& x, double c) { x.operators[t].lastOut = c; });
        scatter(q.prevOut, v, [t](Voice& x, double c) { x.operators[t].prevOut = c; });
        scatter(q.delayedOut, v, [t](Voice& x, double c) { x.operators[t].delayedOut = c; });
        scatter(q.pendingCorrection, v, [t](Voice& x, double c) { x.operators[t].pendingCorrection = c; });
        for (int32_t l = 0; l < W; ++l)
            v[l]->operators[t].wrapped = ((q.wrapped >> l) & 1) != 0;
    }

    // One sample of operator t of a pack: returns the samples it emits (one
    // sample late). a holds the amplitudes.
    static ORVEL_FORCE_INLINE V operatorSample(OperatorLanes* ops, MatrixLanes& mx, Voice* const* v, int32_t t, V a)
    {
        OperatorLanes& q = ops[t];
        V sum = Lanes::zero();
        const int32_t count = mx.count[t];
        for (int32_t m = 0; m < count; ++m) {
            mx.cross[t][m] = Lanes::add(mx.cross[t][m], mx.step[t][m]);
            sum = Lanes::add(sum, Lanes::mul(mx.cross[t][m], ops[mx.source[t][m]].lastOut));
        }

        V pm = q.offset;
        mx.feedback[t] = Lanes::add(mx.feedback[t], mx.feedbackStep[t]);
        const V feedback = mx.feedback[t];
        const V withFeedback = Lanes::notEqual(feedback, Lanes::zero());
        if (Lanes::moveMask(withFeedback) != 0) {
            const V term = Lanes::mul(Lanes::mul(Lanes::add(q.lastOut, q.prevOut), Lanes::splat(0.5)), feedback);
            pm = Lanes::select(withFeedback, Lanes::add(pm, term), pm);
        }
        pm = Lanes::add(pm, sum);

        const V out = Lanes::mul(read(q, fraction(Lanes::add(q.phase, pm))), a);

        const V next = Lanes::add(q.phase, q.delta);
        const int32_t wraps = Lanes::moveMask(
            Lanes::bitOr(Lanes::greaterEqual(next, Lanes::splat(1.0)), Lanes::lessThan(next, Lanes::zero())));
        q.wrapped = wraps;
        if (wraps == 0) {
            q.phase = next;
        } else {
            alignas(32) double p[W];
            alignas(32) double d[W];
            Lanes::store(next, p);
            Lanes::store(q.delta, d);
            for (int32_t l = 0; l < W; ++l)
                if ((wraps >> l) & 1)
                    p[l] = wrapPhase(v[l]->operators[t], d[l], p[l]);
            q.phase = Lanes::load(p);
        }

        const V emitted = Lanes::add(q.delayedOut, Lanes::zero());
        q.delayedOut = Lanes::add(Lanes::add(out, Lanes::zero()), q.pendingCorrection);
        q.pendingCorrection = Lanes::zero();
        q.prevOut = q.lastOut;
        q.lastOut = out;
        return emitted;
    }
};

// renderPlainGroup for Packs * W voices whose packs match (packsMatch).
template <class Lanes, int32_t Packs>
void Voice::renderPlainLanes(Voice* const* v, const OutputConstants* k, double rate, float* left, float* right,
                             int32_t from, int32_t to)
{
    using K = LaneKernel<Lanes>;
    using V = typename Lanes::V;
    constexpr int32_t W = Lanes::kWidth;
    constexpr int32_t Count = W * Packs;

    // The matrix entries the kernel reads (each operator's modulators and
    // its feedback) ramp here in lanes; the ramps leave the others moving
    // as before. Adding a zero step changes no entry (see CrossRamp), so
    // every entry read may ramp.
    typename K::MatrixLanes matrix[Packs];
    CrossRamp ramp[Count];
    for (int32_t p = 0; p < Packs; ++p) {
        const uint32_t owned = K::loadMatrix(matrix[p], v + W * p);
        for (int32_t l = 0; l < W; ++l)
            ramp[W * p + l].prepare(*v[W * p + l], owned);
    }

    typename K::OperatorLanes ops[Packs][kOperators];
    // Each operator's channel gains and their steps, left and right.
    V gainLeft[Packs][kOperators];
    V gainRight[Packs][kOperators];
    V gainLeftStep[Packs][kOperators];
    V gainRightStep[Packs][kOperators];
    for (int32_t p = 0; p < Packs; ++p) {
        Voice* const* pack = v + W * p;
        for (int32_t t = 0; t < kOperators; ++t) {
            K::loadOperator(ops[p][t], pack, t);
            gainLeft[p][t] = K::gather(pack, [t](const Voice& x) { return x.operators[t].gainLeft; });
            gainRight[p][t] = K::gather(pack, [t](const Voice& x) { return x.operators[t].gainRight; });
            gainLeftStep[p][t] = K::gather(pack, [t](const Voice& x) { return x.operators[t].gainLeftStep; });
            gainRightStep[p][t] = K::gather(pack, [t](const Voice& x) { return x.operators[t].gainRightStep; });
        }
    }

    alignas(32) double amplitude[Count][kOperators][kRun];
    for (int32_t start = from; start < to; start += kRun) {
        const int32_t n = to - start < kRun ? to - start : kRun;
        for (int32_t g = 0; g < Count; ++g)
            v[g]->operatorAmplitudes(rate, amplitude[g], n);
        for (int32_t j = 0; j < n; ++j) {
            const int32_t i = start + j;
            for (int32_t g = 0; g < Count; ++g)
                ramp[g].apply(*v[g]);
            V mixedLeft[Packs];
            V mixedRight[Packs];
            for (int32_t p = 0; p < Packs; ++p)
                mixedLeft[p] = mixedRight[p] = Lanes::zero();
            for (int32_t t = kOperators - 1; t >= 0; --t) {
                for (int32_t p = 0; p < Packs; ++p) {
                    alignas(32) double a[W];
                    for (int32_t l = 0; l < W; ++l)
                        a[l] = amplitude[W * p + l][t][j];
                    const V emitted = K::operatorSample(ops[p], matrix[p], v + W * p, t, Lanes::load(a));
                    gainLeft[p][t] = Lanes::add(gainLeft[p][t], gainLeftStep[p][t]);
                    gainRight[p][t] = Lanes::add(gainRight[p][t], gainRightStep[p][t]);
                    mixedLeft[p] = Lanes::add(mixedLeft[p], Lanes::mul(gainLeft[p][t], emitted));
                    mixedRight[p] = Lanes::add(mixedRight[p], Lanes::mul(gainRight[p][t], emitted));
                }
            }
            for (int32_t p = 0; p < Packs; ++p) {
                alignas(32) double l[W];
                alignas(32) double r[W];
                Lanes::store(mixedLeft[p], l);
                Lanes::store(mixedRight[p], r);
                for (int32_t lane = 0; lane < W; ++lane)
                    v[W * p + lane]->outputMixed(l[lane], r[lane], k[W * p + lane], left, right, i);
            }
        }
    }

    for (int32_t p = 0; p < Packs; ++p) {
        Voice* const* pack = v + W * p;
        K::storeMatrix(matrix[p], pack);
        for (int32_t t = 0; t < kOperators; ++t) {
            K::scatter(gainLeft[p][t], pack, [t](Voice& x, double c) { x.operators[t].gainLeft = c; });
            K::scatter(gainRight[p][t], pack, [t](Voice& x, double c) { x.operators[t].gainRight = c; });
        }
    }
    for (int32_t p = 0; p < Packs; ++p)
        for (int32_t t = 0; t < kOperators; ++t)
            K::storeOperator(ops[p][t], v + W * p, t);
}

} // namespace orvel::fm
