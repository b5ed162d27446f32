// The layer B patch in the state blob, with the worker and feeder threads
// running: a restored patch text survives a save that comes before the worker
// has applied it, a preset chosen afterwards drops it, and a text that does
// not parse falls back to the stored preset.

#include <gtest/gtest.h>

#include "plugin/patch_threads_test_support.h"
#include "plugin/state_blob_test_support.h"
#include "processor/core/preset_list.h"

using namespace plugin_test;

namespace
{

// A preset's patch, changed as a MUTATE step would change it.
std::string variedPatchText(int presetIndex, double detune)
{
    orvel::fm::Patch patch = PresetList::current()[static_cast<size_t>(presetIndex)].patch;
    EXPECT_TRUE(patch.setValue("voice.unison.detune", detune));
    return orvel::fm::Patch::toJson(patch);
}

std::string normalised(const std::string& text)
{
    orvel::fm::Patch patch;
    if (!orvel::fm::Patch::fromJson(text, patch, nullptr))
        return {};
    return orvel::fm::Patch::toJson(patch);
}

// A saved state that names preset `index` and carries `patchText` (none when
// empty).
std::unique_ptr<juce::XmlElement> stateWithPatch(int index, const std::string& patchText)
{
    StringsProcessor source;
    setLayerB(source, index);
    auto xml = stateXml(source);
    if (xml != nullptr && !patchText.empty())
        xml->setAttribute("b_patch", juce::String::fromUTF8(patchText.c_str()));
    return xml;
}

} // namespace

TEST(StringsProcessorStateThreaded, RestoredPatchIsSavedBeforeAndAfterTheWorkerAppliesIt)
{
    const int index = 12;
    const std::string text = variedPatchText(index, 37.0);
    const auto saved = stateWithPatch(index, text);
    ASSERT_NE(saved, nullptr);

    auto p = preparedProcessor();
    ASSERT_TRUE(settle(*p));
    setState(*p, *saved);

    // Saved at once, before the worker has looked at its queue.
    const auto early = stateXml(*p);
    ASSERT_NE(early, nullptr);
    EXPECT_EQ(normalised(early->getStringAttribute("b_patch").toStdString()), normalised(text));

    ASSERT_TRUE(settle(*p));
    auto& worker = p->getWorker();
    EXPECT_EQ(worker.generation.load(), 1);
    EXPECT_EQ(worker.historySize.load(), 0);
    EXPECT_EQ(worker.currentPresetIndex.load(), index);
    const auto late = stateXml(*p);
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(normalised(late->getStringAttribute("b_patch").toStdString()), normalised(text));

    // Opened in a third instance, the saved state gives the same patch again.
    auto third = preparedProcessor();
    setState(*third, *late);
    ASSERT_TRUE(settle(*third));
    EXPECT_EQ(third->getWorker().generation.load(), 1);
    EXPECT_EQ(normalised(stateXml(*third)->getStringAttribute("b_patch").toStdString()), normalised(text));
}

TEST(StringsProcessorStateThreaded, PresetChosenAfterARestoreDropsThePatchText)
{
    const auto saved = stateWithPatch(20, variedPatchText(20, 5.0));
    ASSERT_NE(saved, nullptr);
    auto p = preparedProcessor();
    setState(*p, *saved);
    ASSERT_TRUE(settle(*p));
    ASSERT_TRUE(stateXml(*p)->hasAttribute("b_patch"));

    setLayerB(*p, 21);
    ASSERT_TRUE(settle(*p));
    EXPECT_EQ(p->getWorker().generation.load(), 0);
    const auto after = stateXml(*p);
    ASSERT_NE(after, nullptr);
    EXPECT_FALSE(after->hasAttribute("b_patch"));
    EXPECT_EQ(after->getIntAttribute("b_list"), 2);
}

TEST(StringsProcessorStateThreaded, StatesWithoutOrWithABrokenPatchTextPlayThePreset)
{
    struct Case
    {
        const char* what;
        std::string patchText;
    };
    const Case cases[] = {
        {"no patch text", ""},
        {"text that does not parse", "{\"name\": \"cut short\", \"ops\": ["},
    };
    for (const auto& c : cases)
    {
        const int index = 30;
        const auto saved = stateWithPatch(index, c.patchText);
        ASSERT_NE(saved, nullptr);
        auto p = preparedProcessor();
        setState(*p, *saved);
        ASSERT_TRUE(settle(*p)) << c.what;
        auto& worker = p->getWorker();
        EXPECT_EQ(worker.generation.load(), 0) << c.what;
        EXPECT_EQ(worker.currentPresetIndex.load(), index) << c.what;
        {
            std::lock_guard<std::mutex> guard(worker.patchLock);
            EXPECT_EQ(worker.currentPatchJson,
                      orvel::fm::Patch::toJson(PresetList::current()[static_cast<size_t>(index)].patch))
                << c.what;
        }
        EXPECT_FALSE(stateXml(*p)->hasAttribute("b_patch")) << c.what;
    }
}
