#pragma once

#include <array>
#include <string>
#include <vector>

namespace orvel::fm
{

// An FM patch: a name, eight macro names and one value per numeric registry slot.
// The plain constructor gives an incomplete patch (no values); makeDefault, fromJson and
// sanitise make it complete, and setValue keeps it so.
class Patch
{
public:
    std::string name = "Init";
    std::array<std::string, 8> macroNames;
    std::vector<double> values;

    Patch() = default;

    // The default patch: name "Init", macro names "Macro 1".."Macro 8", every value its default.
    static Patch makeDefault();

    // Resizes the value list to the registry's numeric slot count (added values are 0.0) and
    // passes every value through its entry's value rule. Idempotent.
    void sanitise();

    // Sets a numeric parameter through the value rule. False (patch unchanged) when the path
    // names no entry or a text entry. The patch must be complete.
    bool setValue(const std::string& path, double x);

    // The value at a path's slot, or `fallback` when the path names no numeric entry or the
    // value list does not reach it.
    double getValue(const std::string& path, double fallback = 0.0) const;

    // True when the value list holds exactly the registry's numeric slot count.
    bool isComplete() const;

    // The compact patch text (JSON) of the patch.
    static std::string toJson(const Patch& patch);

    // Reads a patch text. On a JSON syntax error: false, `out` unchanged, the parser's message
    // in *error when given. Otherwise true and `out` replaced by a complete patch.
    static bool fromJson(const std::string& text, Patch& out, std::string* error);
};

} // namespace orvel::fm
