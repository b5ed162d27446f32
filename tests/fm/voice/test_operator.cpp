/*
 * Tests wavetable reads and per-operator phase handling. It covers readTableCubic's wrap-around
 * and Catmull-Rom interpolation, on bank tables and on hand-built ones. It checks that the stored
 * cubic rows reproduce the cubic read bit for bit. It also covers warpPhase's shapes and the gain
 * it returns, and the random state an Operator gets from its seed. framed builds small tables in
 * the bank's guard-sample layout, so a read near either end of the cycle finds its neighbours in
 * place.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fm/voice/operator.h"
#include "fm/wavetable/wavetable_bank.h"

namespace orvel::fm {
namespace {

// A wave of `length` samples in the bank layout (one guard sample before the
// cycle, two after).
std::vector<float> framed(const std::vector<float>& cycle)
{
    // For a cycle c0..c(n-1), the layout is [c(n-1), c0, ..., c(n-1), c0, c1], so sample j sits at
    // index j + 1. cycle[1] is read, so the cycle needs at least two samples.
    const size_t n = cycle.size();
    std::vector<float> t(n + 3);
    for (size_t j = 0; j < n; ++j)
        t[j + 1] = cycle[j];
    t[0] = cycle[n - 1];
    t[n + 1] = cycle[0];
    t[n + 2] = cycle[1];
    return t;
}

TEST(OperatorTable, PhaseOneReadsWhatPhaseZeroReads)
{
    const BankList& banks = Bank::all();
    for (int b : {0, 1, 3, 19}) {
        const Bank& bank = *banks[static_cast<size_t>(b)];
        for (int level : {0, 4, 9}) {
            const Bank::Level& lv = bank.levels[static_cast<size_t>(level)];
            // The last wave of the bank starts this far in, because waves sit one stride apart in
            // a single array.
            const int32_t offset = (bank.waveCount - 1) * lv.stride();
            const double at0 = readTableCubic(lv.data.data(), offset, lv.length, 0.0);
            // The phase is taken modulo 1, so 1, -1 and 2 read what 0 reads, and -0.25 reads what
            // 0.75 reads.
            EXPECT_EQ(readTableCubic(lv.data.data(), offset, lv.length, 1.0), at0) << "bank " << b << " level " << level;
            EXPECT_EQ(readTableCubic(lv.data.data(), offset, lv.length, -1.0), at0);
            EXPECT_EQ(readTableCubic(lv.data.data(), offset, lv.length, 2.0), at0);
            EXPECT_EQ(readTableCubic(lv.data.data(), offset, lv.length, -0.25),
                      readTableCubic(lv.data.data(), offset, lv.length, 0.75));
            // The largest phase below 1 stays inside the cycle and next to phase 0.
            const double last = readTableCubic(lv.data.data(), offset, lv.length, std::nextafter(1.0, 0.0));
            EXPECT_NEAR(last, at0, 1e-6);
        }
    }
}

// The cubic terms stored beside the samples (levels from
// kFirstCubicRowLevel on) give the cubic read's bits at every row of every
// wave, at fractions that reach the polynomial's every term; level 0 keeps
// to its samples.
TEST(OperatorTable, CubicRowsGiveTheCubicReadsBitsAtEveryRow)
{
    // The fraction 0 reaches only y1. The other short binary fractions bring in the span, middle
    // and inner terms.
    const double fractions[] = {0.0, 0.25, 0.5078125, 0.9990234375};
    for (const BankPtr& bank : Bank::all()) {
        for (int level = 0; level < Bank::kLevelCount; ++level) {
            const Bank::Level& lv = bank->levels[static_cast<size_t>(level)];
            if (level < Bank::kFirstCubicRowLevel) {
                EXPECT_EQ(lv.cubicRows(0), nullptr) << bank->name << " level " << level;
                continue;
            }
            ASSERT_EQ(lv.rows.size(), static_cast<size_t>(bank->waveCount) * static_cast<size_t>(lv.length));
            for (int w = 0; w < bank->waveCount; ++w) {
                const CubicRow* rows = lv.cubicRows(w);
                ASSERT_EQ(reinterpret_cast<uintptr_t>(rows) % 32, 0u) << "rows are read in aligned halves";
                for (int32_t i = 0; i < lv.length; ++i) {
                    const CubicRow& r = rows[i];
                    for (const double f : fractions) {
                        // (i + f) / length is exact: the read comes back to row i at f.
                        const double phase = (i + f) / lv.length;
                        const double read = readTableCubic(lv.data.data(), w * lv.stride(), lv.length, phase);
                        // The row polynomial is y1 + f/2 (span + f (middle + f inner)), the same
                        // nested form the Catmull-Rom expectation uses further down.
                        const double fromRow = r.y1 + 0.5 * f * (r.span + f * (r.middle + f * r.inner));
                        // memcmp compares the bits themselves, so even a difference in the sign of
                        // zero fails, which EXPECT_EQ would let through.
                        ASSERT_EQ(std::memcmp(&read, &fromRow, sizeof read), 0)
                            << bank->name << " level " << level << " wave " << w << " row " << i << " at " << f;
                    }
                }
            }
        }
    }
}

TEST(OperatorTable, NonFinitePhaseStaysInsideTheTable)
{
    const std::vector<float> t = framed({0.0f, 1.0f, 0.0f, -1.0f});
    // NaN and infinite phases give NaN rather than indexing out of the table. A huge finite phase
    // only has to run.
    EXPECT_TRUE(std::isnan(readTableCubic(t.data(), 0, 4, std::nan(""))));
    EXPECT_TRUE(std::isnan(readTableCubic(t.data(), 0, 4, INFINITY)));
    (void)readTableCubic(t.data(), 0, 4, 1e30); // folded index, finite fraction
}

TEST(OperatorTable, CubicReadInterpolatesCatmullRom)
{
    const std::vector<float> cycle = {0.5f, 1.0f, -0.25f, -1.0f, 0.0f, 0.75f, 0.25f, -0.5f};
    const std::vector<float> t = framed(cycle);
    // At exact sample phases f is 0, so the cubic returns y1, the stored sample itself.
    for (int j = 0; j < 8; ++j)
        EXPECT_EQ(readTableCubic(t.data(), 0, 8, j / 8.0), cycle[static_cast<size_t>(j)]);
    // Between samples 2 and 3 at f = 0.5: y1 + 0.5 f (...)
    const double y0 = 1.0, y1 = -0.25, y2 = -1.0, y3 = 0.0, f = 0.5;
    const double expected = y1 + 0.5 * f * ((y2 - y0) + f * ((2 * y0 - 5 * y1 + 4 * y2 - y3) + f * (3 * (y1 - y2) + y3 - y0)));
    EXPECT_DOUBLE_EQ(readTableCubic(t.data(), 0, 8, 2.5 / 8.0), expected);
    // Wrapping across the cycle end uses the guard samples.
    const double a = 0.5, b = -0.5, c = 0.5, d = 1.0; // samples 6, 7, 0, 1 -> y0..y3 around 7.5
    (void)a;
    // Around phase 7.5 / 8 the four points are sample 6 (0.25), sample 7 (-0.5), sample 0 (0.5)
    // and sample 1 (1.0). The last two come from the guard samples after the cycle.
    const double yy0 = 0.25, yy1 = b, yy2 = c, yy3 = d;
    const double wrapExpected = yy1 + 0.5 * f * ((yy2 - yy0) + f * ((2 * yy0 - 5 * yy1 + 4 * yy2 - yy3) + f * (3 * (yy1 - yy2) + yy3 - yy0)));
    EXPECT_DOUBLE_EQ(readTableCubic(t.data(), 0, 8, 7.5 / 8.0), wrapExpected);
}

TEST(OperatorWarp, AmountZeroLeavesThePhaseAlone)
{
    Operator op;
    // For every type from 0 to 9, amount 0 returns the phase unchanged and overwrites the -1 gain
    // with 1.
    for (int type = 0; type <= 9; ++type) {
        for (double a : {0.0, 0.1, 0.37, 0.5, 0.73, 0.999}) {
            double gain = -1.0;
            EXPECT_EQ(warpPhase(type, a, 0.0, op, gain), a) << "type " << type << " a " << a;
            EXPECT_EQ(gain, 1.0);
        }
    }
}

TEST(OperatorWarp, ShapesFromTheirFormulas)
{
    Operator op;
    op.driftFrom = -0.5;
    op.driftTo = 0.5;
    struct Case {
        int type;
        double a;
        double amount;
        double phase;
        double gain;
    };
    // Skew at full amount maps input 0 to 0.95 onto the first half of the output and the last 0.05
    // onto the second half. Reso at amount -0.25 multiplies the phase by 4.75 and halves the gain.
    // Width packs the whole cycle into the first 5 % and is silent after it.
    const Case cases[] = {
        {WarpSkew, 0.25, 1.0, 0.25 * 0.5 / 0.95, 1.0},
        {WarpSkew, 0.975, 1.0, 0.5 + (0.975 - 0.95) * 0.5 / 0.05, 1.0},
        {WarpArc, 0.99999999, 1.0, 0.999999, 1.0},              // limited below 1
        {WarpArc, 0.25, 1.0, 0.25 - 0.9 / 6.283185307179586, 1.0},
        {WarpPower, 0.5, 0.4, std::pow(0.5, 2.0), 1.0},        // 2^(2.5 * 0.4) = 2
        {WarpFold, 0.75, 1.0, 0.5, 1.0},
        {WarpFold, 0.5, 1.0, 0.999999, 1.0},
        {WarpSync, 0.3, 1.0, std::fmod(0.3 * 8.0, 1.0), 1.0},
        {WarpReso, 0.5, -0.25, std::fmod(0.5 * 4.75, 1.0), 0.5},
        {WarpWidth, 0.025, 1.0, 0.5, 1.0},                      // whole cycle in the first 5 %
        {WarpWidth, 0.06, 1.0, 0.0, 0.0},                       // silent afterwards
        {WarpCrush, 0.3, 1.0, 0.0, 1.0},                        // two steps
        {WarpCrush, 0.7, 1.0, 0.5, 1.0},
        {WarpDrift, 0.5, 1.0, 0.5, 1.0},                        // drift value 0 at the middle
        {11, 0.42, 1.0, 0.42, 1.0},                             // unknown types leave the phase
    };
    for (const Case& c : cases) {
        double gain = -1.0;
        const double p = warpPhase(c.type, c.a, c.amount, op, gain);
        EXPECT_NEAR(p, c.phase, 1e-12) << "type " << c.type << " a " << c.a;
        EXPECT_NEAR(gain, c.gain, 1e-12) << "type " << c.type;
    }
}

TEST(OperatorWarp, DriftUsesTheOperatorsDriftValues)
{
    Operator op;
    op.driftFrom = 0.2;
    op.driftTo = 0.2;
    double gain = 0.0;
    // With driftFrom and driftTo both 0.2, the drift value is 0.2 at any phase. The phase moves by
    // a quarter of it, 0.05, even at amount -1.
    EXPECT_NEAR(warpPhase(WarpDrift, 0.1, -1.0, op, gain), 0.1 + 0.25 * 0.2, 1e-12);
}

TEST(OperatorSeed, RandomStateFromTheSeed)
{
    const Operator op(1.0);
    // The state is seed * 747796405 + 2891336453, wrapped to 32 bits. For seed 1 that is the sum
    // of the two constants.
    EXPECT_EQ(op.randomState, wrapToUint32(747796405.0 + 2891336453.0));
    // A seed that makes the state 0 falls back to 7.
    const Operator zero(-2891336453.0 / 747796405.0);
    // The check runs only when this seed really wraps to 0, because the division may not round
    // back exactly.
    if (wrapToUint32(-2891336453.0 / 747796405.0 * 747796405.0 + 2891336453.0) == 0) {
        EXPECT_EQ(zero.randomState, 7u);
    }
}

} // namespace
} // namespace orvel::fm
