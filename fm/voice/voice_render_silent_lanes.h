#pragma once

// The render of a pack of voices that are silent through a call (see
// Voice::silentThrough), one voice per vector lane: the phases, levels,
// amplitudes, pan gains, matrix entries and filter coefficients of the pack
// take their additions side by side, lane l holding voice l. Included only
// by the silent render's sources, each with its own Lanes (SSE2: 2 lanes,
// AVX2: 4 lanes); called on the audio thread.
//
// Lanes provides V, kWidth and, per lane: gather(p) (*p[l] in lane l),
// scatter(x, p) (lane l into *p[l]), load/store (aligned), loadu, splat,
// add, mul, bitAnd, bitOr, select(mask, a, b), notZero, atLeastOne,
// belowZero, inUnit(start, end) (start in [0, 1] and end in [0, 1)),
// moveMask and sameBitLanes(a, b) (bit l set: lane l of a has the bits of
// b's).

#include <cstdint>

#include "fm/voice/voice.h"
#include "fm/voice/voice_render_inline.h"

namespace orvel::fm {

namespace silent_lanes {

// n additions of each of K ramps' steps, the values held in registers.
template <class Lanes, int32_t K>
ORVEL_FORCE_INLINE void addSteps(typename Lanes::V* value, const typename Lanes::V* step, int32_t n)
{
    using V = typename Lanes::V;
    V x[K];
    for (int32_t j = 0; j < K; ++j)
        x[j] = value[j];
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < K; ++j)
            x[j] = Lanes::add(x[j], step[j]);
    for (int32_t j = 0; j < K; ++j)
        value[j] = x[j];
}

// The same for any count of ramps, in blocks of alike size that fit the
// registers (blocks whose additions can overlap).
template <class Lanes>
void addAllSteps(typename Lanes::V* value, const typename Lanes::V* step, int32_t count, int32_t n)
{
    constexpr int32_t kMost = 14;
    const int32_t blocks = (count + kMost - 1) / kMost;
    const int32_t size = (count + blocks - 1) / blocks;
    for (int32_t k = 0; k < count; k += size) {
        typename Lanes::V* x = value + k;
        const typename Lanes::V* d = step + k;
        switch (count - k < size ? count - k : size) {
        case 1: addSteps<Lanes, 1>(x, d, n); break;
        case 2: addSteps<Lanes, 2>(x, d, n); break;
        case 3: addSteps<Lanes, 3>(x, d, n); break;
        case 4: addSteps<Lanes, 4>(x, d, n); break;
        case 5: addSteps<Lanes, 5>(x, d, n); break;
        case 6: addSteps<Lanes, 6>(x, d, n); break;
        case 7: addSteps<Lanes, 7>(x, d, n); break;
        case 8: addSteps<Lanes, 8>(x, d, n); break;
        case 9: addSteps<Lanes, 9>(x, d, n); break;
        case 10: addSteps<Lanes, 10>(x, d, n); break;
        case 11: addSteps<Lanes, 11>(x, d, n); break;
        case 12: addSteps<Lanes, 12>(x, d, n); break;
        case 13: addSteps<Lanes, 13>(x, d, n); break;
        default: addSteps<Lanes, 14>(x, d, n); break;
        }
    }
}

} // namespace silent_lanes

// Which values move, and how (the per-sample render's steps):
// - each phase by direction times increment (frequency modulation by zeros
//   leaves the increment as it is), with a wrap where it leaves [0, 1);
// - each operator level, pan gain and the amplitude by its step in every
//   sample, zero or not;
// - the matrix entries with a nonzero step, while their voice ramps the
//   matrix; the filter coefficients, while the voice filters.
// A voice whose render leaves a value as it is takes a step of -0 there,
// which leaves every value as it is (+0 would turn a -0 into +0).
template <class Lanes>
void Voice::renderSilentLanes(Voice* const* voices, int32_t count, double rate, int32_t from, int32_t to)
{
    using V = typename Lanes::V;
    constexpr int32_t W = Lanes::kWidth;
    constexpr int32_t kMatrix = kOperators * kOperators;
    // Phases, levels, amplitude, pan gains, matrix and filter coefficients.
    constexpr int32_t kMax = kOperators * 2 + 1 + kOperators * 2 + kMatrix + 2;
    const int32_t n = to - from;

    // Lanes past `count` repeat the last voice. What they compute is what
    // that voice's lane computes, so writing it back twice is harmless; the
    // phases' wraps, envelopes and end detection run for the voices only.
    Voice* v[W];
    for (int32_t l = 0; l < W; ++l)
        v[l] = voices[l < count ? l : count - 1];
    const auto gather = [&](auto&& field) ORVEL_FORCE_INLINE_LAMBDA {
        const double* p[W];
        for (int32_t l = 0; l < W; ++l)
            p[l] = &field(*v[l]);
        return Lanes::gather(p);
    };
    const auto scatter = [&](V x, auto&& field) ORVEL_FORCE_INLINE_LAMBDA {
        double* p[W];
        for (int32_t l = 0; l < W; ++l)
            p[l] = &field(*v[l]);
        Lanes::scatter(x, p);
    };
    const V minusZero = Lanes::splat(-0.0);
    constexpr int32_t kAllLanes = (1 << W) - 1;

    // A pack of voices whose last render was silent and left every value
    // besides the phases as it was, with nothing moved since (see
    // silentSettled), leaves them as they are again: the same steps on the
    // same values. Only the phases then move.
    bool settled = true;
    for (int32_t l = 0; l < count; ++l)
        settled = settled && v[l]->silentSettled;
    // Bit l: a value of lane l besides its phases moves in this call.
    int32_t moving = 0;

    alignas(32) V value[kMax];
    alignas(32) V step[kMax];
    double* place[kMax][W];

    // The phases first: ramps 0 to 3.
    for (int32_t t = 0; t < kOperators; ++t) {
        value[t] = gather([t](Voice& x) -> double& { return x.operators[t].phase; });
        step[t] = Lanes::mul(gather([t](Voice& x) -> double& { return x.operators[t].direction; }),
                             gather([t](Voice& x) -> double& { return x.operators[t].increment; }));
    }
    int32_t ramps = kOperators;
    const V start[kOperators] = {value[0], value[1], value[2], value[3]};

    // Takes the ramp of `field` whose step in lane l is d's. When its first
    // addition leaves every value with the bits it had (a step too small
    // to move the value, a zero or a -0 step), each later one does the same
    // (it adds the same step to the same value): the ramp stands still and
    // is left out.
    const auto take = [&](auto&& field, V d) ORVEL_FORCE_INLINE_LAMBDA {
        double* p[W];
        for (int32_t l = 0; l < W; ++l)
            p[l] = &field(*v[l]);
        const V x = Lanes::gather(p);
        const int32_t still = Lanes::sameBitLanes(Lanes::add(x, d), x);
        if (still == kAllLanes)
            return;
        moving |= ~still;
        for (int32_t l = 0; l < W; ++l)
            place[ramps][l] = p[l];
        value[ramps] = x;
        step[ramps] = d;
        ++ramps;
    };
    if (!settled) {
        for (int32_t t = 0; t < kOperators; ++t) {
            take([t](Voice& x) -> double& { return x.operators[t].level; },
                 gather([t](Voice& x) -> double& { return x.operators[t].levelStep; }));
            take([t](Voice& x) -> double& { return x.operators[t].gainLeft; },
                 gather([t](Voice& x) -> double& { return x.operators[t].gainLeftStep; }));
            take([t](Voice& x) -> double& { return x.operators[t].gainRight; },
                 gather([t](Voice& x) -> double& { return x.operators[t].gainRightStep; }));
        }
        take([](Voice& x) -> double& { return x.amp; }, gather([](Voice& x) -> double& { return x.ampStep; }));

        // The matrix entries with a nonzero step in some voice that ramps.
        uint32_t entries = 0;
        alignas(32) double ramping[W];
        for (int32_t l = 0; l < W; ++l) {
            const Voice& x = *v[l];
            ramping[l] = x.crossRamping ? 1.0 : 0.0;
            if (!x.crossRamping)
                continue;
            for (int32_t e = 0; e < kMatrix; e += W)
                entries |= static_cast<uint32_t>(Lanes::moveMask(Lanes::notZero(Lanes::loadu(&x.crossStep[0][0] + e))))
                           << e;
        }
        if (entries != 0) {
            const V rampingLanes = Lanes::notZero(Lanes::load(ramping));
            for (uint32_t bits = entries; bits != 0; bits &= bits - 1) {
                const int32_t e = __builtin_ctz(bits);
                const V d = gather([e](Voice& x) -> double& { return (&x.crossStep[0][0])[e]; });
                take([e](Voice& x) -> double& { return (&x.cross[0][0])[e]; },
                     Lanes::select(Lanes::bitAnd(rampingLanes, Lanes::notZero(d)), d, minusZero));
            }
        }

        alignas(32) double filtering[W];
        bool filtered = false;
        for (int32_t l = 0; l < W; ++l) {
            filtering[l] = v[l]->filterType > 0 ? 1.0 : 0.0;
            filtered = filtered || v[l]->filterType > 0;
        }
        if (filtered) {
            const V on = Lanes::notZero(Lanes::load(filtering));
            take([](Voice& x) -> double& { return x.filterG; },
                 Lanes::select(on, gather([](Voice& x) -> double& { return x.filterGStep; }), minusZero));
            take([](Voice& x) -> double& { return x.filterK; },
                 Lanes::select(on, gather([](Voice& x) -> double& { return x.filterKStep; }), minusZero));
        }
    }

    silent_lanes::addAllSteps<Lanes>(value, step, ramps, n);
    for (int32_t k = kOperators; k < ramps; ++k)
        Lanes::scatter(value[k], place[k]);

    // A phase in [0, 1] moving one way passes every value on its way to
    // where it ends (a rounded sum of a positive step is never below the
    // phase, of a negative one never above): when the end lies in [0, 1) no
    // sample wrapped. Otherwise the lane's steps are taken again one by one
    // with the wraps (each draws the operator's next drift value).
    const int32_t voicesMask = (1 << count) - 1;
    for (int32_t t = 0; t < kOperators; ++t) {
        const int32_t wrapping = ~Lanes::moveMask(Lanes::inUnit(start[t], value[t])) & voicesMask;
        if (wrapping == 0) {
            scatter(value[t], [t](Voice& x) -> double& { return x.operators[t].phase; });
            for (int32_t l = 0; l < count; ++l)
                v[l]->operators[t].wrapped = false;
            continue;
        }
        alignas(32) double delta[W];
        alignas(32) double phase[W];
        Lanes::store(step[t], delta);
        V x = start[t];
        int32_t last = 0;
        for (int32_t i = 0; i < n; ++i) {
            x = Lanes::add(x, step[t]);
            last = Lanes::moveMask(Lanes::bitOr(Lanes::atLeastOne(x), Lanes::belowZero(x))) & voicesMask;
            if (last != 0) {
                Lanes::store(x, phase);
                for (int32_t l = 0; l < count; ++l)
                    if ((last >> l) & 1)
                        phase[l] = wrapPhase(v[l]->operators[t], delta[l], phase[l]);
                x = Lanes::load(phase);
            }
        }
        Lanes::store(x, phase);
        for (int32_t l = 0; l < count; ++l) {
            Operator& op = v[l]->operators[t];
            op.phase = phase[l];
            op.wrapped = ((last >> l) & 1) != 0;
        }
    }

    // The envelopes, left as they are where they rested after a skip of n
    // samples; then the voice's bookkeeping, which finishRender drops: a
    // voice that did not end keeps its steps current if they were and is
    // settled when its values besides the phases stood still.
    for (int32_t l = 0; l < count; ++l) {
        Voice& x = *v[l];
        bool rest = x.envelopesRest && x.restCount == n;
        if (!rest) {
            rest = true;
            for (Operator& op : x.operators) {
                op.envelope.skipRun(rate, n);
                rest = rest && op.envelope.resting();
            }
        }
        const bool stepsCurrent = x.stepsCurrent;
        x.finishRender(from, to);
        if (!x.active)
            continue;
        x.envelopesRest = rest;
        x.restCount = n;
        if (((moving >> l) & 1) == 0) {
            x.stepsCurrent = stepsCurrent;
            x.silentSettled = true;
            x.settledCount = n;
        }
    }
}

} // namespace orvel::fm
