// PresetList over small synthetic banks: parsing, fallbacks, hiding, ordering.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "processor/core/preset_list.h"

namespace
{

// Builds one bank element as {"cat":category,"patch":{"name":name}} with no escaping, so callers
// pass only text without quotes or backslashes.
std::string entry(const std::string& category, const std::string& name)
{
    return "{\"cat\":\"" + category + "\",\"patch\":{\"name\":\"" + name + "\"}}";
}

// Joins the elements into a JSON array. For example, bank({a, b}) gives "[a,b]" and an empty
// vector gives "[]".
std::string bank(const std::vector<std::string>& entries)
{
    std::string text = "[";
    for (size_t i = 0; i < entries.size(); ++i)
        text += (i ? "," : "") + entries[i];
    return text + "]";
}

// Lists the entry names in list order, so a test can compare a whole list with a single
// expectation.
std::vector<std::string> names(const std::vector<PresetEntry>& list)
{
    std::vector<std::string> out;
    for (const auto& e : list)
        out.push_back(e.name);
    return out;
}

// Lists the entry categories in list order, so a test can compare a whole list with a single
// expectation.
std::vector<std::string> categories(const std::vector<PresetEntry>& list)
{
    std::vector<std::string> out;
    for (const auto& e : list)
        out.push_back(e.category);
    return out;
}

} // namespace

// Categories sort by rank: Strings (0), then Pad (2), then Lead (14). Within a category the
// presets bank comes before the factory bank, each keeping its own order, so the Pad run is
// p-pad1, p-pad2, f-pad.
TEST(PresetListBuild, PresetsBankFirstThenStableCategorySort)
{
    const std::string presets = bank({entry("Lead", "p-lead"), entry("Strings", "p-str"),
                                      entry("Pad", "p-pad1"), entry("Pad", "p-pad2")});
    const std::string factory = bank({entry("Pad", "f-pad"), entry("Strings", "f-str"),
                                      entry("Lead", "f-lead")});
    std::vector<PresetEntry> list;
    PresetList::build(list, presets, factory, false);
    EXPECT_EQ(names(list), (std::vector<std::string>{"p-str", "f-str", "p-pad1", "p-pad2", "f-pad",
                                                     "p-lead", "f-lead"}));
}

// With keepAll false, entries whose category is Perc/FX, Bass, Mallet or Pluck are dropped. Keys
// (rank 7) and Classic (13) follow, then the unknown-rank "bass" and "Bass " in bank order.
TEST(PresetListBuild, HiddenCategoriesRemovedUnlessKeepAll)
{
    const std::string presets = bank({entry("Perc/FX", "fx"), entry("Bass", "bass"),
                                      entry("Mallet", "mallet"), entry("Pluck", "pluck"),
                                      entry("Keys", "keys")});
    const std::string factory = bank({entry("bass", "lower"), entry("Bass ", "spaced"),
                                      entry("Classic", "classic")});
    std::vector<PresetEntry> current;
    PresetList::build(current, presets, factory, false);
    // Whole, case-sensitive names only: "bass" and "Bass " stay, with the unknown rank.
    EXPECT_EQ(names(current), (std::vector<std::string>{"keys", "classic", "lower", "spaced"}));

    // With keepAll true, the ranks place keys (7), mallet (10), pluck (11), classic (13), bass
    // (15) and fx (16) first. The rank-100 entries lower and spaced follow after them.
    std::vector<PresetEntry> all;
    PresetList::build(all, presets, factory, true);
    EXPECT_EQ(names(all), (std::vector<std::string>{"keys", "mallet", "pluck", "classic", "bass",
                                                    "fx", "lower", "spaced"}));
}

// A missing "cat" or a non-string one becomes "Other", which, like "Zebra", has rank 100. These
// entries stay in bank order after choir (1) and fx (16), and "Zebra" keeps its own text as its
// category.
TEST(PresetListBuild, UnknownAndMissingCategoriesSortLastInBankOrder)
{
    const std::string presets = bank({
        "{\"patch\":{\"name\":\"no-cat\"}}",
        "{\"cat\":7,\"patch\":{\"name\":\"number-cat\"}}",
        entry("Other", "other"),
        entry("Zebra", "unknown"),
        entry("Perc/FX", "fx"),
    });
    const std::string factory = bank({entry("Choir", "choir")});
    std::vector<PresetEntry> list;
    PresetList::build(list, presets, factory, true);
    EXPECT_EQ(names(list), (std::vector<std::string>{"choir", "fx", "no-cat", "number-cat", "other",
                                                     "unknown"}));
    EXPECT_EQ(categories(list), (std::vector<std::string>{"Choir", "Perc/FX", "Other", "Other",
                                                          "Other", "Zebra"}));
}

// Each broken text adds no entries, while the other, well-formed bank still adds its two. The same
// list is reused across builds, so each build must also replace what the previous one left.
TEST(PresetListBuild, BrokenBanksContributeNothing)
{
    const std::string good = bank({entry("Pad", "a"), entry("Pad", "b")});
    const struct
    {
        const char* label;
        std::string text;
    } broken[] = {
        {"empty text", ""},
        {"syntax error", "[{\"cat\":\"Pad\",\"patch\":{\"name\":\"x\"}"},
        {"trailing characters", good + "x"},
        {"object root", "{\"cat\":\"Pad\",\"patch\":{\"name\":\"x\"}}"},
        {"number root", "42"},
        {"string root", "\"[]\""},
    };
    for (const auto& c : broken)
    {
        SCOPED_TRACE(c.label);
        std::vector<PresetEntry> list;
        PresetList::build(list, c.text, good, true);
        EXPECT_EQ(names(list), (std::vector<std::string>{"a", "b"}));
        PresetList::build(list, good, c.text, true);
        EXPECT_EQ(names(list), (std::vector<std::string>{"a", "b"}));
        PresetList::build(list, c.text, c.text, true);
        EXPECT_TRUE(list.empty());
    }
}

// parseBank appends to the list, so "kept" stays first. Non-objects and elements without a
// lower-case "patch" key are skipped. An entry whose patch has no string name is called "?", and
// an empty name stays "".
TEST(PresetListParseBank, SkipsElementsWithoutPatchAndFallsBackForNames)
{
    const std::string text = bank({
        "3",                                           // not an object: no patch member
        "[{\"patch\":{\"name\":\"in-array\"}}]",        // an array is no object either
        "{\"cat\":\"Pad\"}",                            // no patch
        "{\"cat\":\"Pad\",\"Patch\":{\"name\":\"x\"}}", // key differs in case
        "{\"cat\":\"Pad\",\"patch\":{}}",               // no name
        "{\"cat\":\"Pad\",\"patch\":{\"name\":42}}",    // name not a string
        "{\"cat\":\"Pad\",\"patch\":null}",             // patch text "null": the default patch
        "{\"cat\":\"Pad\",\"patch\":{\"name\":\"\"}}",  // an empty name stays empty
        "{\"cat\":\"Lead\",\"role\":\"LEAD\",\"extra\":[1,2],\"patch\":{\"name\":\"ok\"}}",
    });
    std::vector<PresetEntry> list;
    list.push_back(PresetEntry{"kept", "Pad", orvel::fm::Patch::makeDefault()});
    PresetList::parseBank(text, list);
    EXPECT_EQ(names(list), (std::vector<std::string>{"kept", "?", "?", "?", "", "ok"}));
    EXPECT_EQ(list.back().category, "Lead");
    // The entry name comes from the bank text, the patch name from the patch reader.
    EXPECT_EQ(list[2].patch.name, "42");
    EXPECT_EQ(list[3].patch.name, "Init");
}

// The reader is expected to limit maxVoices 100 to 40 and chorus rate 5.5 to 5.0, and to read the
// string "-12" as -12. It should also take ratio 3.5 for the second op and keep the second macro
// name's default.
TEST(PresetListParseBank, ReadsThePatchThroughThePatchTextReader)
{
    const std::string text = bank({
        "{\"cat\":\"Pad\",\"patch\":{\"name\":\"p\",\"voice\":{\"maxVoices\":100,\"transpose\":\"-12\"},"
        "\"ops\":[{},{\"ratio\":3.5}],\"character\":{\"chorus\":{\"rate\":5.5}},"
        "\"macroNames\":[\"Bite\"]}}",
    });
    std::vector<PresetEntry> list;
    PresetList::parseBank(text, list);
    ASSERT_EQ(list.size(), 1u);
    const orvel::fm::Patch& patch = list[0].patch;
    ASSERT_TRUE(patch.isComplete());
    EXPECT_EQ(patch.name, "p");
    EXPECT_EQ(patch.getValue("voice.maxVoices"), 40.0);
    EXPECT_EQ(patch.getValue("voice.transpose"), -12.0);
    EXPECT_EQ(patch.getValue("ops.1.ratio"), 3.5);
    EXPECT_EQ(patch.getValue("ops.2.ratio"), 1.0);
    EXPECT_EQ(patch.getValue("character.chorus.rate"), 5.0);
    EXPECT_EQ(patch.macroNames[0], "Bite");
    EXPECT_EQ(patch.macroNames[1], "Macro 2");
    EXPECT_EQ(patch.getValue("routing.a.m.4"), 0.45); // defaults for everything not given
}

// The three default entries are replaced rather than appended to, and an empty presets text adds
// nothing.
TEST(PresetListBuild, ClearsTheOutputFirst)
{
    std::vector<PresetEntry> list(3);
    PresetList::build(list, "", bank({entry("Pad", "only")}), false);
    EXPECT_EQ(names(list), (std::vector<std::string>{"only"}));
}

// Only the Bass, Pluck, Mallet and Perc/FX entries go; the duplicate Pad and the unknown "Other"
// stay in their order.
TEST(PresetListRemoveHidden, KeepsTheOrderOfTheRest)
{
    std::vector<PresetEntry> list;
    for (const char* c : {"Bass", "Pad", "Pluck", "Lead", "Mallet", "Pad", "Perc/FX", "Other"})
        list.push_back(PresetEntry{std::string("n-") + c, c, {}});
    PresetList::removeHidden(list);
    EXPECT_EQ(categories(list), (std::vector<std::string>{"Pad", "Lead", "Pad", "Other"}));
}

// The seventeen known categories rank 0 to 16 in this order. Any other text ranks 100, including
// an empty name, a case or space variant, or a prefix such as "Perc".
TEST(PresetListCategoryRank, FixedOrderAndUnknowns)
{
    const char* const order[] = {"Strings", "Choir", "Pad", "Drone", "Organ/Chord", "Organ",
                                 "Showcase", "Keys", "Keys/Bell", "Bell", "Mallet", "Pluck",
                                 "Brass", "Classic", "Lead", "Bass", "Perc/FX"};
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(PresetList::categoryRank(order[i]), i) << order[i];
    for (const char* unknown : {"", "Other", "bass", "strings", "Keys/", "Organ/Chord ", "Perc"})
        EXPECT_EQ(PresetList::categoryRank(unknown), 100) << '"' << unknown << '"';
}

// The first match wins, so the duplicate "b" gives 1. A miss, a case difference, an empty name and
// an empty list all give 0, which is also the index of "a", so 0 cannot tell a miss from the first
// entry.
TEST(PresetListIndexOfName, FirstMatchOrZero)
{
    std::vector<PresetEntry> list;
    for (const char* n : {"a", "b", "c", "b"})
        list.push_back(PresetEntry{n, "Pad", {}});
    EXPECT_EQ(PresetList::indexOfName(list, "a"), 0);
    EXPECT_EQ(PresetList::indexOfName(list, "b"), 1);
    EXPECT_EQ(PresetList::indexOfName(list, "c"), 2);
    EXPECT_EQ(PresetList::indexOfName(list, "B"), 0);
    EXPECT_EQ(PresetList::indexOfName(list, ""), 0);
    EXPECT_EQ(PresetList::indexOfName({}, "a"), 0);
}
