/*
 * Turns the two embedded JSON preset banks into the layer B preset lists. Each array element of a
 * bank becomes an entry, and all entries are stable-sorted by a fixed category order. The current
 * list is that sorted list with four categories removed. legacy() parses the banks on its first
 * call and current() derives from legacy(), so both lists share one parse and the current list
 * keeps the legacy order of its members. mapLegacyIndex matches an old index against the current
 * list by name and category, falling back to a named preset.
 */
#include "processor/core/preset_list.h"

#include <algorithm>
#include <array>

#include "fm/patch/json_value.h"

#if __has_include("BinaryData.h")
#include "BinaryData.h"
// Set when the build produced the resource header; otherwise buildFromResources passes two empty
// bank texts to build.
#define ORVEL_HAS_PRESET_BANKS 1
#else
#define ORVEL_HAS_PRESET_BANKS 0
#endif

namespace
{

// A category's rank is its index here, so "Pad" (2) sorts before "Lead" (14); any category missing
// from this array ranks 100 and sorts after all of them.
const std::array<const char*, 17>& categoryOrder()
{
    static const std::array<const char*, 17> order = {
        "Strings", "Choir", "Pad", "Drone", "Organ/Chord", "Organ", "Showcase", "Keys", "Keys/Bell",
        "Bell", "Mallet", "Pluck", "Brass", "Classic", "Lead", "Bass", "Perc/FX",
    };
    return order;
}

// The categories that the current list leaves out, compared as whole, case-sensitive strings.
bool isHiddenCategory(const std::string& category)
{
    return category == "Bass" || category == "Perc/FX" || category == "Mallet"
           || category == "Pluck";
}

// Copies exactly size bytes, so the resource need not be null-terminated; a null pointer or a size
// of zero or less gives an empty text.
std::string resourceText(const char* data, int size)
{
    if (data == nullptr || size <= 0)
        return {};
    return std::string(data, static_cast<size_t>(size));
}

// Every entry of both embedded banks, sorted by category.
std::vector<PresetEntry> buildFromResources()
{
    std::string factoryText;
    std::string presetsText;
#if ORVEL_HAS_PRESET_BANKS
    // The presets text is parsed before the factory text, so within each category the presets-bank
    // entries come first.
    factoryText = resourceText(BinaryData::fm_factory_json, BinaryData::fm_factory_jsonSize);
    presetsText = resourceText(BinaryData::fm_presets_json, BinaryData::fm_presets_jsonSize);
#endif
    std::vector<PresetEntry> list;
    // keepAll is true, so nothing is removed here and this is the legacy list; withoutHidden
    // derives the current list from it.
    PresetList::build(list, presetsText, factoryText, true);
    return list;
}

// The current list is the legacy list without the hidden categories: removing entries from a
// stably sorted list leaves the rest in the order that sorting them alone gives, so the banks
// are parsed once for both lists.
std::vector<PresetEntry> withoutHidden(const std::vector<PresetEntry>& all)
{
    std::vector<PresetEntry> list = all;
    PresetList::removeHidden(list);
    return list;
}

} // namespace

const std::vector<PresetEntry>& PresetList::current()
{
    // Calling legacy() inside this static's initialiser makes sure the legacy list exists first;
    // the language makes each function-local static initialise once, even with concurrent callers.
    static const std::vector<PresetEntry> list = withoutHidden(legacy());
    return list;
}

const std::vector<PresetEntry>& PresetList::legacy()
{
    static const std::vector<PresetEntry> list = buildFromResources();
    return list;
}

void PresetList::build(std::vector<PresetEntry>& out, const std::string& presetsText,
                       const std::string& factoryText, bool keepAll)
{
    out.clear();
    parseBank(presetsText, out);
    parseBank(factoryText, out);
    if (!keepAll)
        removeHidden(out);
    // Stable, so equal ranks keep bank and array order: two "Pad" entries from the presets bank
    // stay in their array order, ahead of any "Pad" entry from the factory bank.
    std::stable_sort(out.begin(), out.end(), [](const PresetEntry& a, const PresetEntry& b) {
        return categoryRank(a.category) < categoryRank(b.category);
    });
}

void PresetList::parseBank(const std::string& text, std::vector<PresetEntry>& out)
{
    using orvel::fm::JsonValue;
    JsonValue root;
    // On a parse failure or a non-array root the bank adds nothing and out is left as it was.
    if (!JsonValue::parse(text, root, nullptr) || root.type != JsonValue::Array)
        return;

    for (const JsonValue& element : root.items)
    {
        const JsonValue* patch = element.find("patch");
        if (patch == nullptr)
            continue;

        PresetEntry entry;
        entry.name.clear();
        // The patch object is serialised again and loaded through Patch::fromJson; if loading
        // fails, the whole element is skipped.
        if (!orvel::fm::Patch::fromJson(JsonValue::toString(*patch, 0), entry.patch, nullptr))
            continue;

        const JsonValue* category = element.find("cat");
        // "Other" is not in the category order, so entries without "cat" rank 100 and sort last.
        entry.category = category != nullptr ? category->getString("Other") : "Other";

        const JsonValue* name = patch->find("name");
        entry.name = name != nullptr ? name->getString("?") : "?";

        out.push_back(std::move(entry));
    }
}

void PresetList::removeHidden(std::vector<PresetEntry>& list)
{
    // Erase-remove keeps the relative order of the entries that stay, which withoutHidden relies
    // on.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [](const PresetEntry& e) { return isHiddenCategory(e.category); }),
               list.end());
}

int PresetList::categoryRank(const std::string& category)
{
    const auto& order = categoryOrder();
    for (size_t i = 0; i < order.size(); ++i)
        if (category == order[i])
            return static_cast<int>(i);
    // 100 is beyond the last rank (16), so unknown categories sort after every known one.
    return 100;
}

int PresetList::indexOfName(const std::vector<PresetEntry>& list, const std::string& name)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].name == name)
            return static_cast<int>(i);
    return 0;
}

int PresetList::mapLegacyIndex(int legacyIndex)
{
    const auto& old = legacy();
    const auto& now = current();
    // The first current entry with the same name and category wins; a legacy preset from a hidden
    // category matches nothing and falls through to the fallback.
    if (legacyIndex >= 0 && legacyIndex < static_cast<int>(old.size()))
    {
        const PresetEntry& wanted = old[static_cast<size_t>(legacyIndex)];
        for (size_t i = 0; i < now.size(); ++i)
            if (now[i].name == wanted.name && now[i].category == wanted.category)
                return static_cast<int>(i);
    }
    // indexOfName gives 0 when "Warm Blanket" is absent as well.
    return indexOfName(now, "Warm Blanket");
}
