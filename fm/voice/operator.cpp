/*
 * Works out the per-update warp constants, applies a warp in one call, and seeds each operator's
 * random generator.
 */
#include "fm/voice/operator.h"

namespace orvel::fm {

WarpShape WarpShape::prepare(int32_t type, double amount)
{
    WarpShape w;
    // Any type outside Skew..Drift becomes WarpOff, which apply passes through unchanged. For
    // example, Skew with amount 0.5 moves the midpoint to k1 = 0.725.
    w.type = (type >= WarpSkew && type <= WarpDrift) ? type : WarpOff;
    w.amount = amount;
    w.c = std::fabs(amount);
    const double c = w.c;
    switch (w.type) {
    case WarpSkew: w.k1 = 0.5 + 0.45 * amount; break;
    case WarpPower: w.k1 = strictPow(2.0, 2.5 * amount); break;
    case WarpSync: w.k1 = 1.0 + 7.0 * c; break;
    case WarpReso:
        w.k1 = 1.0 + 15.0 * c;
        w.k2 = std::fmin(4.0 * c, 1.0);
        break;
    case WarpWidth: w.k1 = 1.0 - 0.95 * c; break;
    case WarpCrush:
        w.k1 = roundHalfUp(strictPow(2.0, 6.0 - 5.0 * c));
        w.k2 = std::fmin(8.0 * c, 1.0);
        break;
    case WarpDrift: w.k1 = 0.25 * c; break;
    default: break;
    }
    return w;
}

double warpPhase(int32_t type, double phase, double amount, const Operator& op, double& gain)
{
    return WarpShape::prepare(type, amount).apply(phase, op.driftFrom, op.driftTo, gain);
}

Operator::Operator(double seed)
{
    // A zero state is replaced by 7, because xorshift never leaves zero.
    const uint32_t s = wrapToUint32(seed * 747796405.0 + 2891336453.0);
    randomState = s == 0 ? 7u : s;
}

} // namespace orvel::fm
