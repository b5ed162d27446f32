#pragma once

// The envelope generator of the FM voice: delay, attack, hold, decay,
// sustain (optionally looping back to attack) and release, with curved
// segments. It reads its 14 values straight from the patch it plays:
// delay, attack, hold, decay, sustain, release, l0, l1, l3, attackCurve,
// decayCurve, releaseCurve, loop, retrigger (times in seconds).

#include <cmath>
#include <cstdint>
#include <limits>

#include "fm/voice/voice_math.h"

namespace orvel::fm {

class alignas(64) Envelope {
public:
    enum Stage : int32_t { Off = 0, Delay = 1, Attack = 2, Hold = 3, Decay = 4, Sustain = 5, Release = 6 };
    enum Field : int32_t {
        FDelay = 0, FAttack, FHold, FDecay, FSustain, FRelease, FL0, FL1, FL3,
        FAttackCurve, FDecayCurve, FReleaseCurve, FLoop, FRetrigger, FieldCount
    };

    // (What advance, prepareRun and skipRun of an envelope that is off or
    // holds read and write comes first: one cache line, which the
    // envelope's alignment starts.)
    int32_t stage = Off;
    bool loopingAllowed = false;
    // What an open curved or linear run was prepared from (see runRate
    // below).
    bool runKeepable = false;
    double level = 0.0;
    const double* params = nullptr;
    // A run of samples that the next tick() calls take on the short path
    // (inside a curved or linear segment, before its end and before the next
    // exact curve evaluation); set up by prepareRun.
    enum RunKind : int32_t { RunCurve = 0, RunLinear = 1, RunHold = 2 };
    static constexpr int32_t kHoldRun = 1073741824; // the samples of a hold run
    int32_t runSamples = 0;
    int32_t runKind = RunCurve;
    double runDelta = 0.0;       // segment target - segment start (RunHold: the sustain level)

    double elapsed = 0.0;        // samples spent in the current stage
    double segmentStart = 0.0;   // level the current segment starts from
    double delayOffset = 0.0;    // seconds added to the delay (chord strum)

    // Curve cache.
    double curveC = std::numeric_limits<double>::quiet_NaN();
    double curveE = 0.0;         // 1 / (1 - e^-c)
    double curveLength = std::numeric_limits<double>::quiet_NaN();
    double curveG = 0.0;         // running factor
    double curveLastPosition = std::numeric_limits<double>::quiet_NaN();
    double curveStepFactor = 0.0;

    // What an open curved or linear run was prepared from: prepareRun keeps
    // such a run (it would set up exactly the same one) while these still
    // hold and runKeepable is set.
    double runRate = 0.0;
    const double* runParams = nullptr;
    double runCurve = 0.0;

    // Stage-length cache.
    const double* lengthParams = nullptr;
    int32_t lengthStage = -1;
    double lengthRate = std::numeric_limits<double>::quiet_NaN();
    double lengthDelayOffset = std::numeric_limits<double>::quiet_NaN();
    double lengthSamples = 0.0;

    // True when the envelope is off or holds its sustain without a loop: a
    // skipRun then leaves it as the last skipRun of the same count left it.
    bool resting() const { return stage == Off || holding(); }

    // Runs the stage machine over `samples` samples at `rate` and returns the level.
    inline double advance(double samples, double rate);

    // advance(1, rate), with a short path for the common case of a curved
    // segment whose end is still ahead. Gives exactly the same result.
    inline double advanceOne(double rate);

    // advanceOne(rate) through the prepared run when one is open; the result
    // is the same in every case.
    ORVEL_FORCE_INLINE double tick(double rate);

    // n calls of tick(rate), their results written to out[0], out[stride],
    // out[2 * stride] and on.
    inline void tickRun(double rate, double* out, int32_t n, int32_t stride = 1);

    // When an open hold run covers the next n ticks: takes them (as tickRun
    // would), sets value to the level they all give and returns true.
    // Otherwise false, with nothing changed.
    bool tickHold(int32_t n, double& value)
    {
        if (runKind != RunHold || runSamples < n)
            return false;
        runSamples -= n;
        level = runDelta;
        value = level;
        return true;
    }

    // prepareRun(rate) followed by n calls of tick(rate) whose results are
    // not needed: the same state, with a short way for an envelope that
    // rests (in sustain without a loop, or off).
    inline void skipRun(double rate, int32_t n);

    // Opens a run for the state the envelope is in now. Must be called again
    // whenever the envelope's state was changed from outside (start, release,
    // stop, new parameters) before tick is used.
    inline void prepareRun(double rate);

    // Progress 0..1 of a curved segment at `position` of `length` samples.
    inline double curve(double position, double length, double c);

    // Starts the envelope for a note with the parameter group `group`.
    void start(const double* group, double strum);

    // Enters release from the present level; a released envelope never loops.
    void release();

    // Off with parameters `group`, level l0, no looping, elapsed 0.
    void reset(const double* group);

    // Forgets the cached stage length.
    void clearLengthCache()
    {
        runSamples = 0;
        lengthParams = nullptr;
        lengthStage = -1;
        lengthRate = std::numeric_limits<double>::quiet_NaN();
        lengthDelayOffset = std::numeric_limits<double>::quiet_NaN();
        lengthSamples = 0.0;
    }

    // True when the stage-length cache refers to parameters in [begin, end).
    bool lengthCacheRefersTo(const double* begin, const double* end) const;

private:
    // advance and prepareRun besides their short ways for a resting envelope.
    double advanceStages(double samples, double rate);
    void prepareStages(double rate);
    // True in sustain without a loop: the level stays the sustain value.
    bool holding() const { return stage == Sustain && (params[FLoop] == 0.0 || !loopingAllowed); }
    double stageLength(double rate);
    void keepRun(bool keepable, double rate, double c);

    // The level a curved stage (attack, decay or release) heads for, and its curvature.
    void segmentEnd(int32_t s, double& target, double& c) const
    {
        if (s == Attack) {
            target = params[FL1];
            c = params[FAttackCurve];
        } else if (s == Decay) {
            target = params[FSustain];
            c = params[FDecayCurve];
        } else {
            target = params[FL3];
            c = params[FReleaseCurve];
        }
    }
};

inline double Envelope::curve(double position, double length, double c)
{
    if (-0.001 < c && c < 0.001)
        return position >= length ? 1.0 : position / length;
    if (!(c == curveC)) {
        curveC = c;
        curveE = 1.0 / (1.0 - std::exp(-c));
        curveLength = std::numeric_limits<double>::quiet_NaN();
    }
    double g;
    if (length == curveLength && position == curveLastPosition + 1.0
        && position < 4611686018427387904.0 && static_cast<int64_t>(position) % 64 != 0) {
        g = curveG * curveStepFactor;
    } else {
        const double x = position / length;
        g = std::exp(-c * (x < 1.0 ? x : 1.0));
        if (!(length == curveLength)) {
            curveStepFactor = std::exp(-c / length);
            curveLength = length;
        }
    }
    curveG = g;
    curveLastPosition = position;
    return (1.0 - g) * curveE;
}

inline double Envelope::advance(double samples, double rate)
{
    // What the stage machine does for an envelope that is off or holds.
    if (samples > 0.0) {
        if (stage == Off) {
            runSamples = 0;
            return level;
        }
        if (holding()) {
            runSamples = 0;
            level = params[FSustain];
            return level;
        }
    }
    return advanceStages(samples, rate);
}

inline void Envelope::prepareRun(double rate)
{
    // prepareStages' runs for an envelope that is off (none) or holds.
    if (stage == Off) {
        runKeepable = false;
        runSamples = 0;
        return;
    }
    if (holding()) {
        runKeepable = false;
        runKind = RunHold;
        runDelta = params[FSustain];
        runSamples = kHoldRun;
        return;
    }
    prepareStages(rate);
}

inline double Envelope::advanceOne(double rate)
{
    runSamples = 0;
    const int32_t s = stage;
    if (s == Off)
        return level;
    if (s == Attack || s == Decay || s == Release) {
        if (lengthParams == params && lengthStage == s && lengthRate == rate
            && lengthDelayOffset == delayOffset && elapsed + 1.0 < lengthSamples) {
            elapsed += 1.0;
            double target;
            double c;
            segmentEnd(s, target, c);
            level = curve(elapsed, lengthSamples, c) * (target - segmentStart) + segmentStart;
            return level;
        }
    } else if (holding()) {
        level = params[FSustain];
        return level;
    }
    return advance(1.0, rate);
}

ORVEL_FORCE_INLINE double Envelope::tick(double rate)
{
    if (runSamples > 0) {
        --runSamples;
        if (runKind == RunHold) {
            level = runDelta;
            return level;
        }
        elapsed += 1.0;
        if (runKind == RunLinear) {
            level = elapsed / lengthSamples * runDelta + segmentStart;
        } else {
            const double g = curveG * curveStepFactor;
            curveG = g;
            curveLastPosition = elapsed;
            level = (1.0 - g) * curveE * runDelta + segmentStart;
        }
        return level;
    }
    if (stage == Off)
        return level;
    const double v = advanceOne(rate);
    prepareRun(rate);
    return v;
}

inline void Envelope::tickRun(double rate, double* out, int32_t n, int32_t stride)
{
    int32_t i = 0;
    while (i < n) {
        if (runSamples <= 0) {
            out[i * stride] = tick(rate);
            ++i;
            continue;
        }
        const int32_t m = runSamples < n - i ? runSamples : n - i;
        runSamples -= m;
        const int32_t end = i + m;
        if (runKind == RunHold) {
            level = runDelta;
            for (; i < end; ++i)
                out[i * stride] = level;
        } else if (runKind == RunLinear) {
            for (; i < end; ++i) {
                elapsed += 1.0;
                level = elapsed / lengthSamples * runDelta + segmentStart;
                out[i * stride] = level;
            }
        } else {
            double g = curveG;
            double e = elapsed;
            for (; i < end; ++i) {
                e += 1.0;
                g = g * curveStepFactor;
                level = (1.0 - g) * curveE * runDelta + segmentStart;
                out[i * stride] = level;
            }
            curveG = g;
            elapsed = e;
            curveLastPosition = e;
        }
    }
}

inline void Envelope::skipRun(double rate, int32_t n)
{
    if (stage == Off) {
        // (prepareRun closes any run; a tick of an envelope that is off
        // changes nothing.)
        runKeepable = false;
        runSamples = 0;
        return;
    }
    if (holding() && n <= kHoldRun) {
        // prepareRun's hold run, n of its ticks taken.
        runKeepable = false;
        runKind = RunHold;
        runDelta = params[FSustain];
        runSamples = kHoldRun - n;
        level = runDelta;
        return;
    }
    prepareRun(rate);
    double ticks[16];
    for (int32_t i = 0; i < n; i += 16)
        tickRun(rate, ticks, n - i < 16 ? n - i : 16);
}

} // namespace orvel::fm
