// The acceptance thresholds and the direction scores.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "mutate/sound_features.h"

namespace
{

// Both the candidate and the base start from this record, which passes every acceptance test. Each
// case then changes only the fields it is about.
SoundFeatures usable()
{
    SoundFeatures f;
    f.invalid = false;
    f.peak = 0.5;
    f.rms = 0.1;
    f.clipFraction = 0.0;
    f.frameCount = 10;
    f.attack = 0.01;
    f.length = 1.0;
    f.decayDb = 10;
    f.sustainRatio = 0.5;
    f.centroidHz = 1000;
    f.noise = 0.2;
    f.motion = 0.1;
    f.transientDb = 3;
    f.sideDb = 0.0;
    f.stereoValid = true;
    return f;
}

} // namespace

// From the cases: the peak floor is 0.015 and the length floor 0.04 s, and at least one frame is
// required. The RMS floor follows the base (0.008 of 0.1), but never goes below 0.0015. The clip
// and stereo-width limits also depend on the base.
TEST(SoundScores, AcceptanceThresholdTable)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* what;
        // Captureless lambdas convert to these plain function pointers, which lets one table row
        // hold both edits.
        void (*candidate)(SoundFeatures&);
        void (*base)(SoundFeatures&);
        bool accepted;
    } cases[] = {
        { "usable", [](SoundFeatures&) {}, [](SoundFeatures&) {}, true },
        { "invalid", [](SoundFeatures& c) { c.invalid = true; }, [](SoundFeatures&) {}, false },
        { "peak NaN", [](SoundFeatures& c) { c.peak = std::nan(""); }, [](SoundFeatures&) {}, false },
        { "centroid infinite", [](SoundFeatures& c) { c.centroidHz = INFINITY; }, [](SoundFeatures&) {}, false },
        { "peak 0.015", [](SoundFeatures& c) { c.peak = 0.015; }, [](SoundFeatures&) {}, true },
        { "peak 0.0149", [](SoundFeatures& c) { c.peak = 0.0149; }, [](SoundFeatures&) {}, false },
        { "length 0.04", [](SoundFeatures& c) { c.length = 0.04; }, [](SoundFeatures&) {}, true },
        { "length 0.0399", [](SoundFeatures& c) { c.length = 0.0399; }, [](SoundFeatures&) {}, false },
        { "no frame", [](SoundFeatures& c) { c.frameCount = 0; }, [](SoundFeatures&) {}, false },
        { "rms 0.008 of base 0.1", [](SoundFeatures& c) { c.rms = 0.008; }, [](SoundFeatures&) {}, true },
        { "rms 0.0079 of base 0.1", [](SoundFeatures& c) { c.rms = 0.0079; }, [](SoundFeatures&) {}, false },
        { "rms 0.0015 of base 0.01", [](SoundFeatures& c) { c.rms = 0.0015; }, [](SoundFeatures& b) { b.rms = 0.01; }, true },
        { "rms 0.0014 of base 0.01", [](SoundFeatures& c) { c.rms = 0.0014; }, [](SoundFeatures& b) { b.rms = 0.01; }, false },
        { "clip 0.57 of base 0.3", [](SoundFeatures& c) { c.clipFraction = 0.57; }, [](SoundFeatures& b) { b.clipFraction = 0.3; }, true },
        { "clip 0.571 of base 0.3", [](SoundFeatures& c) { c.clipFraction = 0.571; }, [](SoundFeatures& b) { b.clipFraction = 0.3; }, false },
        { "clip 0.45 of base 0", [](SoundFeatures& c) { c.clipFraction = 0.45; }, [](SoundFeatures&) {}, true },
        { "clip 0.46 of base 0", [](SoundFeatures& c) { c.clipFraction = 0.46; }, [](SoundFeatures&) {}, false },
        { "side 3.0 of base 2.0", [](SoundFeatures& c) { c.sideDb = 3.0; }, [](SoundFeatures& b) { b.sideDb = 2.0; }, true },
        { "side 3.6 of base 2.0", [](SoundFeatures& c) { c.sideDb = 3.6; }, [](SoundFeatures& b) { b.sideDb = 2.0; }, false },
        { "side 3.0 of base 0", [](SoundFeatures& c) { c.sideDb = 3.0; }, [](SoundFeatures&) {}, true },
        { "side 3.1 of base 0", [](SoundFeatures& c) { c.sideDb = 3.1; }, [](SoundFeatures&) {}, false },
        { "side 9 with base unmeasured", [](SoundFeatures& c) { c.sideDb = 9; }, [](SoundFeatures& b) { b.stereoValid = false; }, true },
        // Against the default record: floor 0.0025, clip limit 0.45, no stereo test.
        { "rms 0.0025 on default base", [](SoundFeatures& c) { c.rms = 0.0025; c.sideDb = 9; }, [](SoundFeatures& b) { b = SoundFeatures::defaultRecord(); }, true },
        { "rms 0.0024 on default base", [](SoundFeatures& c) { c.rms = 0.0024; }, [](SoundFeatures& b) { b = SoundFeatures::defaultRecord(); }, false },
        { "clip 0.46 on default base", [](SoundFeatures& c) { c.clipFraction = 0.46; }, [](SoundFeatures& b) { b = SoundFeatures::defaultRecord(); }, false },
        { "peak 0.0149 on default base", [](SoundFeatures& c) { c.peak = 0.0149; }, [](SoundFeatures& b) { b = SoundFeatures::defaultRecord(); }, false },
        // A base below the absolute floors itself (a slow attack at the probe
        // note) lends its own level: half its peak and RMS.
        { "peak 0.012 of quiet base 0.012", [](SoundFeatures& c) { c.peak = 0.012; c.rms = 0.003; }, [](SoundFeatures& b) { b.peak = 0.012; b.rms = 0.003; }, true },
        { "peak 0.006 of quiet base 0.012", [](SoundFeatures& c) { c.peak = 0.006; c.rms = 0.003; }, [](SoundFeatures& b) { b.peak = 0.012; b.rms = 0.003; }, true },
        { "peak 0.0059 of quiet base 0.012", [](SoundFeatures& c) { c.peak = 0.0059; c.rms = 0.003; }, [](SoundFeatures& b) { b.peak = 0.012; b.rms = 0.003; }, false },
        { "rms floor stays 0.0015 when only the peak is low", [](SoundFeatures& c) { c.peak = 0.012; c.rms = 0.0014; }, [](SoundFeatures& b) { b.peak = 0.012; b.rms = 0.003; }, false },
        { "rms 0.0005 of quiet base rms 0.001", [](SoundFeatures& c) { c.peak = 0.02; c.rms = 0.0005; }, [](SoundFeatures& b) { b.peak = 0.02; b.rms = 0.001; }, true },
        { "rms 0.00049 of quiet base rms 0.001", [](SoundFeatures& c) { c.peak = 0.02; c.rms = 0.00049; }, [](SoundFeatures& b) { b.peak = 0.02; b.rms = 0.001; }, false },
        { "peak 0.0099 of quiet base rms 0.001, peak 0.02", [](SoundFeatures& c) { c.peak = 0.0099; c.rms = 0.001; }, [](SoundFeatures& b) { b.peak = 0.02; b.rms = 0.001; }, false },
        { "peak 0.0149 of base peak 0.015", [](SoundFeatures& c) { c.peak = 0.0149; }, [](SoundFeatures& b) { b.peak = 0.015; }, false },
        { "quiet but invalid base keeps the floors", [](SoundFeatures& c) { c.peak = 0.012; }, [](SoundFeatures& b) { b.peak = 0.012; b.invalid = true; }, false },
    };
    (void)nan;
    for (const auto& c : cases)
    {
        // Fresh copies for each case keep one row's edits from leaking into the next.
        SoundFeatures cand = usable();
        SoundFeatures base = usable();
        c.candidate(cand);
        c.base(base);
        EXPECT_EQ(SoundFeatures::isAcceptable(cand, base), c.accepted) << c.what;
    }
}

// `score` combines the averaged direction terms with brightness and loudness penalties scaled by
// W. `directionMove` returns the averaged terms alone, which is why the two columns differ only in
// rows that have a penalty.
TEST(SoundScores, DirectionScoreTable)
{
    using Dirs = MutateSearch::Directions;
    struct Case
    {
        const char* what;
        Dirs directions;
        void (*candidate)(SoundFeatures&);
        void (*base)(SoundFeatures&);
        double W;
        double score;
        double move; // directionMove: the terms alone, without the penalties
    } cases[] = {
        { "no direction", {}, [](SoundFeatures& c) { c.centroidHz = 9000; c.rms = 1; }, [](SoundFeatures&) {}, 1.0, 0.0, 0.0 },
        { "zero values count as none", { { "bright", 0 }, { "len", 0 } }, [](SoundFeatures& c) { c.centroidHz = 9000; }, [](SoundFeatures&) {}, 1.0, 0.0, 0.0 },
        { "bright x16 clamps at 3", { { "bright", 1 } }, [](SoundFeatures& c) { c.centroidHz = 16000; }, [](SoundFeatures&) {}, 1.0, 3.0, 3.0 },
        { "darker rewarded", { { "bright", -1 } }, [](SoundFeatures& c) { c.centroidHz = 500; }, [](SoundFeatures&) {}, 1.0, 2.0, 2.0 },
        { "centroid floor 40 Hz", { { "bright", 1 } }, [](SoundFeatures& c) { c.centroidHz = 10; }, [](SoundFeatures& b) { b.centroidHz = 20; }, 1.0, 0.0, 0.0 },
        { "dirt with brightness penalty", { { "dirt", 1 } }, [](SoundFeatures& c) { c.centroidHz = 2000; c.noise = 0.29; }, [](SoundFeatures&) {}, 1.0, 1.0 - 1.5, 1.0 },
        { "brightness penalty weighted", { { "dirt", 1 } }, [](SoundFeatures& c) { c.centroidHz = 2000; }, [](SoundFeatures&) {}, 0.5, -0.75, 0.0 },
        { "brightness penalty capped at 2", { { "move", 1 } }, [](SoundFeatures& c) { c.centroidHz = 16000; }, [](SoundFeatures&) {}, 1.0, -2.0, 0.0 },
        { "twice the rms is free", { { "dirt", 1 } }, [](SoundFeatures& c) { c.rms = 0.2; }, [](SoundFeatures&) {}, 1.0, 0.0, 0.0 },
        { "four times the rms", { { "dirt", 1 } }, [](SoundFeatures& c) { c.rms = 0.4; }, [](SoundFeatures&) {}, 1.0, -(std::log2(0.400001 / 0.100001) - 1) * 0.25, 0.0 },
        { "len against zero length", { { "len", 1 } }, [](SoundFeatures&) {}, [](SoundFeatures& b) { b.length = 0; }, 1.0, 0.0, 0.0 },
        { "move", { { "move", 1 } }, [](SoundFeatures& c) { c.motion = 0.3; }, [](SoundFeatures& b) { b.motion = 0.1; }, 1.0, std::log2(0.32 / 0.12) / 0.7, std::log2(0.32 / 0.12) / 0.7 },
        { "aggr", { { "aggr", 1 } }, [](SoundFeatures& c) { c.attack = 0.0025; c.transientDb = 6; }, [](SoundFeatures& b) { b.attack = 0.01; b.transientDb = 3; }, 1.0, 0.4 * 2 + 1.0, 0.4 * 2 + 1.0 },
        { "len", { { "len", 1 } }, [](SoundFeatures& c) { c.length = 1.2; c.decayDb = 4; c.sustainRatio = 0.7; }, [](SoundFeatures& b) { b.length = 0.6; b.decayDb = 10; b.sustainRatio = 0.5; }, 1.0, 4 * (0.4 + 6 * 0.3 / 12 + 0.2 * 0.36), 4 * (0.4 + 6 * 0.3 / 12 + 0.2 * 0.36) },
        { "two directions averaged", { { "bright", -1 }, { "dirt", 1 } }, [](SoundFeatures& c) { c.centroidHz = 1000 * std::pow(2.0, -0.6); c.noise = 0.2 + 0.081; }, [](SoundFeatures&) {}, 1.0, (1.2 + 0.9) / 2, (1.2 + 0.9) / 2 },
        { "first entry of a name counts", { { "dirt", 1 }, { "dirt", -1 } }, [](SoundFeatures& c) { c.noise = 0.209; }, [](SoundFeatures&) {}, 1.0, 0.1, 0.1 },
        { "cleaner asked, dirtier and four times as loud", { { "dirt", -1 } }, [](SoundFeatures& c) { c.rms = 0.4; c.noise = 0.29; }, [](SoundFeatures&) {}, 1.0, -1.0 - (std::log2(0.400001 / 0.100001) - 1) * 0.25, -1.0 },
        { "unknown names ignored", { { "sparkle", 1 }, { "dirt", 1 } }, [](SoundFeatures& c) { c.noise = 0.209; }, [](SoundFeatures&) {}, 1.0, 0.1, 0.1 },
    };
    for (const auto& c : cases)
    {
        SoundFeatures cand = usable();
        SoundFeatures base = usable();
        c.candidate(cand);
        c.base(base);
        // Both checks use a 1e-9 tolerance, so the expected formulas must match the scoring
        // arithmetic closely.
        EXPECT_NEAR(SoundFeatures::score(cand, base, c.directions, c.W), c.score, 1e-9) << c.what;
        EXPECT_NEAR(SoundFeatures::directionMove(cand, base, c.directions), c.move, 1e-9) << c.what;
    }
}
