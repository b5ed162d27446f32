#pragma once

// The voice's state-variable filter (trapezoidal integrators): LP12, BP,
// HP12, Notch and LP24 (two LP stages, the second with damping 1 + k / 2).

#include <cmath>
#include <cstdint>
#include <limits>

namespace orvel::fm {

enum FilterType : int32_t { FilterOff = 0, FilterLP12 = 1, FilterBP = 2, FilterHP12 = 3, FilterNotch = 4, FilterLP24 = 5 };

struct VoiceFilterState {
    // Integrators: left first stage (ic1, ic2), right first stage, left
    // second stage, right second stage.
    double s[8] = {};
    // Coefficients of the first and second stage for coefficientG/K.
    double a1 = 0.0, a2 = 0.0, a3 = 0.0;
    double b1 = 0.0, b2 = 0.0, b3 = 0.0;
    double coefficientG = std::numeric_limits<double>::quiet_NaN();
    double coefficientK = std::numeric_limits<double>::quiet_NaN();

    void clear()
    {
        for (double& v : s)
            v = 0.0;
    }

    // Recomputes the coefficients when g or k moved.
    void setCoefficients(double g, double k)
    {
        if (g == coefficientG && k == coefficientK)
            return;
        coefficientG = g;
        coefficientK = k;
        a1 = 1.0 / (1.0 + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
        const double k2 = 1.0 + k / 2.0;
        b1 = 1.0 / (1.0 + g * (g + k2));
        b2 = g * b1;
        b3 = g * b2;
    }

    // One sample of one stage: updates the integrators, gives band and low.
    static inline void stage(double x, double& ic1, double& ic2, double c1, double c2, double c3, double& band,
                             double& low)
    {
        const double u = x - ic2;
        band = c1 * ic1 + c2 * u;
        low = ic2 + c2 * ic1 + c3 * u;
        ic1 = 2.0 * band - ic1;
        ic2 = 2.0 * low - ic2;
    }

    // Filters one sample of channel ch (0 left, 1 right) with type 1..5.
    inline double process(int32_t type, int32_t ch, double x, double k)
    {
        double* st = s + 2 * ch;
        double band;
        double low;
        stage(x, st[0], st[1], a1, a2, a3, band, low);
        switch (type) {
        case FilterLP12: return low;
        case FilterBP: return band;
        case FilterHP12: return x - k * band - low;
        case FilterNotch: return x - k * band;
        default: {
            double* st2 = s + 4 + 2 * ch;
            double band2;
            double low2;
            stage(low, st2[0], st2[1], b1, b2, b3, band2, low2);
            return low2;
        }
        }
    }

    // Clears every integrator when the left first stage ran away.
    void guard()
    {
        if (!(std::fabs(s[0]) < 1000000.0) || !(std::fabs(s[1]) < 1000000.0))
            clear();
    }
};

} // namespace orvel::fm
