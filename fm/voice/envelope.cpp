#include "fm/voice/envelope.h"

#include <cstring>
#include <functional>

#include "fm/voice/engine_numeric.h"

namespace orvel::fm {

double Envelope::stageLength(double rate)
{
    if (lengthParams == params && lengthStage == stage && lengthRate == rate
        && lengthDelayOffset == delayOffset)
        return lengthSamples;
    double t = 0.0;
    switch (stage) {
    case Delay: t = params[FDelay] + delayOffset; break;
    case Attack: t = params[FAttack]; break;
    case Hold: t = params[FHold]; break;
    case Decay: t = params[FDecay]; break;
    case Release: t = params[FRelease]; break;
    default: break;
    }
    const double rounded = roundHalfUp(t * rate);
    const double length = rounded > 1.0 ? rounded : 1.0;
    lengthParams = params;
    lengthStage = stage;
    lengthRate = rate;
    lengthDelayOffset = delayOffset;
    lengthSamples = length;
    return length;
}

double Envelope::advanceStages(double samples, double rate)
{
    runSamples = 0;
    // A curved segment whose end stays ahead and whose length is cached: the
    // first pass of the loop below, which then ends.
    const int32_t s = stage;
    if ((s == Attack || s == Decay || s == Release) && samples > 0.0 && lengthParams == params
        && lengthStage == s && lengthRate == rate && lengthDelayOffset == delayOffset) {
        const double length = lengthSamples;
        const double e = elapsed + samples;
        if (samples < length - elapsed && !(e >= length)) {
            elapsed = e;
            double target;
            double c;
            segmentEnd(s, target, c);
            level = curve(e, length, c) * (target - segmentStart) + segmentStart;
            return level;
        }
    }
    while (samples > 0.0) {
        if (stage == Off)
            break;
        if (stage == Sustain) {
            level = params[FSustain];
            if (params[FLoop] == 0.0 || !loopingAllowed)
                return level;
            segmentStart = level;
            elapsed = 0.0;
            stage = Attack;
            continue;
        }
        const double length = stageLength(rate);
        double step = length - elapsed;
        if (samples < step)
            step = samples;
        if (step < 0.0)
            step = 0.0;
        elapsed += step;
        samples -= step;
        const bool done = elapsed >= length;
        switch (stage) {
        case Delay:
            if (done) {
                segmentStart = level;
                elapsed = 0.0;
                stage = Attack;
            }
            break;
        case Attack:
            level = curve(elapsed, length, params[FAttackCurve]) * (params[FL1] - segmentStart) + segmentStart;
            if (done) {
                level = segmentStart = params[FL1];
                elapsed = 0.0;
                stage = params[FHold] > 0.0 ? Hold : Decay;
            }
            break;
        case Hold:
            level = params[FL1];
            if (done) {
                segmentStart = params[FL1];
                elapsed = 0.0;
                stage = Decay;
            }
            break;
        case Decay:
            level = curve(elapsed, length, params[FDecayCurve]) * (params[FSustain] - segmentStart) + segmentStart;
            if (done) {
                level = params[FSustain];
                elapsed = 0.0;
                stage = Sustain;
            }
            break;
        case Release:
            level = curve(elapsed, length, params[FReleaseCurve]) * (params[FL3] - segmentStart) + segmentStart;
            if (done) {
                level = params[FL3];
                elapsed = 0.0;
                stage = Off;
                return level;
            }
            break;
        default:
            // An unknown stage ends the envelope.
            stage = Off;
            break;
        }
    }
    return level;
}

void Envelope::prepareStages(double rate)
{
    // An open run continues: only tick moved the envelope since it was set up
    // (every other change closes it), so elapsed, the curve position and
    // runSamples moved on together and a fresh preparation would give the
    // same run. Values edited in place are checked.
    if (runSamples > 0 && runKeepable && rate == runRate && params == runParams
        && (stage == Attack || stage == Decay || stage == Release)) {
        double target;
        double c;
        segmentEnd(stage, target, c);
        const double delta = target - segmentStart;
        if (std::memcmp(&delta, &runDelta, sizeof delta) == 0 && std::memcmp(&c, &runCurve, sizeof c) == 0)
            return;
    }
    runKeepable = false;
    runSamples = 0;
    const double limit = 1073741824.0;
    if (holding()) {
        // Sustain without a loop: the level is the sustain value until the
        // state is changed from outside.
        runKind = RunHold;
        runDelta = params[FSustain];
        runSamples = kHoldRun;
        return;
    }
    if (stage != Attack && stage != Decay && stage != Release)
        return;
    if (!(lengthParams == params && lengthStage == stage && lengthRate == rate && lengthDelayOffset == delayOffset))
        return;
    // Positions elapsed + 1 .. L - 1 stay inside the segment.
    const double ahead = lengthSamples - 1.0 - elapsed;
    if (!(ahead >= 1.0))
        return;
    double target;
    double c;
    segmentEnd(stage, target, c);
    runDelta = target - segmentStart;
    if (-0.001 < c && c < 0.001) {
        runKind = RunLinear;
        runSamples = static_cast<int32_t>(ahead < limit ? ahead : limit);
        // A run cut at the limit would be set up longer later on.
        keepRun(ahead < limit, rate, c);
        return;
    }
    // The running factor continues only from the last position, with the
    // cached curvature and length, up to the next exact evaluation (every
    // 64th position).
    if (!(c == curveC) || !(lengthSamples == curveLength) || !(curveLastPosition == elapsed))
        return;
    if (!(elapsed >= 0.0 && elapsed < limit))
        return;
    const double beforeExact = static_cast<double>(63 - static_cast<int64_t>(elapsed) % 64);
    runKind = RunCurve;
    runSamples = static_cast<int32_t>(ahead < beforeExact ? ahead : beforeExact);
    keepRun(true, rate, c);
}

void Envelope::keepRun(bool keepable, double rate, double c)
{
    runKeepable = keepable;
    runRate = rate;
    runParams = params;
    runCurve = c;
}

void Envelope::start(const double* group, double strum)
{
    runSamples = 0;
    params = group;
    delayOffset = strum;
    loopingAllowed = true;
    // A stage length cached for an earlier note may belong to parameters that
    // were edited in place or to a patch whose address was reused.
    clearLengthCache();
    if (params[FRetrigger] != 0.0)
        level = params[FL0];
    segmentStart = level;
    elapsed = 0.0;
    stage = (delayOffset + params[FDelay] > 0.0) ? Delay : Attack;
}

void Envelope::release()
{
    runSamples = 0;
    if (stage == Off)
        return;
    segmentStart = level;
    loopingAllowed = false;
    elapsed = 0.0;
    stage = Release;
}

void Envelope::reset(const double* group)
{
    runSamples = 0;
    stage = Off;
    params = group;
    level = group != nullptr ? group[FL0] : 0.0;
    loopingAllowed = false;
    elapsed = 0.0;
}

bool Envelope::lengthCacheRefersTo(const double* begin, const double* end) const
{
    if (lengthParams == nullptr)
        return false;
    std::less_equal<const double*> le;
    std::less<const double*> lt;
    return le(begin, lengthParams) && lt(lengthParams, end);
}

} // namespace orvel::fm
