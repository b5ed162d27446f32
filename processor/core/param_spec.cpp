/*
 * Defines the fixed table of sound parameters and reads normalised values out of vectors laid out
 * in table order. The table is built once into a static and shared by every lookup. A lookup maps
 * an id to its row position by linear string comparison. That position indexes the caller's
 * vector, falling back to the row default when the value is not finite. Because a row's position
 * is its slot in every value vector, inserting or reordering rows moves every value.
 */
#include "processor/core/param_spec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

namespace
{

std::vector<ParamSpec> buildTable()
{
    std::vector<ParamSpec> t;
    // The reservation matches the number of rows added below, so push_back does not reallocate.
    t.reserve(20);
    // Choices are taken by value and moved into the row. The id, name and description keep
    // pointers to string literals, which live for the whole program.
    auto add = [&t](const char* id, const char* name, float def,
                    std::vector<std::string> choices, const char* description) {
        ParamSpec row;
        row.id = id;
        row.name = name;
        row.defaultValue = def;
        row.choices = std::move(choices);
        row.description = description;
        t.push_back(std::move(row));
    };

    add("register", "Register", 0.7f, {},
        "Register: left is full 8' (the key's pitch), right is brighter 4' (an octave up), in the middle both at once.");
    add("bow", "Bow", 0.2f, {},
        "Bow: a rough, lively start to every note (short FM); higher values also leave a light rasp.");
    add("glass", "Glass", 0.0f, {},
        "Glass: bell-like, shimmering partials above the sound that ring longer. For pads.");
    add("tone", "Tone", 0.45f, {},
        "Body tone: from warm and dark to bright and open. The body is fixed, so low notes stay full and high notes soft.");
    add("ensemble", "Ensemble", 0.7f, {},
        "Ensemble: slow and fast shimmer at once, wide stereo. Turns a few oscillators into a string section.");
    add("swell", "Attack", 0.15f, {},
        "A: how the strings rise, from a hit to a very slow fade-in (up to about 8 s).");
    add("decay", "Decay", 0.3f, {},
        "D: how the strings fall after the attack to the S level (heard only when S is below 100).");
    add("sustain", "Sustain", 1.0f, {},
        "S: level of the strings while the key is held (100 = full, like string machines).");
    add("release", "Release", 0.4f, {},
        "R: how long the strings fade after the key is let go (up to about 12 s), evenly like string machines.");
    add("motion", "Motion", 0.2f, {},
        "Motion: light voice detune, drift and delayed vibrato. Pads breathe.");
    add("space", "Space", 0.35f, {},
        "Space: reverb, from a small room to a large cathedral.");
    add("volume", "Volume", 0.7f, {}, "Volume.");
    add("mix", "Mix", 0.0f, {},
        "Layer mix: left is strings only (A), right is only the chosen old Orvel preset (B), in the middle both together.");
    add("b_attack", "B Attack", 0.5f, {},
        "Layer B attack relative to the preset: centre = as in the preset, left faster (up to 8x), right slower (up to 8x).");
    add("b_decay", "B Decay", 0.5f, {},
        "Layer B decay relative to the preset: centre = as in the preset, left shorter, right longer (up to 8x).");
    add("b_sustain", "B Sustain", 0.5f, {},
        "Layer B sustain relative to the preset: centre = as in the preset, left lower (down to zero), right higher (up to full).");
    add("b_release", "B Release", 0.5f, {},
        "Layer B release relative to the preset: centre = as in the preset, left shorter, right longer (up to 8x).");
    add("b_pitch", "B Pitch", 0.5f, {"-24", "-12", "0", "+7", "+12"},
        "Pitch of layer B against the strings, in semitones: two octaves / one octave down, unchanged, a fifth or an octave up. Always in tune with A.");
    // buildLayerA maps values below 0.25 to -12 semitones and above 0.75 to +12, so the default
    // 0.5 is unchanged.
    add("octave", "Octave", 0.5f, {"-1", "0", "+1"},
        "The whole keyboard an octave down / unchanged / an octave up.");
    // The default 1.0 reads as Poly: modeFrom gives lround(2 × 1.0) = 2.
    add("mode", "Mode", 1.0f, {"Mono", "Uni", "Poly"},
        "Both layers: Mono plays one note at a time, legato (layer B keeps its preset's glide); Uni is Mono with three detuned voices per note; Poly plays chords on both layers (layer B without glide).");
    return t;
}

// Allocation-free lookup, shared by both readers (the synth engine reads
// values on the audio thread).
int indexOfView(std::string_view id)
{
    const auto& table = ParamSpec::getTable();
    // Comparing views allocates nothing. With unique ids, the first match is the only one.
    for (size_t i = 0; i < table.size(); ++i)
        if (id == std::string_view(table[i].id))
            return static_cast<int>(i);
    return -1;
}

// Reads row `id` into `out`; false when the row or its value is missing.
// A non-finite value is replaced by the row's default.
bool readRow(const std::vector<float>& values, const char* id, double& out)
{
    // A null id reads as a missing row, so valueFrom gives 0.
    if (id == nullptr)
        return false;
    const int i = indexOfView(std::string_view(id));
    // When the vector is shorter than the table, rows past its end read as missing.
    if (i < 0 || static_cast<size_t>(i) >= values.size())
        return false;
    const double v = values[static_cast<size_t>(i)];
    // For example, a NaN in the "volume" slot reads as 0.7.
    out = std::isfinite(v) ? v : static_cast<double>(ParamSpec::getTable()[static_cast<size_t>(i)].defaultValue);
    return true;
}

} // namespace

const std::vector<ParamSpec>& ParamSpec::getTable()
{
    // A function-local static is initialised exactly once, even when several threads call this
    // concurrently.
    static const std::vector<ParamSpec> table = buildTable();
    return table;
}

int ParamSpec::indexOf(const std::string& id)
{
    // The view keeps the string's full size. An id with an embedded null therefore matches no row,
    // because the literal ids end at their first null.
    return indexOfView(std::string_view(id.data(), id.size()));
}

double ParamSpec::valueFrom(const std::vector<float>& values, const char* id)
{
    double v = 0.0;
    if (!readRow(values, id, v))
        return 0.0;
    // The clamp runs after the default substitution, so 1.3 reads as 1 and -0.2 reads as 0.
    return std::clamp(v, 0.0, 1.0);
}

int ParamSpec::modeFrom(const std::vector<float>& values)
{
    double v = 0.0;
    if (!readRow(values, "mode", v))
        return 2;
    // lround rounds halves away from zero. So 0 up to below 0.25 gives Mono, 0.25 up to below 0.75
    // gives Uni, and 0.75 and above gives Poly; for example 0.6 becomes 1.2, then 1.
    const long m = std::lround(2.0 * std::clamp(v, 0.0, 1.0));
    return static_cast<int>(std::clamp(m, 0L, 2L));
}
