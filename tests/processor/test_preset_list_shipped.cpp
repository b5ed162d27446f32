// PresetList over the two embedded banks: sizes, order, names at every index, legacy mapping.

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "BinaryData.h"
#include "fm/patch/json_value.h"
#include "fm/patch/param_registry.h"
#include "processor/core/preset_list.h"
#include "processor/preset_bank_contents.h"

using orvel::fm::JsonValue;
using orvel::fm::Patch;

namespace
{

// Copies exactly size bytes of embedded data into a string, so the data needs no terminating zero.
std::string resource(const char* data, int size)
{
    return std::string(data, static_cast<size_t>(size));
}

std::string presetsText()
{
    return resource(BinaryData::fm_presets_json, BinaryData::fm_presets_jsonSize);
}

std::string factoryText()
{
    return resource(BinaryData::fm_factory_json, BinaryData::fm_factory_jsonSize);
}

// Checks a bank text against its expected rows. The root must be an array of exactly N elements.
// Element i needs a "cat" equal to the row category and a "role" only when the row has one. It
// also needs a "patch" object whose "name", read with "" as the fallback, equals the row name.
template <size_t N>
void expectBankRows(const std::string& text, const preset_banks::BankRow (&rows)[N])
{
    JsonValue root;
    ASSERT_TRUE(JsonValue::parse(text, root, nullptr));
    ASSERT_EQ(root.type, JsonValue::Array);
    ASSERT_EQ(root.items.size(), N);
    for (size_t i = 0; i < N; ++i)
    {
        SCOPED_TRACE(rows[i].name);
        const JsonValue& element = root.items[i];
        // ASSERT returns from this void helper here, so find("cat") is never dereferenced when it
        // is null.
        ASSERT_NE(element.find("cat"), nullptr);
        EXPECT_EQ(element.find("cat")->getString(""), rows[i].category);
        const JsonValue* role = element.find("role");
        if (rows[i].role == nullptr)
            EXPECT_EQ(role, nullptr);
        else
            EXPECT_EQ(role != nullptr ? role->getString("") : "", rows[i].role);
        const JsonValue* patch = element.find("patch");
        ASSERT_NE(patch, nullptr);
        ASSERT_EQ(patch->type, JsonValue::Object);
        EXPECT_EQ(patch->find("name") ? patch->find("name")->getString("") : "", rows[i].name);
    }
}

} // namespace

TEST(PresetBanks, EmbeddedBanksHoldTheEntriesInOrder)
{
    expectBankRows(presetsText(), preset_banks::kPresetsBank);
    expectBankRows(factoryText(), preset_banks::kFactoryBank);
}

TEST(PresetBanks, EveryPatchIsWrittenInFullAndReadsBackUnchanged)
{
    // Each bank patch holds every registry path, so reading it depends on no default, and
    // writing the read patch gives the same text (up to the chorus rates above the range).
    for (const std::string& text : {presetsText(), factoryText()})
    {
        JsonValue root;
        ASSERT_TRUE(JsonValue::parse(text, root, nullptr));
        for (const JsonValue& element : root.items)
        {
            const JsonValue* node = element.find("patch");
            ASSERT_NE(node, nullptr);
            const std::string patchText = JsonValue::toString(*node, 0);
            Patch patch;
            ASSERT_TRUE(Patch::fromJson(patchText, patch, nullptr));
            SCOPED_TRACE(patch.name);
            for (const auto& info : orvel::fm::ParamRegistry::get().entries)
                EXPECT_NE(JsonValue::findPath(node, info), nullptr) << info.path;
            std::string expected = patchText;
            const std::string fastChorus = "\"rate\":5.5,\"depth\"";
            const size_t fast = expected.find(fastChorus);
            if (fast != std::string::npos)
                expected.replace(fast, fastChorus.size(), "\"rate\":5,\"depth\"");
            EXPECT_TRUE(Patch::toJson(patch) == expected);
        }
    }
}

// The raw texts hold exactly three 5.5 chorus rates. The later check uses GE because presets that
// already store 5.0 also count.
TEST(PresetBanks, ThreePresetsHoldAChorusRateAboveTheRange)
{
    int count = 0;
    for (const std::string& text : {presetsText(), factoryText()})
        for (size_t at = text.find("\"rate\":5.5,\"depth\""); at != std::string::npos;
             at = text.find("\"rate\":5.5,\"depth\"", at + 1))
            ++count;
    EXPECT_EQ(count, 3);
    int clamped = 0;
    for (const PresetEntry& e : PresetList::legacy())
        if (e.patch.getValue("character.chorus.rate") == 5.0)
            ++clamped;
    EXPECT_GE(clamped, 3);
}

// The current list has 124 entries and the legacy list 147, so 23 fall in hidden categories. The
// runs below add up to 124 and must cover the current list with no gap, ending at its last index.
TEST(PresetListShipped, SizesAndCategoryRuns)
{
    const auto& current = PresetList::current();
    const auto& legacy = PresetList::legacy();
    ASSERT_EQ(current.size(), 124u);
    ASSERT_EQ(legacy.size(), 147u);
    EXPECT_EQ(current.front().category, "Strings");
    EXPECT_EQ(current.back().category, "Lead");
    EXPECT_EQ(legacy.back().category, "Perc/FX");

    const struct
    {
        const char* category;
        int count;
    } runs[] = {{"Strings", 12}, {"Choir", 6}, {"Pad", 37}, {"Drone", 6}, {"Organ/Chord", 6},
                {"Organ", 7}, {"Showcase", 6}, {"Keys", 2}, {"Keys/Bell", 10}, {"Bell", 3},
                {"Brass", 3}, {"Classic", 12}, {"Lead", 14}};
    size_t at = 0;
    for (const auto& run : runs)
        for (int k = 0; k < run.count; ++k, ++at)
        {
            ASSERT_LT(at, current.size());
            EXPECT_EQ(current[at].category, run.category) << "index " << at;
        }
    EXPECT_EQ(at, current.size());
}

TEST(PresetListShipped, NameAndCategoryAtEveryIndex)
{
    const auto& current = PresetList::current();
    const auto& legacy = PresetList::legacy();
    ASSERT_EQ(current.size(), std::size(preset_banks::kCurrentList));
    ASSERT_EQ(legacy.size(), std::size(preset_banks::kLegacyList));
    for (size_t i = 0; i < current.size(); ++i)
    {
        EXPECT_EQ(current[i].name, preset_banks::kCurrentList[i].name) << "current " << i;
        EXPECT_EQ(current[i].category, preset_banks::kCurrentList[i].category) << "current " << i;
        EXPECT_EQ(current[i].patch.name, current[i].name);
    }
    for (size_t i = 0; i < legacy.size(); ++i)
    {
        EXPECT_EQ(legacy[i].name, preset_banks::kLegacyList[i].name) << "legacy " << i;
        EXPECT_EQ(legacy[i].category, preset_banks::kLegacyList[i].category) << "legacy " << i;
    }
}

// indexOfName returns i for every legacy entry only if no earlier entry shares the name, which
// proves the names unique. Warm Blanket at 33 is the 16th Pad, after 12 Strings and 6 Choir.
TEST(PresetListShipped, NamesAreUniqueAndWarmBlanketIsAPad)
{
    const auto& legacy = PresetList::legacy();
    for (size_t i = 0; i < legacy.size(); ++i)
        EXPECT_EQ(PresetList::indexOfName(legacy, legacy[i].name), static_cast<int>(i)) << legacy[i].name;

    const auto& current = PresetList::current();
    const int warm = PresetList::indexOfName(current, "Warm Blanket");
    EXPECT_EQ(warm, 33);
    EXPECT_EQ(current[static_cast<size_t>(warm)].category, "Pad");
    EXPECT_EQ(PresetList::indexOfName(current, ""), 0);
    EXPECT_EQ(PresetList::indexOfName(current, "warm blanket"), 0);
}

TEST(PresetListShipped, InitIsTheDefaultPatch)
{
    const auto& current = PresetList::current();
    // If "Init" were missing, indexOfName would return 0, and the name check that follows catches
    // that.
    const PresetEntry& init = current[static_cast<size_t>(PresetList::indexOfName(current, "Init"))];
    ASSERT_EQ(init.name, "Init");
    EXPECT_EQ(init.category, "Classic");
    const Patch reference = Patch::makeDefault();
    EXPECT_EQ(init.patch.values, reference.values);
    EXPECT_EQ(init.patch.macroNames, reference.macroNames);
}

// Building from the embedded texts must reproduce the current list (keepAll false) and the legacy
// list (keepAll true). Equal addresses show that both lists are cached.
TEST(PresetListShipped, BuildFromTheBankTextsGivesTheSameLists)
{
    std::vector<PresetEntry> list;
    PresetList::build(list, presetsText(), factoryText(), false);
    ASSERT_EQ(list.size(), PresetList::current().size());
    for (size_t i = 0; i < list.size(); ++i)
    {
        EXPECT_EQ(list[i].name, PresetList::current()[i].name);
        EXPECT_EQ(list[i].patch.values, PresetList::current()[i].patch.values);
    }
    PresetList::build(list, presetsText(), factoryText(), true);
    ASSERT_EQ(list.size(), PresetList::legacy().size());
    for (size_t i = 0; i < list.size(); ++i)
    {
        EXPECT_EQ(list[i].name, PresetList::legacy()[i].name);
        EXPECT_EQ(list[i].category, PresetList::legacy()[i].category);
    }
    // The lists are built once: later calls return the same objects.
    EXPECT_EQ(&PresetList::current(), &PresetList::current());
    EXPECT_EQ(&PresetList::legacy(), &PresetList::legacy());
}

// Indexes outside 0..146 and entries in hidden categories map to Warm Blanket's current index, and
// any other entry maps to its same-named current entry. For example, legacy 128 maps to 123
// because the five Mallet and Pluck entries at 95..99 drop out before Brass.
TEST(PresetListShipped, MapLegacyIndex)
{
    const auto& current = PresetList::current();
    const auto& legacy = PresetList::legacy();
    const int warm = PresetList::indexOfName(current, "Warm Blanket");

    const struct
    {
        int legacyIndex;
        int expected;
    } cases[] = {
        {-1, warm}, {INT_MIN, warm}, {147, warm}, {148, warm}, {INT_MAX, warm},
        {0, 0},       // "Velvet Strings": nothing hidden sorts before it
        {128, 123},   // "Ooh Lead": the last entry before the hidden Bass run
        {129, warm},  // "Sub Sine FM", Bass
        {146, warm},  // "Data Glitch", Perc/FX
        {33, 33},     // "Warm Blanket" itself
    };
    for (const auto& c : cases)
        EXPECT_EQ(PresetList::mapLegacyIndex(c.legacyIndex), c.expected) << c.legacyIndex;

    // Every legacy entry outside the hidden categories maps to the current entry of the same
    // name; the indexes differ once a hidden entry sorts before it.
    int shifted = 0;
    for (size_t i = 0; i < legacy.size(); ++i)
    {
        const int mapped = PresetList::mapLegacyIndex(static_cast<int>(i));
        const std::string& c = legacy[i].category;
        if (c == "Bass" || c == "Perc/FX" || c == "Mallet" || c == "Pluck")
        {
            EXPECT_EQ(mapped, warm) << legacy[i].name;
            continue;
        }
        ASSERT_GE(mapped, 0);
        ASSERT_LT(mapped, static_cast<int>(current.size()));
        EXPECT_EQ(current[static_cast<size_t>(mapped)].name, legacy[i].name);
        if (mapped != static_cast<int>(i))
            ++shifted;
    }
    // The 29 shifted entries are Brass (3), Classic (12) and Lead (14). Legacy indexes 0..94, from
    // Strings to Bell, keep their position because no hidden category ranks before Mallet.
    EXPECT_EQ(shifted, 3 + 12 + 14); // Brass, Classic and Lead sort after Mallet and Pluck

    // Brass Chords, the first Brass entry, moves from 100 to 95 because of those five hidden
    // entries.
    const int brassLegacy = PresetList::indexOfName(legacy, "Brass Chords");
    EXPECT_EQ(brassLegacy, 100);
    EXPECT_EQ(PresetList::mapLegacyIndex(brassLegacy), 95);
}
