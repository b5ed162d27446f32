#pragma once

// The voice render for several voices at once, one voice in each lane of a
// vector register: operators in every mode, warp and wave crossfade, drive
// and filter. `Lanes` supplies the register type and its operations (two
// lanes of SSE2, four of AVX2). The vector adds, subtracts, multiplies,
// divides and conversions round as the scalar ones do, every step below is
// the scalar code's step on the same values in the same order, and what has
// no vector form (the maths functions, a sync) runs the scalar code lane by
// lane, so each voice gets exactly the samples it gets alone. (Where no
// operator depends on a later one's sample, the operators run one after
// another over a run of samples instead of sample by sample: each value is
// still worked out from the same values by the same steps.)
//
// Included only by the sources that define a Lanes type, after the voice
// headers, so that a source may compile this kernel for its own
// instruction set.

namespace orvel::fm {

// Fields the kernel takes and puts back four at a time (LaneKernel::
// gatherFour) lie side by side.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(Operator, prevOut) == offsetof(Operator, lastOut) + sizeof(double)
                  && offsetof(Operator, delayedOut) == offsetof(Operator, lastOut) + 2 * sizeof(double)
                  && offsetof(Operator, pendingCorrection) == offsetof(Operator, lastOut) + 3 * sizeof(double),
              "the operator's outputs side by side");
static_assert(offsetof(Operator, gainLeftStep) == offsetof(Operator, gainLeft) + sizeof(double)
                  && offsetof(Operator, gainRight) == offsetof(Operator, gainLeft) + 2 * sizeof(double)
                  && offsetof(Operator, gainRightStep) == offsetof(Operator, gainLeft) + 3 * sizeof(double),
              "the operator's gains side by side");
static_assert(offsetof(Voice, ampStep) == offsetof(Voice, amp) + sizeof(double)
                  && offsetof(Voice, panLeft) == offsetof(Voice, amp) + 2 * sizeof(double)
                  && offsetof(Voice, panRight) == offsetof(Voice, amp) + 3 * sizeof(double),
              "the voice's amplitude and pan side by side");
#pragma GCC diagnostic pop

template <class Lanes>
struct LaneKernel {
    using V = typename Lanes::V;
    static constexpr int32_t W = Lanes::kWidth;
    static constexpr int32_t kAll = (1 << W) - 1;

    // One operator of the voices of a pack: its state, one voice per lane.
    struct OperatorLanes {
        V phase;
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

    // The values get(voice) of the pack's voices, built in registers (a
    // vector load of values just stored one by one would wait for them).
    template <typename Get>
    static ORVEL_FORCE_INLINE V gather(Voice* const* v, Get&& get)
    {
        return byLane([&](int32_t l) { return get(*v[l]); });
    }

    // The values get(l) of the lanes l, built in registers.
    template <typename Get>
    static ORVEL_FORCE_INLINE V byLane(Get&& get)
    {
        if constexpr (W == 4)
            return Lanes::make(get(0), get(1), get(2), get(3));
        else
            return Lanes::make(get(0), get(1));
    }

    // The four neighbouring values from first(voice) on of the pack's
    // voices, value k into c[k] (in four loads and a transpose), and back.
    template <typename First>
    static ORVEL_FORCE_INLINE void gatherFour(Voice* const* v, First&& first, V* c)
    {
        const double* rows[W];
        for (int32_t l = 0; l < W; ++l)
            rows[l] = first(*v[l]);
        Lanes::loadColumns(rows, c);
    }

    template <typename First>
    static ORVEL_FORCE_INLINE void scatterFour(const V* c, Voice* const* v, First&& first)
    {
        double* rows[W];
        for (int32_t l = 0; l < W; ++l)
            rows[l] = first(*v[l]);
        Lanes::storeColumns(c, rows);
    }

    template <typename Put>
    static ORVEL_FORCE_INLINE void scatter(V x, Voice* const* v, Put&& put)
    {
        alignas(64) double values[W];
        Lanes::store(x, values);
        for (int32_t l = 0; l < W; ++l)
            put(*v[l], values[l]);
    }

    // True when every lane of x is finite.
    static ORVEL_FORCE_INLINE bool finite(V x)
    {
        return Lanes::moveMask(Lanes::lessThan(Lanes::andNot(Lanes::splat(-0.0), x),
                                               Lanes::splat(std::numeric_limits<double>::infinity())))
               == kAll;
    }

    // True when every lane of x is zero (+0 or -0).
    static ORVEL_FORCE_INLINE bool zeros(V x) { return Lanes::moveMask(Lanes::notEqual(x, Lanes::zero())) == 0; }

    // floor(x) in every lane. Below 2^31 in magnitude the floor is the
    // truncation, less one where the truncation lies above x; other values
    // (and not-a-number) take the scalar function.
    static ORVEL_FORCE_INLINE V floorOf(V x)
    {
        const V magnitude = Lanes::andNot(Lanes::splat(-0.0), x);
        if (Lanes::moveMask(Lanes::lessThan(magnitude, Lanes::splat(2147483648.0))) != kAll) {
            alignas(64) double values[W];
            Lanes::store(x, values);
            for (int32_t l = 0; l < W; ++l)
                values[l] = std::floor(values[l]);
            return Lanes::load(values);
        }
        const V truncated = Lanes::truncate(x);
        return Lanes::sub(truncated, Lanes::bitAnd(Lanes::greaterThan(truncated, x), Lanes::splat(1.0)));
    }

    // x - floor(x) in every lane (as fractionOf); adding +0 turns the -0
    // of x = -0 into the +0 that x - floor(x) gives.
    static ORVEL_FORCE_INLINE V fraction(V x) { return Lanes::add(Lanes::sub(x, floorOf(x)), Lanes::zero()); }

    // The cubic polynomial of readTableCubic at fractions f, lane l reading
    // the four samples at rows[l].
    static ORVEL_FORCE_INLINE V cubic(const float* const* rows, V f)
    {
        V y0, y1, y2, y3;
        Lanes::rows(rows, y0, y1, y2, y3);
        using L = Lanes;
        // y1 + 0.5 * f * ((y2 - y0) + f * ((2 y0 - 5 y1 + 4 y2 - y3) + f * (3 (y1 - y2) + y3 - y0)))
        const V inner = L::sub(L::add(L::mul(L::splat(3.0), L::sub(y1, y2)), y3), y0);
        const V middle = L::add(L::sub(L::add(L::sub(L::mul(L::splat(2.0), y0), L::mul(L::splat(5.0), y1)),
                                              L::mul(L::splat(4.0), y2)),
                                       y3),
                                L::mul(f, inner));
        const V outer = L::add(L::sub(y2, y0), L::mul(f, middle));
        return L::add(y1, L::mul(L::mul(L::splat(0.5), f), outer));
    }

    // The cubic read at fractions f from the rows' terms (CubicRow), lane l
    // reading rows[l]: the same operations on the same values as cubic.
    static ORVEL_FORCE_INLINE V cubic(const CubicRow* const* rows, V f)
    {
        V y1, span, middle, inner;
        Lanes::terms(rows, y1, span, middle, inner);
        using L = Lanes;
        const V outer = L::add(span, L::mul(f, L::add(middle, L::mul(f, inner))));
        return L::add(y1, L::mul(L::mul(L::splat(0.5), f), outer));
    }

    // True when voice b has the modulator lists of voice a, so that the
    // kernel can walk them together.
    static ORVEL_FORCE_INLINE bool sameModulators(const Voice& a, const Voice& b)
    {
        if (std::memcmp(a.modulatorCount, b.modulatorCount, sizeof a.modulatorCount) != 0)
            return false;
        for (int32_t t = 0; t < Voice::kOperators; ++t)
            for (int32_t m = 0; m < a.modulatorCount[t]; ++m)
                if (a.modulators[t][m] != b.modulators[t][m])
                    return false;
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
            // (The whole row: a copy of fixed length takes no library call.)
            std::memcpy(mx.source[t], a.modulators[t], sizeof mx.source[t]);
            for (int32_t m = 0; m < mx.count[t]; ++m) {
                const int32_t s = mx.source[t][m];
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

    // The entries operator t reads (its modulators' and its feedback) back
    // into the voices.
    static void storeMatrixColumn(const MatrixLanes& mx, Voice* const* v, int32_t t)
    {
        for (int32_t m = 0; m < mx.count[t]; ++m) {
            const int32_t s = mx.source[t][m];
            scatter(mx.cross[t][m], v, [&](Voice& x, double c) { x.cross[s][t] = c; });
        }
        scatter(mx.feedback[t], v, [&](Voice& x, double c) { x.cross[t][t] = c; });
    }

    static void storeMatrix(const MatrixLanes& mx, Voice* const* v)
    {
        for (int32_t t = 0; t < Voice::kOperators; ++t)
            storeMatrixColumn(mx, v, t);
    }

    static void loadOperator(OperatorLanes& q, Voice* const* v, int32_t t)
    {
        q.phase = gather(v, [t](const Voice& x) { return x.operators[t].phase; });
        q.offset = gather(v, [t](const Voice& x) { return x.operators[t].phaseOffset; });
        V outs[4];
        gatherFour(v, [t](const Voice& x) { return &x.operators[t].lastOut; }, outs);
        q.lastOut = outs[0];
        q.prevOut = outs[1];
        q.delayedOut = outs[2];
        q.pendingCorrection = outs[3];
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
        const V outs[4] = {q.lastOut, q.prevOut, q.delayedOut, q.pendingCorrection};
        scatterFour(outs, v, [t](Voice& x) { return &x.operators[t].lastOut; });
        for (int32_t l = 0; l < W; ++l)
            v[l]->operators[t].wrapped = ((q.wrapped >> l) & 1) != 0;
    }

    // What every voice of the group does alike with operator t during one
    // call (these change only in control updates). The wave crossfade may
    // differ between voices (it follows each note's pitch and wave
    // position): `crossfade` says whether any voice of the group has one,
    // and each lane picks its own read (OperatorExtra::crossfade).
    struct OperatorShape {
        int32_t mode;
        int32_t syncSource;
        int32_t warpType;
        bool crossfade;
        bool pmAfterWarp;
        bool ring;
        bool warpGain;

        static OperatorShape of(const Voice& x, int32_t t)
        {
            const Operator& op = x.operators[t];
            OperatorShape s;
            s.mode = op.mode;
            s.syncSource = op.syncSource;
            s.warpType = op.warp.type;
            s.crossfade = op.crossfade;
            s.pmAfterWarp = op.pmAfterWarp;
            s.ring = op.mode == ModeRing && x.ringActive[t] != 0;
            s.warpGain = op.warp.type == WarpReso || op.warp.type == WarpWidth;
            return s;
        }
        bool operator==(const OperatorShape& o) const
        {
            return mode == o.mode && syncSource == o.syncSource && warpType == o.warpType
                   && pmAfterWarp == o.pmAfterWarp && ring == o.ring;
        }
    };

    // The per-lane values of an operator the general kernel reads besides
    // OperatorLanes.
    struct OperatorExtra {
        V increment;
        V direction;
        V waveMix;
        V k1;
        V k2;
        V c;
        V amount;
        V crossfade; // all bits set in the lanes whose voice crossfades
        bool finiteMix; // waveMix is finite in every lane
        const float* tableB[W];
    };

    // The voice-level output state of a pack: drive, filter, amplitude.
    struct OutputLanes {
        V driveA;
        V driveNorm;
        V driveMakeup;
        V filterG;
        V filterGStep;
        V filterK;
        V filterKStep;
        bool filterMoves;
        bool finiteFactors; // pan and drive factors finite, drive norm nonzero
        V a1, a2, a3, b1, b2, b3;
        V s[8];
        V amp;
        V ampStep;
        V panLeft;
        V panRight;
        V endPeak;
    };

    // The cubic read of table rows `table` (one per lane) at fractions x,
    // and with a crossfade also of rows `other` at the same places, mixed by
    // `mix` (Operator::oscillator's wave crossfade) in the lanes set in
    // `fade`; the other lanes keep the plain read. Phases outside
    // [0, 2^31) after scaling take the scalar read.
    template <bool Crossfade>
    static ORVEL_FORCE_INLINE V readRows(const float* const* table, const float* const* other, V mix, V fade,
                                         const int32_t* mask, V length, V x)
    {
        const V p = Lanes::mul(length, x);
        const V inside = Lanes::bitAnd(Lanes::greaterEqual(p, Lanes::zero()),
                                       Lanes::lessThan(p, Lanes::splat(2147483648.0)));
        if (Lanes::moveMask(inside) != kAll) {
            alignas(64) double values[W];
            alignas(64) double lengths[W];
            alignas(64) double mixes[W];
            const int32_t fading = Lanes::moveMask(fade);
            Lanes::store(x, values);
            Lanes::store(length, lengths);
            Lanes::store(mix, mixes);
            for (int32_t l = 0; l < W; ++l) {
                const int32_t n = static_cast<int32_t>(lengths[l]);
                const double a = readTableCubic(table[l], 0, n, values[l]);
                values[l] = Crossfade && ((fading >> l) & 1) != 0
                                ? a + (readTableCubic(other[l], 0, n, values[l]) - a) * mixes[l]
                                : a;
            }
            return Lanes::load(values);
        }
        return readAtPosition<Crossfade>(table, other, mix, fade, mask, p);
    }

    // The cubic read (and crossfade) of readRows at table positions p, each
    // in [0, 2^31): row trunc(p) within the lane's mask, fraction p - trunc(p).
    // Row is float where table and other point at the waves' samples,
    // CubicRow where they point at their cubic terms.
    template <bool Crossfade, typename Row>
    static ORVEL_FORCE_INLINE V readAtPosition(const Row* const* table, const Row* const* other, V mix, V fade,
                                               const int32_t* mask, V p)
    {
        alignas(16) int32_t n[W];
        const V whole = Lanes::truncate(p, n);
        // Adding +0 turns the -0 of p = -0 into the +0 of the scalar read.
        const V f = Lanes::add(Lanes::sub(p, whole), Lanes::zero());
        const Row* rows[W];
        for (int32_t l = 0; l < W; ++l)
            rows[l] = table[l] + (n[l] & mask[l]);
        const V a = cubic(rows, f);
        if (!Crossfade)
            return a;
        for (int32_t l = 0; l < W; ++l)
            rows[l] = other[l] + (n[l] & mask[l]);
        const V b = cubic(rows, f);
        return Lanes::select(fade, Lanes::add(a, Lanes::mul(Lanes::sub(b, a), mix)), a);
    }

    // The rows of a run's reads in integer registers: each lane's table and
    // the other wave's (as addresses) and its mask, so that a read finds
    // its rows without a step per lane.
    template <typename Row>
    struct RowLanes {
        typename Lanes::Addresses table;
        typename Lanes::Addresses other;
        typename Lanes::Indices mask;
    };

    // (From arrays stored well before: a vector load of values just stored
    // one by one would wait for them.)
    template <typename Row>
    static RowLanes<Row> rowLanes(const Row* const* table, const Row* const* other, const int32_t* mask)
    {
        RowLanes<Row> r;
        r.table = Lanes::addresses(reinterpret_cast<const void* const*>(table));
        r.other = Lanes::addresses(reinterpret_cast<const void* const*>(other));
        r.mask = Lanes::indices(mask);
        return r;
    }

    // The cubic terms of operator t's waves in a pack, built lane by lane
    // from the voices.
    static RowLanes<CubicRow> termLanes(Voice* const* v, int32_t t, const int32_t* mask)
    {
        const auto wave = [&](int32_t l, bool b) -> const void* {
            const Operator& op = v[l]->operators[t];
            return b ? op.rowsB : op.rowsA;
        };
        RowLanes<CubicRow> r;
        if constexpr (W == 4) {
            r.table = Lanes::addresses(wave(0, false), wave(1, false), wave(2, false), wave(3, false));
            r.other = Lanes::addresses(wave(0, true), wave(1, true), wave(2, true), wave(3, true));
        } else {
            r.table = Lanes::addresses(wave(0, false), wave(1, false));
            r.other = Lanes::addresses(wave(0, true), wave(1, true));
        }
        r.mask = Lanes::indices(mask);
        return r;
    }

    // readAtPosition for the rows of r (the same rows, the same steps).
    template <bool Crossfade, typename Row>
    static ORVEL_FORCE_INLINE V readAtPosition(const RowLanes<Row>& r, V mix, V fade, V p)
    {
        static_assert(sizeof(Row) == 4 || sizeof(Row) == 32, "rows of floats or of cubic terms");
        constexpr int32_t shift = sizeof(Row) == 4 ? 2 : 5;
        typename Lanes::Addresses offsets;
        const V whole = Lanes::template truncateToOffsets<shift>(p, r.mask, offsets);
        // Adding +0 turns the -0 of p = -0 into the +0 of the scalar read.
        const V f = Lanes::add(Lanes::sub(p, whole), Lanes::zero());
        alignas(32) const Row* rows[W];
        Lanes::pointers(r.table, offsets, reinterpret_cast<const void**>(rows));
        const V a = cubic(rows, f);
        if (!Crossfade)
            return a;
        Lanes::pointers(r.other, offsets, reinterpret_cast<const void**>(rows));
        const V b = cubic(rows, f);
        return Lanes::select(fade, Lanes::add(a, Lanes::mul(Lanes::sub(b, a), mix)), a);
    }

    // WarpShape::apply in every lane for warp `type`; gain receives the
    // warp gain where the warp has one.
    static ORVEL_FORCE_INLINE V warp(int32_t type, const OperatorExtra& e, Voice* const* v, int32_t t, V a, V& gain)
    {
        switch (type) {
        case WarpOff:
            return a;
        case WarpSkew: {
            const V low = Lanes::div(Lanes::mul(a, Lanes::splat(0.5)), e.k1);
            const V high = Lanes::add(Lanes::splat(0.5), Lanes::div(Lanes::mul(Lanes::sub(a, e.k1), Lanes::splat(0.5)),
                                                                    Lanes::sub(Lanes::splat(1.0), e.k1)));
            return Lanes::select(Lanes::lessThan(a, e.k1), low, high);
        }
        case WarpFold: {
            const V folded = Lanes::select(Lanes::lessThan(a, Lanes::splat(0.5)), Lanes::mul(Lanes::splat(2.0), a),
                                           Lanes::sub(Lanes::splat(2.0), Lanes::mul(Lanes::splat(2.0), a)));
            const V r = Lanes::add(a, Lanes::mul(Lanes::sub(folded, a), e.c));
            return Lanes::select(Lanes::greaterThan(r, Lanes::splat(0.999999)), Lanes::splat(0.999999), r);
        }
        case WarpSync:
            return fraction(Lanes::mul(a, e.k1));
        case WarpReso:
            gain = Lanes::sub(Lanes::splat(1.0), Lanes::mul(e.k2, a));
            return fraction(Lanes::mul(a, e.k1));
        case WarpWidth: {
            const V below = Lanes::lessThan(a, e.k1);
            gain = Lanes::bitAnd(below, Lanes::splat(1.0));
            return Lanes::bitAnd(below, Lanes::div(a, e.k1));
        }
        case WarpCrush: {
            const V stepped = Lanes::div(floorOf(Lanes::mul(e.k1, a)), e.k1);
            return Lanes::add(a, Lanes::mul(Lanes::sub(stepped, a), e.k2));
        }
        case WarpArc: {
            // The sine in each lane, the rest in lanes.
            const V twoPi = Lanes::splat(6.283185307179586476925286766559);
            alignas(64) double sines[W];
            Lanes::store(Lanes::mul(twoPi, a), sines);
            for (int32_t l = 0; l < W; ++l)
                sines[l] = std::sin(sines[l]);
            const V r = Lanes::sub(
                a, Lanes::div(Lanes::mul(Lanes::mul(Lanes::load(sines), e.amount), Lanes::splat(0.9)), twoPi));
            const V top = Lanes::select(Lanes::greaterThan(r, Lanes::splat(0.999999)), Lanes::splat(0.999999), r);
            return Lanes::select(Lanes::lessThan(r, Lanes::zero()), Lanes::zero(), top);
        }
        default: {
            // Power and Drift: the scalar warp in each lane.
            alignas(64) double values[W];
            alignas(64) double gains[W];
            Lanes::store(a, values);
            for (int32_t l = 0; l < W; ++l) {
                const Operator& op = v[l]->operators[t];
                values[l] = op.warp.apply(values[l], op.driftFrom, op.driftTo, gains[l]);
            }
            gain = Lanes::load(gains);
            return Lanes::load(values);
        }
        }
    }

    // The read of readRows at fraction(s) without the fraction, where that
    // gives the same result: for s >= 0, normal or zero, with
    // length * s < 2^31 (table lengths are powers of two). Then
    // fraction(s) = s - trunc(s) and length times it are exact, and
    // length * s = length * trunc(s) + length * fraction(s) exactly, where
    // the first term is a whole multiple of the length: both give the same
    // fraction of a sample and the same row. Other s take readRows.
    template <bool Crossfade>
    static ORVEL_FORCE_INLINE V readRowsAt(const float* const* table, const float* const* other, V mix, V fade,
                                           const int32_t* mask, V length, V s)
    {
        const V p = Lanes::mul(length, s);
        if (!positionAt(s, p))
            return readRows<Crossfade>(table, other, mix, fade, mask, length, fraction(s));
        return readAtPosition<Crossfade>(table, other, mix, fade, mask, p);
    }

    // True when readRowsAt reads at p = length * s in every lane (such an s
    // is finite): s is zero or at least 2^-1000 (no subnormal value on
    // either way) and p below 2^31.
    static ORVEL_FORCE_INLINE bool positionAt(V s, V p)
    {
        const V zeroOrLarge =
            Lanes::bitOr(Lanes::greaterEqual(s, Lanes::splat(0x1p-1000)), Lanes::equal(s, Lanes::zero()));
        return Lanes::moveMask(Lanes::bitAnd(zeroOrLarge, Lanes::lessThan(p, Lanes::splat(2147483648.0)))) == kAll;
    }

    // Operator::oscillator in every lane.
    static ORVEL_FORCE_INLINE V oscillator(const OperatorShape& shape, const OperatorLanes& q, const OperatorExtra& e,
                                           Voice* const* v, int32_t t, V x, V pm)
    {
        // Without a warp both orders read at fraction(x + pm).
        if (shape.warpType == WarpOff)
            return shape.crossfade
                       ? readRowsAt<true>(q.table, e.tableB, e.waveMix, e.crossfade, q.mask, q.length, Lanes::add(x, pm))
                       : readRowsAt<false>(q.table, e.tableB, e.waveMix, e.crossfade, q.mask, q.length, Lanes::add(x, pm));
        V gain = Lanes::splat(1.0);
        V p;
        if (shape.pmAfterWarp)
            p = fraction(Lanes::add(warp(shape.warpType, e, v, t, x, gain), pm));
        else
            p = warp(shape.warpType, e, v, t, fraction(Lanes::add(x, pm)), gain);
        V value = shape.crossfade ? readRows<true>(q.table, e.tableB, e.waveMix, e.crossfade, q.mask, q.length, p)
                                  : readRows<false>(q.table, e.tableB, e.waveMix, e.crossfade, q.mask, q.length, p);
        if (shape.warpGain)
            value = Lanes::mul(value, gain);
        return value;
    }

    // (The warp's values only for an operator with a warp, the second
    // wave only for one with a crossfade.)
    static void loadExtra(OperatorExtra& e, Voice* const* v, int32_t t, const OperatorShape& shape)
    {
        e.increment = gather(v, [t](const Voice& x) { return x.operators[t].increment; });
        e.direction = gather(v, [t](const Voice& x) { return x.operators[t].direction; });
        e.waveMix = gather(v, [t](const Voice& x) { return x.operators[t].waveMix; });
        e.k1 = e.k2 = e.c = e.amount = Lanes::zero();
        if (shape.warpType != WarpOff) {
            e.k1 = gather(v, [t](const Voice& x) { return x.operators[t].warp.k1; });
            e.k2 = gather(v, [t](const Voice& x) { return x.operators[t].warp.k2; });
            e.c = gather(v, [t](const Voice& x) { return x.operators[t].warp.c; });
            e.amount = gather(v, [t](const Voice& x) { return x.operators[t].warp.amount; });
        }
        e.finiteMix = finite(e.waveMix);
        int32_t fading = 0;
        for (int32_t l = 0; l < W; ++l) {
            const Operator& op = v[l]->operators[t];
            fading |= op.crossfade ? 1 << l : 0;
            e.tableB[l] = shape.crossfade ? op.table + op.waveOffsetB : nullptr;
        }
        e.crossfade = Lanes::maskOf(fading);
    }

    // offsetWithFeedback in every lane: the phase offset plus, in the lanes
    // whose feedback entry is nonzero, the mean of the last two outputs
    // times it.
    static ORVEL_FORCE_INLINE V withFeedback(V offset, V feedback, V lastOut, V prevOut)
    {
        const V fed = Lanes::notEqual(feedback, Lanes::zero());
        if (Lanes::moveMask(fed) == 0)
            return offset;
        const V term = Lanes::mul(Lanes::mul(Lanes::add(lastOut, prevOut), Lanes::splat(0.5)), feedback);
        return Lanes::select(fed, Lanes::add(offset, term), offset);
    }

    // advancePhase in every lane for operator t at `phase`: returns the new
    // phases; wrapped receives the lanes that wrapped (bit l: lane l).
    static ORVEL_FORCE_INLINE V advancePhases(Voice* const* v, int32_t t, V phase, V delta, int32_t& wrapped)
    {
        const V next = Lanes::add(phase, delta);
        wrapped = Lanes::moveMask(
            Lanes::bitOr(Lanes::greaterEqual(next, Lanes::splat(1.0)), Lanes::lessThan(next, Lanes::zero())));
        if (wrapped == 0)
            return next;
        return wrapLanes(v, t, next, delta, wrapped);
    }

    // The phases `next` with wrapPhase in the lanes set in `wrapped`.
    static ORVEL_NOINLINE V wrapLanes(Voice* const* v, int32_t t, V next, V delta, int32_t wrapped)
    {
        alignas(64) double p[W];
        alignas(64) double d[W];
        Lanes::store(next, p);
        Lanes::store(delta, d);
        for (int32_t l = 0; l < W; ++l)
            if ((wrapped >> l) & 1)
                p[l] = wrapPhase(v[l]->operators[t], d[l], p[l]);
        return Lanes::load(p);
    }

    // Operator t of every lane through the scalar step (a sync this
    // sample): the lanes' state goes to the voices, the voices step, and
    // their state comes back.
    static ORVEL_NOINLINE void scalarOperatorSample(OperatorLanes* ops, OperatorExtra* extra, MatrixLanes& mx,
                                                    Voice* const* v, int32_t t, V a, V& emitted)
    {
        for (int32_t s = 0; s < Voice::kOperators; ++s)
            storeOperator(ops[s], v, s);
        storeMatrixColumn(mx, v, t);
        alignas(64) double amplitude[W];
        alignas(64) double y[W];
        Lanes::store(a, amplitude);
        for (int32_t l = 0; l < W; ++l)
            y[l] = v[l]->steppedOperatorSample(t, amplitude[l]);
        loadOperator(ops[t], v, t);
        extra[t].direction = gather(v, [t](const Voice& x) { return x.operators[t].direction; });
        emitted = Lanes::load(y);
    }

    // One sample of operator t of a pack in any shape: returns the samples
    // it emits (one sample late). modulator(s) gives the output of operator
    // s this operator reads (its last output where operators run sample by
    // sample).
    template <typename Modulator>
    static ORVEL_FORCE_INLINE V operatorSample(const OperatorShape& shape, OperatorLanes* ops,
                                                      OperatorExtra* extra, MatrixLanes& mx, Voice* const* v,
                                                      int32_t t, V a, Modulator&& modulator)
    {
        OperatorLanes& q = ops[t];
        const OperatorExtra& e = extra[t];
        V sum = Lanes::zero();
        const int32_t count = mx.count[t];
        for (int32_t m = 0; m < count; ++m) {
            mx.cross[t][m] = Lanes::add(mx.cross[t][m], mx.step[t][m]);
            sum = Lanes::add(sum, Lanes::mul(mx.cross[t][m], modulator(mx.source[t][m])));
        }
        mx.feedback[t] = Lanes::add(mx.feedback[t], mx.feedbackStep[t]);

        if (shape.syncSource >= 0 && ops[shape.syncSource].wrapped != 0) {
            V emitted;
            scalarOperatorSample(ops, extra, mx, v, t, a, emitted);
            return emitted;
        }

        V pm = withFeedback(q.offset, mx.feedback[t], q.lastOut, q.prevOut);
        V inc = e.increment;
        if (shape.mode == ModeFM)
            inc = Lanes::mul(e.increment, Lanes::add(Lanes::splat(1.0), sum));
        else if (shape.mode == ModePM)
            pm = Lanes::add(pm, sum);

        // The wave times an amplitude of zero is a zero where the wave is
        // finite, which a plain read at a finite phase with a finite
        // crossfade mix always is: the read is then left out (held notes
        // whose envelopes reached zero, operators faded out by their level).
        // The zero's sign is not followed, and nothing that reaches the mix
        // depends on it: operator outputs reach other phases through sums
        // whose fraction turns a zero into +0, frequency modulation as
        // 1 + 0, and the mix through sums that start at +0 (see
        // silentOutput).
        V out;
        if (shape.warpType == WarpOff && e.finiteMix && zeros(a) && finite(Lanes::add(q.phase, pm))
            && (!shape.ring || finite(sum)))
            out = Lanes::zero();
        else
            out = Lanes::mul(oscillator(shape, q, e, v, t, q.phase, pm), a);
        if (shape.ring)
            out = Lanes::mul(out, sum);

        const V delta = Lanes::mul(e.direction, inc);
        q.phase = advancePhases(v, t, q.phase, delta, q.wrapped);

        const V emitted = Lanes::add(q.delayedOut, Lanes::zero());
        q.delayedOut = Lanes::add(Lanes::add(out, Lanes::zero()), q.pendingCorrection);
        q.pendingCorrection = Lanes::zero();
        q.prevOut = q.lastOut;
        q.lastOut = out;
        return emitted;
    }

    static void loadOutput(OutputLanes& o, Voice* const* v, const Voice::OutputConstants* k)
    {
        o.driveA = byLane([k](int32_t l) { return k[l].driveA; });
        o.driveNorm = byLane([k](int32_t l) { return k[l].driveNorm; });
        o.driveMakeup = byLane([k](int32_t l) { return k[l].driveMakeup; });
        o.filterMoves = false;
        V level[4];
        gatherFour(v, [](const Voice& x) { return &x.amp; }, level);
        o.amp = level[0];
        o.ampStep = level[1];
        o.panLeft = level[2];
        o.panRight = level[3];
        o.endPeak = gather(v, [](const Voice& x) { return x.endPeak; });
        o.finiteFactors = finite(o.panLeft) && finite(o.panRight) && finite(o.driveA) && finite(o.driveNorm)
                          && finite(o.driveMakeup) && Lanes::moveMask(Lanes::notEqual(o.driveNorm, Lanes::zero())) == kAll;
        if (v[0]->filterType <= 0) {
            // Without a filter its state stays as it is: not taken.
            o.filterG = o.filterGStep = o.filterK = o.filterKStep = Lanes::zero();
            o.a1 = o.a2 = o.a3 = o.b1 = o.b2 = o.b3 = Lanes::zero();
            for (int32_t i = 0; i < 8; ++i)
                o.s[i] = Lanes::zero();
            return;
        }
        o.filterG = gather(v, [](const Voice& x) { return x.filterG; });
        o.filterGStep = gather(v, [](const Voice& x) { return x.filterGStep; });
        o.filterK = gather(v, [](const Voice& x) { return x.filterK; });
        o.filterKStep = gather(v, [](const Voice& x) { return x.filterKStep; });
        for (int32_t l = 0; l < W; ++l)
            o.filterMoves = o.filterMoves || v[l]->filterGStep != 0.0 || v[l]->filterKStep != 0.0;
        if (v[0]->filterType > 0 && !o.filterMoves) {
            // Steps of zero leave g and k as they are: the coefficients are
            // those of the first sample all through.
            for (int32_t l = 0; l < W; ++l)
                v[l]->filter.setCoefficients(v[l]->filterG, v[l]->filterK);
        }
        o.a1 = gather(v, [](const Voice& x) { return x.filter.a1; });
        o.a2 = gather(v, [](const Voice& x) { return x.filter.a2; });
        o.a3 = gather(v, [](const Voice& x) { return x.filter.a3; });
        o.b1 = gather(v, [](const Voice& x) { return x.filter.b1; });
        o.b2 = gather(v, [](const Voice& x) { return x.filter.b2; });
        o.b3 = gather(v, [](const Voice& x) { return x.filter.b3; });
        for (int32_t i = 0; i < 8; ++i)
            o.s[i] = gather(v, [i](const Voice& x) { return x.filter.s[i]; });
    }

    static void storeOutput(const OutputLanes& o, Voice* const* v)
    {
        scatter(o.amp, v, [](Voice& x, double c) { x.amp = c; });
        scatter(o.endPeak, v, [](Voice& x, double c) { x.endPeak = c; });
        if (v[0]->filterType <= 0)
            return;
        scatter(o.filterG, v, [](Voice& x, double c) { x.filterG = c; });
        scatter(o.filterK, v, [](Voice& x, double c) { x.filterK = c; });
        if (v[0]->filterType > 0 && o.filterMoves) {
            scatter(o.filterG, v, [](Voice& x, double c) { x.filter.coefficientG = c; });
            scatter(o.filterK, v, [](Voice& x, double c) { x.filter.coefficientK = c; });
            scatter(o.a1, v, [](Voice& x, double c) { x.filter.a1 = c; });
            scatter(o.a2, v, [](Voice& x, double c) { x.filter.a2 = c; });
            scatter(o.a3, v, [](Voice& x, double c) { x.filter.a3 = c; });
            scatter(o.b1, v, [](Voice& x, double c) { x.filter.b1 = c; });
            scatter(o.b2, v, [](Voice& x, double c) { x.filter.b2 = c; });
            scatter(o.b3, v, [](Voice& x, double c) { x.filter.b3 = c; });
        }
        for (int32_t i = 0; i < 8; ++i)
            scatter(o.s[i], v, [i](Voice& x, double c) { x.filter.s[i] = c; });
    }

    // VoiceFilterState::setCoefficients for the pack's g and k.
    static ORVEL_FORCE_INLINE void filterCoefficients(OutputLanes& o)
    {
        const V g = o.filterG;
        const V k = o.filterK;
        const V one = Lanes::splat(1.0);
        o.a1 = Lanes::div(one, Lanes::add(one, Lanes::mul(g, Lanes::add(g, k))));
        o.a2 = Lanes::mul(g, o.a1);
        o.a3 = Lanes::mul(g, o.a2);
        const V k2 = Lanes::add(one, Lanes::div(k, Lanes::splat(2.0)));
        o.b1 = Lanes::div(one, Lanes::add(one, Lanes::mul(g, Lanes::add(g, k2))));
        o.b2 = Lanes::mul(g, o.b1);
        o.b3 = Lanes::mul(g, o.b2);
    }

    // One stage of the state-variable filter (VoiceFilterState::stage).
    static ORVEL_FORCE_INLINE void filterStage(V x, V& ic1, V& ic2, V c1, V c2, V c3, V& band, V& low)
    {
        const V u = Lanes::sub(x, ic2);
        band = Lanes::add(Lanes::mul(c1, ic1), Lanes::mul(c2, u));
        low = Lanes::add(Lanes::add(ic2, Lanes::mul(c2, ic1)), Lanes::mul(c3, u));
        ic1 = Lanes::sub(Lanes::mul(Lanes::splat(2.0), band), ic1);
        ic2 = Lanes::sub(Lanes::mul(Lanes::splat(2.0), low), ic2);
    }

    // VoiceFilterState::process for channel ch.
    static ORVEL_FORCE_INLINE V filterProcess(OutputLanes& o, int32_t type, int32_t ch, V x)
    {
        V band;
        V low;
        filterStage(x, o.s[2 * ch], o.s[2 * ch + 1], o.a1, o.a2, o.a3, band, low);
        switch (type) {
        case FilterLP12: return low;
        case FilterBP: return band;
        case FilterHP12: return Lanes::sub(Lanes::sub(x, Lanes::mul(o.filterK, band)), low);
        case FilterNotch: return Lanes::sub(x, Lanes::mul(o.filterK, band));
        default: {
            V band2;
            V low2;
            filterStage(low, o.s[4 + 2 * ch], o.s[5 + 2 * ch], o.b1, o.b2, o.b3, band2, low2);
            return low2;
        }
        }
    }

    static ORVEL_FORCE_INLINE V tanhOf(V x)
    {
        alignas(64) double values[W];
        Lanes::store(x, values);
        for (int32_t l = 0; l < W; ++l)
            values[l] = std::tanh(values[l]);
        return Lanes::load(values);
    }

    // True when a pack's voice output is a zero in every lane for inputs l
    // and r (after g, k and the coefficients stepped, before the amplitude
    // does): l and r are zeros, the filter's integrators are zeros, and
    // every factor they meet is finite. Adding such an output leaves the mix
    // as it is and the peak where it is (a mix sample is never -0: the
    // engine clears the mix to +0, and a sum is -0 only when both terms
    // are); the integrators stay zeros, their signs aside, which nothing
    // audible depends on.
    static ORVEL_FORCE_INLINE bool silentOutput(const OutputLanes& o, V amp, int32_t filterType, V l, V r)
    {
        if (!o.finiteFactors || !zeros(l) || !zeros(r) || !finite(Lanes::add(amp, o.ampStep)))
            return false;
        if (filterType > 0) {
            // The two-pole types use the first stages' integrators only.
            const int32_t used = filterType <= FilterNotch ? 4 : 8;
            for (int32_t n = 0; n < used; ++n)
                if (!zeros(o.s[n]))
                    return false;
            if (!finite(o.filterK) || !finite(o.a1) || !finite(o.a2) || !finite(o.a3) || !finite(o.b1)
                || !finite(o.b2) || !finite(o.b3))
                return false;
        }
        return true;
    }

    // Voice::outputMixed for every lane of a pack (none fading), writing
    // into the mix in lane order (lane l's voice into left and right +
    // l * voiceStride).
    static ORVEL_FORCE_INLINE void outputMixed(OutputLanes& o, bool drive, int32_t filterType, V l, V r,
                                               float* left, float* right, int32_t voiceStride, int32_t i)
    {
        outputMixed(o, o.amp, o.endPeak, drive, filterType, l, r, left, right, voiceStride, i);
    }

    // outputMixed with the pack's amplitude and peak in amp and endPeak
    // instead of o's (a run may hold them in registers: the stores into
    // the mix may otherwise be taken to change o).
    static ORVEL_FORCE_INLINE void outputMixed(OutputLanes& o, V& amp, V& endPeak, bool drive, int32_t filterType,
                                               V l, V r, float* left, float* right, int32_t voiceStride, int32_t i)
    {
        // (The filter's g and k step first: nothing before them reads them.)
        if (filterType > 0) {
            o.filterG = Lanes::add(o.filterG, o.filterGStep);
            o.filterK = Lanes::add(o.filterK, o.filterKStep);
            if (o.filterMoves)
                filterCoefficients(o);
        }
        if (silentOutput(o, amp, filterType, l, r)) {
            amp = Lanes::add(amp, o.ampStep);
            return;
        }
        if (drive) {
            l = Lanes::mul(Lanes::div(tanhOf(Lanes::mul(o.driveA, l)), o.driveNorm), o.driveMakeup);
            r = Lanes::mul(Lanes::div(tanhOf(Lanes::mul(o.driveA, r)), o.driveNorm), o.driveMakeup);
        }
        if (filterType > 0) {
            l = filterProcess(o, filterType, 0, l);
            r = filterProcess(o, filterType, 1, r);
        }
        amp = Lanes::add(amp, o.ampStep);
        const V outLeft = Lanes::mul(Lanes::mul(l, amp), o.panLeft);
        const V outRight = Lanes::mul(Lanes::mul(r, amp), o.panRight);
        // (Each lane rounded to float as a scalar conversion rounds it.)
        alignas(16) float ol[W];
        alignas(16) float orr[W];
        Lanes::storeFloats(outLeft, ol);
        Lanes::storeFloats(outRight, orr);
        if (voiceStride == 0) {
            // Every lane adds into the same samples: they are summed in
            // registers, in lane order.
            float sumLeft = left[i];
            float sumRight = right[i];
            for (int32_t lane = 0; lane < W; ++lane) {
                sumLeft += ol[lane];
                sumRight += orr[lane];
            }
            left[i] = sumLeft;
            right[i] = sumRight;
        } else {
            for (int32_t lane = 0; lane < W; ++lane) {
                left[lane * voiceStride + i] += ol[lane];
                right[lane * voiceStride + i] += orr[lane];
            }
        }
        const V ml = Lanes::andNot(Lanes::splat(-0.0), outLeft);
        const V mr = Lanes::andNot(Lanes::splat(-0.0), outRight);
        // (max(a, b): a where a > b, b otherwise, not-a-number and zeros'
        // signs included.)
        endPeak = Lanes::max(ml, endPeak);
        endPeak = Lanes::max(mr, endPeak);
    }

    // Operator t of a pack over samples 0..n-1 of a run, operator after
    // operator (see operatorOrder), for an operator in PM mode without sync,
    // warp or ring: operatorSample's steps for that shape, with the
    // operator's state held in registers through the run. Crossfade is the
    // shape's wave crossfade; Count the number of its modulators; Feedback
    // is false when its feedback entry and step are zeros (no sample then
    // adds feedback). amplitude[j] holds sample j's amplitudes;
    // outputs[s][j + 1] is operator s's output of sample j and outputs[s][0]
    // its last output before the run (see modulatorOutputs). The operator's
    // outputs go to outputs[t] and its emitted samples to emitted. Where
    // every lane's wave has cubic terms at its level the reads take them
    // (fewer steps between a phase and its sample), the samples otherwise.
    template <bool Crossfade, int32_t Count, bool Feedback>
    static ORVEL_NOINLINE void plainOperatorRun(OperatorLanes& q, const OperatorExtra& e, MatrixLanes& mx,
                                                Voice* const* v, int32_t t, const double (*amplitude)[W],
                                                V (*outputs)[Voice::kRun + 1], V* emitted, int32_t n)
    {
        V cross[Count > 0 ? Count : 1];
        V step[Count > 0 ? Count : 1];
        const V* source[Count > 0 ? Count : 1];
        for (int32_t m = 0; m < Count; ++m) {
            cross[m] = mx.cross[t][m];
            step[m] = mx.step[t][m];
            source[m] = modulatorOutputs(outputs, mx.source[t][m], t);
        }
        V feedback = mx.feedback[t];
        const V feedbackStep = mx.feedbackStep[t];
        V phase = q.phase;
        V lastOut = q.lastOut;
        V prevOut = q.prevOut;
        int32_t wrapped = q.wrapped;
        const V offset = q.offset;
        const V delta = Lanes::mul(e.direction, e.increment);
        V* out = outputs[t] + 1;
        // (Local copies: the stores below may otherwise be taken to change
        // them.)
        const V length = q.length;
        const bool finiteMix = e.finiteMix;
        const V mix = e.waveMix;
        const V fade = e.crossfade;
        const float* table[W];
        const float* tableB[W];
        int32_t mask[W];
        bool terms = true;
        for (int32_t l = 0; l < W; ++l) {
            table[l] = q.table[l];
            tableB[l] = e.tableB[l];
            mask[l] = q.mask[l];
            const Operator& op = v[l]->operators[t];
            terms = terms && op.rowsA != nullptr && (!Crossfade || op.rowsB != nullptr);
        }
        const RowLanes<CubicRow> termRows = termLanes(v, t, q.mask);
        const RowLanes<float> sampleRows = rowLanes<float>(q.table, e.tableB, q.mask);
        // Without feedback the entry and its step are zeros: one step gives
        // the zero every later step leaves as it is.
        if (!Feedback && n > 0)
            feedback = Lanes::add(feedback, feedbackStep);
        for (int32_t j = 0; j < n; ++j) {
            V sum = Lanes::zero();
            for (int32_t m = 0; m < Count; ++m) {
                cross[m] = Lanes::add(cross[m], step[m]);
                sum = Lanes::add(sum, Lanes::mul(cross[m], source[m][j]));
            }
            V pm = offset;
            if (Feedback) {
                feedback = Lanes::add(feedback, feedbackStep);
                pm = withFeedback(offset, feedback, lastOut, prevOut);
            }
            pm = Lanes::add(pm, sum);

            // (See operatorSample on leaving out the read. A position the
            // quick read takes is finite.)
            const V a = Lanes::load(amplitude[j]);
            const V x = Lanes::add(phase, pm);
            const V p = Lanes::mul(length, x);
            V value;
            if (!positionAt(x, p))
                value = outlyingRead<Crossfade>(table, tableB, mix, fade, mask, length, finiteMix, a, x);
            else if (finiteMix && zeros(a))
                value = Lanes::zero();
            else if (terms)
                value = Lanes::mul(readAtPosition<Crossfade>(termRows, mix, fade, p), a);
            else
                value = Lanes::mul(readAtPosition<Crossfade>(sampleRows, mix, fade, p), a);

            phase = advancePhases(v, t, phase, delta, wrapped);

            if (Feedback) {
                prevOut = lastOut;
                lastOut = value;
            }
            out[j] = value;
        }
        for (int32_t m = 0; m < Count; ++m)
            mx.cross[t][m] = cross[m];
        mx.feedback[t] = feedback;
        q.phase = phase;
        q.wrapped = wrapped;
        if (n <= 0)
            return;
        // The emitted samples, each one sample late, from the outputs (the
        // pending correction joins the first).
        emitted[0] = Lanes::add(q.delayedOut, Lanes::zero());
        V delayedOut = Lanes::add(Lanes::add(out[0], Lanes::zero()), q.pendingCorrection);
        for (int32_t j = 1; j < n; ++j) {
            emitted[j] = Lanes::add(delayedOut, Lanes::zero());
            delayedOut = Lanes::add(Lanes::add(out[j], Lanes::zero()), Lanes::zero());
        }
        q.delayedOut = delayedOut;
        q.pendingCorrection = Lanes::zero();
        q.prevOut = n >= 2 ? out[n - 2] : q.lastOut;
        q.lastOut = out[n - 1];
    }

    // plainOperatorRun's sample at a phase x the quick read does not take.
    template <bool Crossfade>
    static ORVEL_NOINLINE V outlyingRead(const float* const* table, const float* const* other, V mix, V fade,
                                         const int32_t* mask, V length, bool finiteMix, V a, V x)
    {
        if (finiteMix && zeros(a) && finite(x))
            return Lanes::zero();
        return Lanes::mul(readRows<Crossfade>(table, other, mix, fade, mask, length, fraction(x)), a);
    }

    // True when operator t takes plainOperatorRun.
    static bool plainShape(const OperatorShape& shape)
    {
        return shape.mode == ModePM && shape.syncSource < 0 && shape.warpType == WarpOff && !shape.ring;
    }

    // plainOperatorRun for operator t's modulators and feedback.
    template <bool Crossfade>
    static void plainOperatorRun(OperatorLanes& q, const OperatorExtra& e, MatrixLanes& mx, Voice* const* v,
                                 int32_t t, const double (*amplitude)[W], V (*outputs)[Voice::kRun + 1], V* emitted,
                                 int32_t n)
    {
        const bool feedback = !zeros(mx.feedback[t]) || !zeros(mx.feedbackStep[t]);
        switch (mx.count[t] * 2 + (feedback ? 1 : 0)) {
        case 0: plainOperatorRun<Crossfade, 0, false>(q, e, mx, v, t, amplitude, outputs, emitted, n); return;
        case 1: plainOperatorRun<Crossfade, 0, true>(q, e, mx, v, t, amplitude, outputs, emitted, n); return;
        case 2: plainOperatorRun<Crossfade, 1, false>(q, e, mx, v, t, amplitude, outputs, emitted, n); return;
        case 3: plainOperatorRun<Crossfade, 1, true>(q, e, mx, v, t, amplitude, outputs, emitted, n); return;
        case 4: plainOperatorRun<Crossfade, 2, false>(q, e, mx, v, t, amplitude, outputs, emitted, n); return;
        case 5: plainOperatorRun<Crossfade, 2, true>(q, e, mx, v, t, amplitude, outputs, emitted, n); return;
        case 6: plainOperatorRun<Crossfade, 3, false>(q, e, mx, v, t, amplitude, outputs, emitted, n); return;
        default: plainOperatorRun<Crossfade, 3, true>(q, e, mx, v, t, amplitude, outputs, emitted, n); return;
        }
    }

    // Operator t of a pack over samples 0..n-1 of a run, in operator order:
    // plainOperatorRun where the shape allows it, operatorSample sample by
    // sample otherwise.
    static void operatorRun(const OperatorShape& shape, OperatorLanes* ops, OperatorExtra* extra, MatrixLanes& mx,
                            Voice* const* v, int32_t t, const double (*amplitude)[W],
                            V (*outputs)[Voice::kRun + 1], V* emitted, int32_t n)
    {
        if (plainShape(shape)) {
            if (shape.crossfade)
                plainOperatorRun<true>(ops[t], extra[t], mx, v, t, amplitude, outputs, emitted, n);
            else
                plainOperatorRun<false>(ops[t], extra[t], mx, v, t, amplitude, outputs, emitted, n);
            return;
        }
        for (int32_t j = 0; j < n; ++j) {
            emitted[j] = operatorSample(shape, ops, extra, mx, v, t, Lanes::load(amplitude[j]),
                                        [&](int32_t s) { return modulatorOutputs(outputs, s, t)[j]; });
            outputs[t][j + 1] = ops[t].lastOut;
        }
    }

    // operatorAmplitudes for operator t of every voice of a pack, lane l of
    // sample j into amplitude[j][l]. While every lane's envelope holds or
    // is inside a curved segment the lanes step together (the same
    // operations, lane by lane, as the envelope's run); a sample where one
    // does not is ticked lane by lane.
    static void packAmplitudes(Voice* const* v, int32_t t, double rate, double (*amplitude)[W], int32_t n)
    {
        // The level, stepped once a sample; a zero step leaves it as it is
        // after the first step (which may turn a -0 into +0).
        V level = gather(v, [t](const Voice& x) { return x.operators[t].level; });
        const V step = gather(v, [t](const Voice& x) { return x.operators[t].levelStep; });
        const bool still = zeros(step);
        if (n > 0 && still)
            level = Lanes::add(level, step);
        const auto stepLevel = [&] {
            if (!still)
                level = Lanes::add(level, step);
            return level;
        };
        // (Where one run covers the call, its loop takes the level too:
        // a hold's value times the level, as tickHold's caller takes it, is
        // the same product.)
        bool levelled = false;
        for (int32_t j = 0; j < n;) {
            int32_t m = n - j;
            int32_t hold = 0;
            for (int32_t l = 0; l < W; ++l) {
                const Envelope& e = v[l]->operators[t].envelope;
                const bool open = e.runKind == Envelope::RunHold || e.runKind == Envelope::RunCurve;
                m = open && e.runSamples < m ? e.runSamples : open ? m : 0;
                hold |= e.runKind == Envelope::RunHold ? 1 << l : 0;
            }
            if (m <= 0) {
                for (int32_t l = 0; l < W; ++l)
                    amplitude[j][l] = v[l]->operators[t].envelope.tick(rate);
                ++j;
                continue;
            }
            const bool whole = j == 0 && m == n;
            levelled = whole;
            // (The run's target less its start; the sustain level of a hold.)
            const V delta = gather(v, [t](const Voice& x) { return x.operators[t].envelope.runDelta; });
            if (hold == kAll) {
                // Every lane holds: each sample is the sustain level, and
                // the curve's state is left as it is.
                for (int32_t k = j; k < j + m; ++k)
                    Lanes::store(whole ? Lanes::mul(delta, stepLevel()) : delta, amplitude[k]);
                alignas(64) double levels[W];
                Lanes::store(delta, levels);
                for (int32_t l = 0; l < W; ++l) {
                    Envelope& x = v[l]->operators[t].envelope;
                    x.level = levels[l];
                    x.runSamples -= m;
                }
                j += m;
                continue;
            }
            V g = gather(v, [t](const Voice& x) { return x.operators[t].envelope.curveG; });
            V elapsed = gather(v, [t](const Voice& x) { return x.operators[t].envelope.elapsed; });
            const V factor = gather(v, [t](const Voice& x) { return x.operators[t].envelope.curveStepFactor; });
            const V e = gather(v, [t](const Voice& x) { return x.operators[t].envelope.curveE; });
            const V start = gather(v, [t](const Voice& x) { return x.operators[t].envelope.segmentStart; });
            const V holding = Lanes::maskOf(hold);
            V envelope = delta;
            for (int32_t k = j; k < j + m; ++k) {
                elapsed = Lanes::add(elapsed, Lanes::splat(1.0));
                g = Lanes::mul(g, factor);
                const V curved = Lanes::add(Lanes::mul(Lanes::mul(Lanes::sub(Lanes::splat(1.0), g), e), delta), start);
                envelope = Lanes::select(holding, delta, curved);
                Lanes::store(whole ? Lanes::mul(envelope, stepLevel()) : envelope, amplitude[k]);
            }
            alignas(64) double values[3][W];
            Lanes::store(envelope, values[0]);
            Lanes::store(g, values[1]);
            Lanes::store(elapsed, values[2]);
            for (int32_t l = 0; l < W; ++l) {
                Envelope& x = v[l]->operators[t].envelope;
                x.level = values[0][l];
                x.runSamples -= m;
                if (((hold >> l) & 1) == 0) {
                    x.curveG = values[1][l];
                    x.elapsed = values[2][l];
                    x.curveLastPosition = values[2][l];
                }
            }
            j += m;
        }
        for (int32_t j = 0; j < n && !levelled; ++j)
            Lanes::store(Lanes::mul(Lanes::load(amplitude[j]), stepLevel()), amplitude[j]);
        scatter(level, v, [t](Voice& x, double c) { x.operators[t].level = c; });
    }

    // Samples start..start+n-1 of a pack into the mix from its operators'
    // emitted samples emitted[t][j] (outputSample's sums, then outputMixed),
    // with the operator gains held in registers.
    static ORVEL_NOINLINE void mixRun(OutputLanes& output, bool drive, int32_t filterType, V* gainLeft, V* gainRight,
                                      const V* gainLeftStep, const V* gainRightStep, V (*emitted)[Voice::kRun],
                                      float* left, float* right, int32_t voiceStride, int32_t start, int32_t n)
    {
        OutputLanes& o = output;
        V amp = o.amp;
        V endPeak = o.endPeak;
        V gl[Voice::kOperators];
        V gr[Voice::kOperators];
        for (int32_t t = 0; t < Voice::kOperators; ++t) {
            gl[t] = gainLeft[t];
            gr[t] = gainRight[t];
        }
        for (int32_t j = 0; j < n; ++j) {
            V mixedLeft = Lanes::zero();
            V mixedRight = Lanes::zero();
            for (int32_t t = Voice::kOperators - 1; t >= 0; --t) {
                gl[t] = Lanes::add(gl[t], gainLeftStep[t]);
                gr[t] = Lanes::add(gr[t], gainRightStep[t]);
                mixedLeft = Lanes::add(mixedLeft, Lanes::mul(gl[t], emitted[t][j]));
                mixedRight = Lanes::add(mixedRight, Lanes::mul(gr[t], emitted[t][j]));
            }
            outputMixed(o, amp, endPeak, drive, filterType, mixedLeft, mixedRight, left, right, voiceStride,
                        start + j);
        }
        for (int32_t t = 0; t < Voice::kOperators; ++t) {
            gainLeft[t] = gl[t];
            gainRight[t] = gr[t];
        }
        o.amp = amp;
        o.endPeak = endPeak;
    }

    // What operator t reads of modulator s, indexed by the sample j of the
    // run: sample by sample operators render from 3 down to 0, so a higher
    // modulator's output of sample j, a lower one's of sample j - 1 (its last
    // output before the run at j = 0).
    static ORVEL_FORCE_INLINE const V* modulatorOutputs(V (*outputs)[Voice::kRun + 1], int32_t s, int32_t t)
    {
        return outputs[s] + (s > t ? 1 : 0);
    }

    // An order in which a pack's operators can run one after another over a
    // run of samples instead of sample by sample: every modulator before the
    // operators it modulates (into order, first to run first; higher
    // operators first where the modulation leaves the choice). False when
    // there is none (operators that modulate each other, in a ring of any
    // length) or an operator syncs. Each operator then depends only on its
    // own earlier samples and on samples of operators already run.
    static bool operatorOrder(const OperatorShape* shape, const MatrixLanes& mx, int32_t* order)
    {
        uint32_t waiting[Voice::kOperators] = {}; // bit s: modulator s not run yet
        for (int32_t t = 0; t < Voice::kOperators; ++t) {
            if (shape[t].syncSource >= 0)
                return false;
            for (int32_t m = 0; m < mx.count[t]; ++m)
                if (mx.source[t][m] != t)
                    waiting[t] |= 1u << mx.source[t][m];
        }
        uint32_t done = 0;
        for (int32_t k = 0; k < Voice::kOperators; ++k) {
            int32_t next = -1;
            for (int32_t t = Voice::kOperators - 1; t >= 0 && next < 0; --t)
                if (((done >> t) & 1u) == 0 && (waiting[t] & ~done) == 0)
                    next = t;
            if (next < 0)
                return false;
            order[k] = next;
            done |= 1u << next;
        }
        return true;
    }

    // True when the voices of the group (packs of W) can take the general
    // kernel together: their modulator lists match in packs, and every
    // voice has the operator shapes, filter type and drive use of the
    // first.
    static bool groupUniform(Voice* const* v, int32_t count)
    {
        if (count % W != 0)
            return false;
        const Voice& a = *v[0];
        const bool drive = a.drive > 0.0;
        for (int32_t g = 1; g < count; ++g) {
            const Voice& b = *v[g];
            if (b.filterType != a.filterType || (b.drive > 0.0) != drive)
                return false;
            if (g % W != 0 && !sameModulators(*v[g - g % W], b))
                return false;
            for (int32_t t = 0; t < Voice::kOperators; ++t) {
                const Operator& x = a.operators[t];
                const Operator& y = b.operators[t];
                // (OperatorShape's comparison, field by field.)
                if (y.mode != x.mode || y.syncSource != x.syncSource || y.warp.type != x.warp.type
                    || y.pmAfterWarp != x.pmAfterWarp
                    || (y.mode == ModeRing && b.ringActive[t] != 0) != (x.mode == ModeRing && a.ringActive[t] != 0))
                    return false;
            }
        }
        return true;
    }
};

// renderGroup's steady case for Packs * W voices that pass groupUniform:
// every operator in any shape, the drive and the filter, in lanes.
template <class Lanes, int32_t Packs>
void Voice::renderLanes(Voice* const* v, const OutputConstants* k, double rate, float* left, float* right,
                        int32_t voiceStride, int32_t from, int32_t to)
{
    using K = LaneKernel<Lanes>;
    using V = typename Lanes::V;
    constexpr int32_t W = Lanes::kWidth;
    constexpr int32_t Count = W * Packs;

    typename K::OperatorShape shape[kOperators];
    for (int32_t t = 0; t < kOperators; ++t) {
        shape[t] = K::OperatorShape::of(*v[0], t);
        for (int32_t g = 1; g < Count; ++g)
            shape[t].crossfade = shape[t].crossfade || v[g]->operators[t].crossfade;
    }
    const bool drive = v[0]->drive > 0.0;
    const int32_t filterType = v[0]->filterType;

    typename K::MatrixLanes matrix[Packs];
    CrossRamp ramp[Count];
    // (Whether any voice has matrix entries to ramp outside the kernel.)
    bool ramps = false;
    for (int32_t p = 0; p < Packs; ++p) {
        const uint32_t owned = K::loadMatrix(matrix[p], v + W * p);
        for (int32_t l = 0; l < W; ++l) {
            ramp[W * p + l].prepare(*v[W * p + l], owned);
            ramps = ramps || ramp[W * p + l].count > 0;
        }
    }

    typename K::OperatorLanes ops[Packs][kOperators];
    typename K::OperatorExtra extra[Packs][kOperators];
    typename K::OutputLanes output[Packs];
    V gainLeft[Packs][kOperators];
    V gainRight[Packs][kOperators];
    V gainLeftStep[Packs][kOperators];
    V gainRightStep[Packs][kOperators];
    for (int32_t p = 0; p < Packs; ++p) {
        Voice* const* pack = v + W * p;
        for (int32_t t = 0; t < kOperators; ++t) {
            K::loadOperator(ops[p][t], pack, t);
            K::loadExtra(extra[p][t], pack, t, shape[t]);
            V gains[4];
            K::gatherFour(pack, [t](const Voice& x) { return &x.operators[t].gainLeft; }, gains);
            gainLeft[p][t] = gains[0];
            gainLeftStep[p][t] = gains[1];
            gainRight[p][t] = gains[2];
            gainRightStep[p][t] = gains[3];
        }
        K::loadOutput(output[p], pack, k + W * p);
    }

    // The operators' amplitudes lane by lane, so that each sample's
    // operator reads them with one vector load.
    alignas(64) double laneAmplitude[Packs][kOperators][kRun][W];

    // Packs whose operators may run one after another (operatorOrder): each
    // operator's samples of a run then depend on one another only through
    // its phase and feedback, so the processor overlaps them, where sample
    // by sample each waits for the operators that modulate it. The
    // operators' emitted samples wait in `emitted` and reach the mix sample
    // by sample, in the same order as below.
    int32_t order[Packs][kOperators];
    bool inOrder = true;
    for (int32_t p = 0; p < Packs && inOrder; ++p)
        inOrder = K::operatorOrder(shape, matrix[p], order[p]);
    if (inOrder) {
        V emitted[Packs][kOperators][kRun];
        V outputs[kOperators][kRun + 1];
        for (int32_t start = from; start < to; start += kRun) {
            const int32_t n = to - start < kRun ? to - start : kRun;
            for (int32_t p = 0; p < Packs; ++p)
                for (int32_t t = 0; t < kOperators; ++t)
                    K::packAmplitudes(v + W * p, t, rate, laneAmplitude[p][t], n);
            // (The entries these ramps move are not the kernel's.)
            for (int32_t j = 0; j < n && ramps; ++j)
                for (int32_t g = 0; g < Count; ++g)
                    ramp[g].apply(*v[g]);
            for (int32_t p = 0; p < Packs; ++p) {
                for (int32_t t = 0; t < kOperators; ++t)
                    outputs[t][0] = ops[p][t].lastOut;
                for (const int32_t t : order[p])
                    K::operatorRun(shape[t], ops[p], extra[p], matrix[p], v + W * p, t, laneAmplitude[p][t], outputs,
                                   emitted[p][t], n);
            }
            // (Pack after pack: each mix sample still takes the voices'
            // samples in list order.)
            for (int32_t p = 0; p < Packs; ++p)
                K::mixRun(output[p], drive, filterType, gainLeft[p], gainRight[p], gainLeftStep[p], gainRightStep[p],
                          emitted[p], left + W * p * voiceStride, right + W * p * voiceStride, voiceStride, start, n);
        }
    }
    for (int32_t start = from; start < to && !inOrder; start += kRun) {
        const int32_t n = to - start < kRun ? to - start : kRun;
        for (int32_t p = 0; p < Packs; ++p)
            for (int32_t t = 0; t < kOperators; ++t)
                K::packAmplitudes(v + W * p, t, rate, laneAmplitude[p][t], n);
        for (int32_t j = 0; j < n; ++j) {
            const int32_t i = start + j;
            for (int32_t g = 0; g < Count && ramps; ++g)
                ramp[g].apply(*v[g]);
            V mixedLeft[Packs];
            V mixedRight[Packs];
            for (int32_t p = 0; p < Packs; ++p)
                mixedLeft[p] = mixedRight[p] = Lanes::zero();
            for (int32_t t = kOperators - 1; t >= 0; --t) {
                for (int32_t p = 0; p < Packs; ++p) {
                    const V emitted = K::operatorSample(shape[t], ops[p], extra[p], matrix[p], v + W * p, t,
                                                        Lanes::load(laneAmplitude[p][t][j]),
                                                        [&](int32_t s) { return ops[p][s].lastOut; });
                    gainLeft[p][t] = Lanes::add(gainLeft[p][t], gainLeftStep[p][t]);
                    gainRight[p][t] = Lanes::add(gainRight[p][t], gainRightStep[p][t]);
                    mixedLeft[p] = Lanes::add(mixedLeft[p], Lanes::mul(gainLeft[p][t], emitted));
                    mixedRight[p] = Lanes::add(mixedRight[p], Lanes::mul(gainRight[p][t], emitted));
                }
            }
            for (int32_t p = 0; p < Packs; ++p)
                K::outputMixed(output[p], drive, filterType, mixedLeft[p], mixedRight[p], left + W * p * voiceStride,
                               right + W * p * voiceStride, voiceStride, i);
        }
    }

    for (int32_t p = 0; p < Packs; ++p) {
        Voice* const* pack = v + W * p;
        K::storeMatrix(matrix[p], pack);
        K::storeOutput(output[p], pack);
        for (int32_t t = 0; t < kOperators; ++t) {
            // (The steps go back as they came.)
            const V gains[4] = {gainLeft[p][t], gainLeftStep[p][t], gainRight[p][t], gainRightStep[p][t]};
            K::scatterFour(gains, pack, [t](Voice& x) { return &x.operators[t].gainLeft; });
            K::storeOperator(ops[p][t], pack, t);
        }
    }
}

} // namespace orvel::fm
