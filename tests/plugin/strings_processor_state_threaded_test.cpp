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

TEST(StringsProcessorStateThreaded, StateSavedRightAfterAPresetChoiceCarriesTheChoice)
{
    struct Case
    {
        const char* what;
        void (*choose)(StringsProcessor&, int index);
    };
    const Case cases[] = {
        {"layer_b moved (picker, automation)", [](StringsProcessor& p, int index) { setLayerB(p, index); }},
        {"user preset without a layer B patch",
         [](StringsProcessor& p, int index) {
             setLayerB(p, index);
             p.restoreLayerB({});
         }},
        {"same preset chosen again from a user preset", [](StringsProcessor& p, int) { p.restoreLayerB({}); }},
    };
    for (const auto& c : cases)
    {
        const auto mutated = stateWithPatch(12, variedPatchText(12, 41.0));
        ASSERT_NE(mutated, nullptr);
        auto p = preparedProcessor();
        setState(*p, *mutated);
        ASSERT_TRUE(settle(*p)) << c.what;
        ASSERT_EQ(p->getWorker().generation.load(), 1) << c.what;

        const int chosen = c.choose == cases[2].choose ? 12 : 13;
        c.choose(*p, chosen);
        // Saved before the worker made the choice.
        const auto early = stateXml(*p);
        ASSERT_NE(early, nullptr) << c.what;
        EXPECT_FALSE(early->hasAttribute("b_patch")) << c.what;

        // The saved state plays the chosen preset as stored, as this instance
        // does once the worker made the choice.
        ASSERT_TRUE(settle(*p)) << c.what;
        auto reopened = preparedProcessor();
        setState(*reopened, *early);
        ASSERT_TRUE(settle(*reopened)) << c.what;
        const std::string stored = orvel::fm::Patch::toJson(PresetList::current()[static_cast<size_t>(chosen)].patch);
        for (auto* instance : {p.get(), reopened.get()})
        {
            auto& worker = instance->getWorker();
            EXPECT_EQ(worker.generation.load(), 0) << c.what;
            EXPECT_EQ(worker.currentPresetIndex.load(), chosen) << c.what;
            std::lock_guard<std::mutex> guard(worker.patchLock);
            EXPECT_EQ(worker.currentPatchJson, stored) << c.what;
        }
    }
}

TEST(StringsProcessorStateThreaded, StateWithoutPatchTextPlaysItsPresetWhateverWasLoadedBefore)
{
    struct Case
    {
        const char* what;
        int previousIndex;  // preset of the project loaded before, with a patch text
        int index;          // preset of the project loaded next, without one
    };
    const Case cases[] = {
        {"same preset as the project before", 12, 12},
        {"another preset", 12, 25},
    };
    for (const auto& c : cases)
    {
        const auto projectA = stateWithPatch(c.previousIndex, variedPatchText(c.previousIndex, 23.0));
        const auto projectB = stateWithPatch(c.index, "");
        ASSERT_NE(projectA, nullptr);
        ASSERT_NE(projectB, nullptr);

        auto p = preparedProcessor();
        setState(*p, *projectA);
        ASSERT_TRUE(settle(*p)) << c.what;
        ASSERT_EQ(p->getWorker().generation.load(), 1) << c.what;
        setState(*p, *projectB);
        ASSERT_TRUE(settle(*p)) << c.what;

        auto fresh = preparedProcessor();
        setState(*fresh, *projectB);
        ASSERT_TRUE(settle(*fresh)) << c.what;
        for (auto* instance : {p.get(), fresh.get()})
        {
            auto& worker = instance->getWorker();
            EXPECT_EQ(worker.generation.load(), 0) << c.what;
            EXPECT_EQ(worker.currentPresetIndex.load(), c.index) << c.what;
            std::lock_guard<std::mutex> guard(worker.patchLock);
            EXPECT_EQ(worker.currentPatchJson,
                      orvel::fm::Patch::toJson(PresetList::current()[static_cast<size_t>(c.index)].patch))
                << c.what;
        }
        EXPECT_FALSE(stateXml(*p)->hasAttribute("b_patch")) << c.what;

        // Loaded again while its preset plays as stored: nothing is redone.
        const int64_t applied = p->getWorker().patchesApplied.load();
        setState(*p, *projectB);
        ASSERT_TRUE(settle(*p)) << c.what;
        EXPECT_EQ(p->getWorker().patchesApplied.load(), applied) << c.what;
    }
}

TEST(StringsProcessorStateThreaded, StateCutAtAnyLengthChangesNothing)
{
    // The instance plays a restored patch, with every parameter set.
    auto p = preparedProcessor();
    const auto current = stateWithPatch(12, variedPatchText(12, 17.0));
    ASSERT_NE(current, nullptr);
    setState(*p, *current);
    ASSERT_TRUE(settle(*p));

    // A real state of another instance: other parameters, another patch and
    // MIDI settings.
    StringsProcessor other;
    for (auto* parameter : other.getParameters())
        parameter->setValueNotifyingHost(parameter->getValue() < 0.5f ? 0.9f : 0.1f);
    other.getMidiControl().channel.store(7);
    auto xml = stateXml(other);
    ASSERT_NE(xml, nullptr);
    xml->setAttribute("b_patch", juce::String(variedPatchText(40, 60.0)));
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary(*xml, blob);

    const auto before = stateXml(*p);
    ASSERT_NE(before, nullptr);
    std::vector<float> values;
    for (auto* parameter : p->getParameters())
        values.push_back(parameter->getValue());
    // Everything but the closing zero byte is the complete state.
    for (size_t length = 0; length + 1 < blob.getSize(); ++length)
    {
        p->setStateInformation(blob.getData(), static_cast<int>(length));
        for (size_t i = 0; i < values.size(); ++i)
            ASSERT_EQ(p->getParameters()[static_cast<int>(i)]->getValue(), values[i])
                << "parameter " << i << " after a blob cut to " << length << " bytes";
        ASSERT_FALSE(p->getWorker().busy.load()) << "a blob cut to " << length << " bytes posted a command";
    }
    ASSERT_TRUE(settle(*p));
    const auto after = stateXml(*p);
    ASSERT_NE(after, nullptr);
    EXPECT_TRUE(after->isEquivalentTo(before.get(), false));
    EXPECT_EQ(p->getWorker().generation.load(), 1);
}
