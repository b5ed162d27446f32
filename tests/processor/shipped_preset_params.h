#pragma once

// The shipped presets as test parameters, for the suites that run once per preset (so that the
// renders run in parallel under CTest): their names, all or those a predicate picks, a lookup
// by name, and test names made from them. Test code only; any thread.

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "processor/core/preset_list.h"

namespace shipped_presets
{

// The legacy list's entry of that name (its first entry when there is none).
inline const PresetEntry& presetNamed(const std::string& name)
{
    const auto& list = PresetList::legacy();
    return list[static_cast<size_t>(PresetList::indexOfName(list, name))];
}

// Names of the legacy list's entries that `pick` accepts, in list order.
template <typename Pick>
std::vector<std::string> namesWhere(Pick pick)
{
    std::vector<std::string> names;
    for (const PresetEntry& e : PresetList::legacy())
        if (pick(e))
            names.push_back(e.name);
    return names;
}

inline std::vector<std::string> allNames()
{
    return namesWhere([](const PresetEntry&) { return true; });
}

// The text with every character that a test name cannot hold replaced by '_'.
inline std::string asTestName(std::string text)
{
    for (char& c : text)
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return text;
}

inline std::string testName(const ::testing::TestParamInfo<std::string>& info)
{
    return asTestName(info.param);
}

} // namespace shipped_presets
