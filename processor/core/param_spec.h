#pragma once

#include <string>
#include <vector>

// One row of the instrument's table of sound parameters. The row order is
// fixed: value vectors handed between the processor, the feeder thread, the
// patch builder and the synth engine hold one normalised value per row in
// table order.
struct ParamSpec
{
    const char* id = "";                  // host parameter id, lower case
    const char* name = "";                // name shown by the host
    float defaultValue = 0.0f;            // normalised 0..1
    std::vector<std::string> choices;     // empty for a continuous parameter
    const char* description = "";         // one sentence for the tooltip

    // The 20 rows, built once on first use (thread-safe), never changed.
    static const std::vector<ParamSpec>& getTable();

    // Index of the row whose id equals `id` byte for byte; -1 when none does.
    static int indexOf(const std::string& id);

    // The value of row `id` in a table-ordered vector, clamped to 0..1;
    // 0 when the row is unknown or the vector too short. A NaN or infinite
    // value reads as the row's default.
    static double valueFrom(const std::vector<float>& values, const char* id);

    // The "mode" choice from a table-ordered vector: 0 Mono, 1 Uni, 2 Poly.
    // 2 when the value is missing; a non-finite value reads as the default.
    static int modeFrom(const std::vector<float>& values);
};
