/*
 * Returns the role table, built on first use as a function-local static and shared by every
 * caller.
 */
#include "editor/role_presets.h"

const std::vector<RolePreset>& RolePreset::roles()
{
    // Each role names the same eleven parameter IDs. They differ in their values: for example,
    // "octave" is 1.0 for three roles and 0.0 for CELLO.
    static const std::vector<RolePreset> table = {
        {"STRINGS", {{"register", 0.75f}, {"bow", 0.2f}, {"glass", 0.0f}, {"tone", 0.45f}, {"ensemble", 0.75f},
                     {"swell", 0.2f}, {"release", 0.4f}, {"motion", 0.15f}, {"space", 0.3f}, {"volume", 0.7f},
                     {"octave", 1.0f}}},
        {"PAD", {{"register", 0.4f}, {"bow", 0.0f}, {"glass", 0.35f}, {"tone", 0.35f}, {"ensemble", 0.9f},
                 {"swell", 0.55f}, {"release", 0.7f}, {"motion", 0.45f}, {"space", 0.65f}, {"volume", 0.7f},
                 {"octave", 1.0f}}},
        {"GLASS", {{"register", 0.2f}, {"bow", 0.05f}, {"glass", 0.8f}, {"tone", 0.6f}, {"ensemble", 0.5f},
                   {"swell", 0.05f}, {"release", 0.6f}, {"motion", 0.2f}, {"space", 0.55f}, {"volume", 0.7f},
                   {"octave", 1.0f}}},
        {"CELLO", {{"register", 0.1f}, {"bow", 0.55f}, {"glass", 0.0f}, {"tone", 0.3f}, {"ensemble", 0.55f},
                   {"swell", 0.25f}, {"release", 0.35f}, {"motion", 0.3f}, {"space", 0.3f}, {"volume", 0.7f},
                   {"octave", 0.0f}}},
    };
    // The table lives until the program ends, so callers may keep the reference.
    return table;
}
