#pragma once

#include <string>
#include <vector>

#include "fm/patch/patch.h"

// One layer B preset.
struct PresetEntry
{
    std::string name;     // the patch's "name" member, or "?"
    std::string category; // the bank entry's "cat" member, or "Other"
    orvel::fm::Patch patch;
};

// The layer B presets of the two embedded banks, sorted by category. Both lists are built on
// first use (thread-safe) and never change afterwards.
class PresetList
{
public:
    // The list behind the "layer_b" choice: every category but the hidden ones.
    static const std::vector<PresetEntry>& current();

    // Every entry of both banks: the index space of older "layer_b" values.
    static const std::vector<PresetEntry>& legacy();

    // Fills `out` from the two bank texts: the presets bank first, each bank in array order,
    // hidden categories removed unless keepAll, then stable-sorted by category rank.
    static void build(std::vector<PresetEntry>& out, const std::string& presetsText,
                      const std::string& factoryText, bool keepAll);

    // Appends the entries of one bank text. A text that does not parse, or whose root is not
    // an array, adds nothing; elements without a readable "patch" are skipped.
    static void parseBank(const std::string& text, std::vector<PresetEntry>& out);

    // Removes the entries of the hidden categories, keeping the order of the rest.
    static void removeHidden(std::vector<PresetEntry>& list);

    // Position of the category in the fixed category order (0..16), 100 when unknown.
    static int categoryRank(const std::string& category);

    // Index of the first entry with that name, 0 when there is none.
    static int indexOfName(const std::vector<PresetEntry>& list, const std::string& name);

    // Translates an index of the legacy list into an index of the current list; indexes out of
    // range and presets of hidden categories give the index of "Warm Blanket".
    static int mapLegacyIndex(int legacyIndex);
};
