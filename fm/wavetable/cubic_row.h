#pragma once

// The terms of the cubic (Catmull-Rom) table read at one row of a wave that
// do not depend on the fraction, worked out once when a bank is built. Any
// thread may read them: the banks are read-only once built.

namespace orvel::fm {

// Row i of a wave: its samples y0..y3 (elements i .. i + 3 of the wave's
// table) taken as doubles. The read at fraction f is
// y1 + (0.5 f) (span + f (middle + f inner)): with these terms it takes the
// same operations on the same values as the polynomial on the samples
// (readTableCubic), so the same bits.
struct alignas(32) CubicRow {
    double y1;     // y1
    double span;   // y2 - y0
    double middle; // 2 y0 - 5 y1 + 4 y2 - y3
    double inner;  // 3 (y1 - y2) + y3 - y0

    // The terms of the row whose four samples start at y, step for step as
    // readTableCubic takes them.
    static CubicRow of(const float* y)
    {
        const double y0 = y[0];
        const double y1 = y[1];
        const double y2 = y[2];
        const double y3 = y[3];
        CubicRow row;
        row.y1 = y1;
        row.span = y2 - y0;
        row.middle = 2.0 * y0 - 5.0 * y1 + 4.0 * y2 - y3;
        row.inner = 3.0 * (y1 - y2) + y3 - y0;
        return row;
    }
};

} // namespace orvel::fm
