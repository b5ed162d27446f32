#include "gui_checks.h"

#include "check_report.h"
#include "gui_drive.h"
#include "message_loop.h"
#include "plugin_session.h"
#include "session_state.h"

#include "processor/core/preset_list.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>

namespace test_host
{
namespace
{

CheckReport check;

// Generous limits for a machine busy with other tests: a MUTATE renders and
// measures many candidates.
constexpr int kMutateWaitMs = 240000;
constexpr int kStepWaitMs = 60000;
// A click on a command button that the row does not answer within this long
// was lost, and is given again. A click that took but whose answer is late
// (the row's repaint waits for a busy machine) would run its command twice,
// so this is far above what load makes the repaint wait.
constexpr int kRetryClickMs = 20000;

// Every wait of the check comes out of one deadline, and the renders stop
// being started once it has passed: a step that never ends (a MUTATE that
// hangs) fails the check in about five minutes, naming the step, instead of
// adding wait to wait until ctest ends it. The whole flow takes well under a
// minute on a quiet machine.
constexpr int kCheckTimeMs = 300000;

class CheckDeadline
{
public:
    CheckDeadline() : end(std::chrono::steady_clock::now() + std::chrono::milliseconds(kCheckTimeMs)) {}

    int leftMs() const
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
    }
    bool passed() const { return leftMs() <= 0; }
    // What a wait of at most `boundMs` may take now.
    int give(int boundMs) const { return std::min(boundMs, leftMs()); }

    // Why a wait given `givenMs` of its `boundMs` ended without what it
    // waited for.
    static juce::String why(int givenMs, int boundMs)
    {
        if (givenMs <= 0)
            return " (not waited for: the check's " + juce::String(kCheckTimeMs / 1000) + " s had run out)";
        if (givenMs < boundMs)
            return " (waited " + juce::String(givenMs) + " ms, what was left of the check's "
                   + juce::String(kCheckTimeMs / 1000) + " s)";
        return " (waited " + juce::String(boundMs / 1000) + " s)";
    }

private:
    std::chrono::steady_clock::time_point end;
};

constexpr const char* kPresetName = "flow check 7";

// The preset the picker chooses: the third entry of the second category
// (or the last entry of that category when it is shorter), reached in the
// combo box's menu as Down to the category, Right into its sub-menu, Down
// to the entry.
struct MenuPath
{
    int index = -1;     // in the layer B preset list
    int category = 0;   // the sub-menu's place in the root menu
    int entry = 0;      // the entry's place in the sub-menu
};

MenuPath pathToChosenPreset()
{
    const auto& list = PresetList::current();
    MenuPath path;
    int group = -1;
    int inGroup = 0;
    for (size_t i = 0; i < list.size(); ++i)
    {
        if (i == 0 || list[i].category != list[i - 1].category)
        {
            ++group;
            inGroup = 0;
        }
        else
            ++inGroup;
        if (group == 1 && inGroup <= 2)
            path = {static_cast<int>(i), group, inGroup};
    }
    return path;
}

int layerBIndex(PluginSession& session)
{
    auto* p = session.findParameter("layer_b");
    const int count = static_cast<int>(PresetList::current().size());
    return p == nullptr ? -1 : juce::roundToInt(p->getValue() * float(count - 1));
}

// The mutated layer B patch in the instance's state; empty while layer B is
// the preset as stored.
juce::String patchText(PluginSession& session)
{
    auto xml = pluginState(session);
    return xml == nullptr ? juce::String() : xml->getStringAttribute("b_patch");
}

// Layer B alone, the way each render hears it.
void hearLayerB(PluginSession& session)
{
    check(session.setParameter("mix", 1.0f), "mix parameter");
}

// A fresh instance with "layer_b" set to the preset by the host: what the
// picker's choice must sound like.
StereoAudio presetReference(const juce::String& bundle, int index)
{
    PluginSession fresh(bundle, kCheckRate, kCheckBlock);
    check(fresh.loaded(), "reference instance: " + fresh.error());
    if (!fresh.loaded())
        return {};
    hearLayerB(fresh);
    const int count = static_cast<int>(PresetList::current().size());
    fresh.setParameter("layer_b", float(index) / float(count - 1));
    return settledBounce(fresh);
}

// MUTATE reads "MUTATE" while the worker is idle and "…" from the moment a
// command button's click takes (the row refreshes at once) until the worker
// is done; meanwhile the three buttons are disabled. The caption's ink tells
// the two apart: the word draws far more pixels than the ellipsis.
constexpr int kIdleCaptionInk = 100;

bool rowShowsIdle(EditorWindow& window)
{
    return window.inkAround(panel_points::mutateButton, 120, 24) >= kIdleCaptionInk;
}

// Clicks a command button of the MUTATE row once the row shows the worker
// idle, and waits until `done` holds. The click is repeated only when the
// row still shows the worker idle long after it and `done` does not hold
// (the click was lost): a click that took shows "…" until its effect is in
// the state, so one call never runs a command twice.
bool clickUntil(EditorWindow& window, const panel_points::Point& button, const std::function<bool()>& done,
                int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
    auto left = [end] { return std::max(0, static_cast<int>(end - juce::Time::getMillisecondCounter())); };
    while (left() > 0 && !done())
    {
        if (!runUntil([&] { return rowShowsIdle(window) || done(); }, left()) || done())
            break;
        if (!window.click(button))
            return false;
        if (runUntil([&] { return !rowShowsIdle(window) || done(); }, std::min(kRetryClickMs, left())))
            return runUntil(done, left());
    }
    return done();
}

} // namespace

int checkLayerBFlowThroughEditor(const juce::String& bundle, const juce::File& screenshot)
{
    check.failures = 0;
    const CheckDeadline deadline;
    // Waits with what the deadline gives (`wait` gets its time in ms); a wait
    // that ends without what it waited for is a failed check saying why.
    auto waited = [&deadline](int boundMs, const std::function<bool(int)>& wait, const juce::String& what) {
        const int given = deadline.give(boundMs);
        const bool ok = wait(given);
        check(ok, what + (ok ? juce::String() : CheckDeadline::why(given, boundMs)));
        return ok;
    };
    // Ends the flow after a failed step that the steps after it build on.
    auto stopAfter = [](const char* step) {
        std::printf("flow: stopped after the failed step \"%s\": the steps after it build on it\n", step);
        return check.failures;
    };
    // Whether `next` (a render, an instance) may still start: not once the
    // check's time has run out, which fails the check.
    auto inTime = [&deadline](const char* next) {
        const bool ok = !deadline.passed();
        check(ok, juce::String("not run: ") + next + " (the check's " + juce::String(kCheckTimeMs / 1000)
                      + " s had run out)");
        return ok;
    };

    XInput input;
    check(input.available(), "the X display has the XTest extension");
    PluginSession session(bundle, kCheckRate, kCheckBlock);
    check(session.loaded(), "load: " + session.error());
    if (!input.available() || !session.loaded())
        return check.failures;
    hearLayerB(session);

    const MenuPath chosen = pathToChosenPreset();
    check(chosen.index >= 0, "the preset list has a second category");
    if (chosen.index < 0)
        return check.failures;
    check(chosen.index != layerBIndex(session), "the chosen preset is not the default one");

    auto window = std::make_unique<EditorWindow>(input, session.plugin(), kEditorOrigin);
    check(window->open(), "editor: " + window->error());
    if (!window->error().isEmpty())
        return check.failures;

    // 1. The picker: its combo box's menu, walked with the keyboard.
    check(window->click(panel_points::pickerCombo), juce::String("click on ") + panel_points::pickerCombo.what);
    const bool menuOpen =
        waited(kMenuWaitMs, [&](int ms) { return window->waitForMenu(ms); }, "the picker's menu opens");
    if (!menuOpen)
        return check.failures;
    for (int i = 0; i <= chosen.category; ++i)
        window->key("Down");
    window->key("Right");
    for (int i = 0; i < chosen.entry; ++i)
        window->key("Down");
    if (screenshot != juce::File())
        check(takeScreenshot(screenshot), "screenshot " + screenshot.getFullPathName());
    window->key("Return");
    waited(kMenuWaitMs, [&](int ms) { return window->waitForNoMenu(ms); }, "the picker's menu closes on Return");
    const int pickWaitMs = deadline.give(kStepWaitMs);
    const bool picked = runUntil([&] { return layerBIndex(session) == chosen.index; }, pickWaitMs);
    check(picked, "the picker sets layer_b to " + juce::String(chosen.index) + " (it is "
                      + juce::String(layerBIndex(session)) + ")" + CheckDeadline::why(pickWaitMs, kStepWaitMs));
    if (!picked)
        return check.failures;
    if (!inTime("the renders of the chosen preset"))
        return check.failures;
    const StereoAudio reference = presetReference(bundle, chosen.index);
    const StereoAudio preset = settledBounce(session);
    std::printf("flow: preset %d rms %.4f, reference rms %.4f\n", chosen.index, rms(preset), rms(reference));
    check(rms(preset) > 0.01, "the chosen preset sounds (rms " + juce::String(rms(preset)) + ")");
    check(identical(preset, reference), "the picked preset renders as the preset set by the host");

    // 2. MUTATE: a new patch, a new sound. Each command step below starts
    // from the state the one before it left, so the flow ends at the first
    // that fails.
    auto clicked = [&](const panel_points::Point& button, const std::function<bool()>& done) {
        return [&window, button, done](int ms) { return clickUntil(*window, button, done, ms); };
    };
    if (!waited(kMutateWaitMs, clicked(panel_points::mutateButton, [&] { return patchText(session).isNotEmpty(); }),
                "MUTATE leaves a mutated layer B patch in the state"))
        return stopAfter("MUTATE");
    if (!inTime("the render after MUTATE"))
        return check.failures;
    const StereoAudio mutated = settledBounce(session);
    check(!identical(mutated, preset), "the mutated sound differs from the preset's");
    check(rms(mutated) > 0.01, "the mutated sound is audible (rms " + juce::String(rms(mutated)) + ")");

    // 3. UNDO: back to the preset.
    if (!waited(kStepWaitMs, clicked(panel_points::undoButton, [&] { return patchText(session).isEmpty(); }),
                "UNDO returns layer B to the preset as stored"))
        return stopAfter("UNDO");
    if (!inTime("the render after UNDO"))
        return check.failures;
    check(identical(settledBounce(session), preset), "after UNDO the preset's sound is back");

    // 4. MUTATE again, then RESET: back to the preset.
    if (!waited(kMutateWaitMs, clicked(panel_points::mutateButton, [&] { return patchText(session).isNotEmpty(); }),
                "the second MUTATE leaves a mutated patch in the state"))
        return stopAfter("the second MUTATE");
    const juce::String secondMutation = patchText(session);
    if (!inTime("the render after the second MUTATE"))
        return check.failures;
    const StereoAudio mutatedAgain = settledBounce(session);
    check(!identical(mutatedAgain, preset), "the second mutated sound differs from the preset's");
    if (!waited(kStepWaitMs, clicked(panel_points::resetButton, [&] { return patchText(session).isEmpty(); }),
                "RESET returns layer B to the preset as stored"))
        return stopAfter("RESET");
    if (!inTime("the render after RESET"))
        return check.failures;
    check(identical(settledBounce(session), preset), "after RESET the preset's sound is back");

    // 5. UNDO after RESET: the mutated patch returns, and is saved as a user
    // preset under a typed name.
    if (!waited(kStepWaitMs, clicked(panel_points::undoButton, [&] { return patchText(session).isNotEmpty(); }),
                "UNDO after RESET brings the mutated patch back"))
        return stopAfter("UNDO after RESET");
    check(patchText(session) == secondMutation, "UNDO after RESET brings back exactly the second mutation");
    if (!inTime("the render after UNDO after RESET"))
        return check.failures;
    const StereoAudio saved = settledBounce(session);
    check(identical(saved, mutatedAgain), "after UNDO the second mutation's sound is back");

    const juce::File folder = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
                                  .getChildFile("Audio/Presets/BRELL AUDIO/Orvel Strings");
    const juce::File presetFile = folder.getChildFile(juce::String(kPresetName) + ".xml");
    // A file left by an earlier run of this check goes first (the check runs
    // with a HOME of its own).
    presetFile.deleteFile();
    check(!presetFile.exists(), "no preset file before saving: " + presetFile.getFullPathName());
    auto listInk = [&window] { return window->inkAround(panel_points::presetList, 200, 20); };
    const int listBefore = listInk();
    check(window->click(panel_points::saveButton), juce::String("click on ") + panel_points::saveButton.what);
    // The name editor takes the list's place, the proposed name selected:
    // typing replaces it.
    if (!waited(kMenuWaitMs, [&](int ms) { return runUntil([&] { return listInk() != listBefore; }, ms); },
                "SAVE shows the name editor"))
        return stopAfter("SAVE");
    check(window->type(kPresetName), "typing the preset's name");
    window->key("Return");
    if (!waited(kStepWaitMs, [&](int ms) { return runUntil([&] { return presetFile.existsAsFile(); }, ms); },
                "the preset file is written: " + presetFile.getFullPathName()))
        return stopAfter("saving the preset");
    const auto presetXml = juce::parseXML(presetFile);
    check(presetXml != nullptr && presetXml->getStringAttribute("name") == kPresetName,
          "the preset file holds the typed name");
    const auto* extra = presetXml == nullptr ? nullptr : presetXml->getChildByName("EXTRA");
    check(extra != nullptr && extra->getAllSubText() == secondMutation,
          "the preset file carries the mutated layer B patch");
    window->close();
    window.reset();
    if (presetXml == nullptr)
        return check.failures;

    // 6. A fresh instance loads the preset from its preset list: the saving
    // instance's sound at the moment of saving.
    if (!inTime("the fresh instance"))
        return check.failures;
    PluginSession fresh(bundle, kCheckRate, kCheckBlock);
    check(fresh.loaded(), "fresh instance: " + fresh.error());
    if (!fresh.loaded())
        return check.failures;
    check(layerBIndex(fresh) != chosen.index, "the fresh instance starts with another preset");
    auto freshWindow = std::make_unique<EditorWindow>(input, fresh.plugin(), kEditorOrigin);
    check(freshWindow->open(), "fresh instance's editor: " + freshWindow->error());
    if (!freshWindow->error().isEmpty())
        return check.failures;
    check(freshWindow->click(panel_points::presetList), juce::String("click on ") + panel_points::presetList.what);
    const bool listOpen =
        waited(kMenuWaitMs, [&](int ms) { return freshWindow->waitForMenu(ms); }, "the user preset list opens");
    if (!listOpen)
        return check.failures;
    // The list shows the folder's files sorted by path, as the bar sorts
    // them: Down to the saved one.
    auto files = folder.findChildFiles(juce::File::findFiles, false, "*.xml");
    std::sort(files.begin(), files.end());
    const int place = files.indexOf(presetFile);
    check(place >= 0, "the saved file is in the preset folder");
    for (int i = 0; i <= place; ++i)
        freshWindow->key("Down");
    freshWindow->key("Return");
    waited(kMenuWaitMs, [&](int ms) { return freshWindow->waitForNoMenu(ms); },
           "the user preset list closes on Return");
    const bool restored =
        waited(kStepWaitMs, [&](int ms) { return runUntil([&] { return patchText(fresh) == secondMutation; }, ms); },
               "the loaded preset restores the mutated layer B patch");
    check(layerBIndex(fresh) == chosen.index, "the loaded preset sets layer_b to " + juce::String(chosen.index));
    check(std::fabs(valueOf(fresh, "mix") - 1.0f) < 1e-6f, "the loaded preset sets mix");
    if (!restored)
        return stopAfter("loading the saved preset");
    if (!inTime("the render of the loaded preset"))
        return check.failures;
    const StereoAudio loaded = settledBounce(fresh);
    check(identical(loaded, saved), "the fresh instance renders the saved sound sample for sample");
    freshWindow->close();
    return check.failures;
}

} // namespace test_host
