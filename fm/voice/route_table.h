#pragma once

// Modulation routes compiled from a patch's matrix and macro mapping rows.

#include <cstdint>

namespace orvel::fm {

// Global targets (Route::globalTarget) and operator targets
// (Route::operatorTarget), in the order of the modulation destinations.
enum GlobalTarget : int32_t {
    TargetIndex = 1,
    TargetMorph = 2,
    TargetPitch = 3,
    TargetCutoff = 4,
    TargetReso = 5,
    TargetDrive = 6,
    TargetPan = 7,
    TargetAmp = 8,
    TargetLfo1Rate = 9,
    TargetLfo2Rate = 10,
    GlobalTargetCount = 11,
};

enum OperatorTarget : int32_t {
    OpTargetLevel = 0,
    OpTargetPitch = 1,
    OpTargetWarp = 2,
    OpTargetWave = 3,
    OpTargetFeedback = 4,
    OpTargetMix = 5,
    OpTargetPan = 6,
    OpTargetPhase = 7,
    OpTargetModDepth = 8,
    OperatorTargetCount = 9,
};

struct Route {
    int32_t source = 0;          // modulation source 1..25
    int32_t via = 0;             // source multiplying the route, 0 for none
    int32_t globalTarget = -1;   // 1..10, or -1
    int32_t operatorTarget = -1; // 0..8, or -1
    int32_t op = -1;             // negative: all four operators
    double depth = 0.0;          // row depth times the destination's scale
};

struct RouteTable {
    static constexpr int kMaxRoutes = 48;
    Route routes[kMaxRoutes];
    int32_t count = 0;
    double ratio[4] = {1.0, 1.0, 1.0, 1.0}; // effective frequency ratio per operator
};

} // namespace orvel::fm
