#include "state_checks.h"

#include "check_report.h"
#include "plugin_session.h"
#include "session_state.h"

#include "fm/patch/patch.h"
#include "processor/core/preset_list.h"

#include <cmath>
#include <cstdio>

namespace test_host
{
namespace
{

constexpr double kRate = kCheckRate;
constexpr int kBlock = kCheckBlock;

CheckReport check;

const char* const kParameterIds[] = {
    "register", "bow", "glass", "tone", "ensemble", "swell", "decay", "sustain", "release",
    "motion", "space", "volume", "mix", "b_attack", "b_decay", "b_sustain", "b_release", "b_pitch",
    "octave", "mode", "layer_b", "b_amount", "dir_bright", "dir_len", "dir_move", "dir_aggr", "dir_dirt",
};

// A layer B patch as a MUTATE step could leave it (keys left out take their
// defaults).
const char* const kVariedPatch =
    R"({"name":"Host Check","voice":{"unison":{"voices":2,"detune":30}},)"
    R"("ops":[{"ratio":1,"level":1},{"ratio":2,"level":0.7,"fine":7}],)"
    R"("routing":{"a":{"m":[0,0.45,0,0,0,0,0,0,0,0,0,0,0,0,0,0],"mix":[0.8,0.5,0,0]}}})";

// Both texts read as patches, and those patches write out the same text.
bool samePatch(const juce::String& a, const juce::String& b)
{
    orvel::fm::Patch first, second;
    if (!orvel::fm::Patch::fromJson(a.toStdString(), first, nullptr)
        || !orvel::fm::Patch::fromJson(b.toStdString(), second, nullptr))
        return false;
    return orvel::fm::Patch::toJson(first) == orvel::fm::Patch::toJson(second);
}

// How long the plug-in's 60 Hz timer may take to move a parameter on a
// machine busy with other tests.
constexpr int kValueWaitMs = 20000;

bool load(PluginSession& session)
{
    check(session.loaded(), "load: " + session.error());
    return session.loaded();
}

std::unique_ptr<juce::XmlElement> midiSettings(const char* attributes, const char* children)
{
    return juce::parseXML(juce::String("<MIDI_SETTINGS ") + attributes + ">" + children + "</MIDI_SETTINGS>");
}

// A state blob holding `text`, as JUCE's binary XML wrapper holds it.
juce::MemoryBlock stateBlob(const juce::String& text)
{
    juce::MemoryOutputStream out;
    out.writeInt(0x21324356);  // "VC2!"
    out.writeInt(static_cast<int>(text.getNumBytesAsUTF8()));
    out.write(text.toRawUTF8(), text.getNumBytesAsUTF8() + 1);
    return out.getMemoryBlock();
}

// The state minus the layer B patch text (the worker may still apply one).
juce::String comparable(PluginSession& session)
{
    auto xml = pluginState(session);
    if (xml == nullptr)
        return {};
    xml->removeAttribute("b_patch");
    return xml->toString();
}

} // namespace

int checkMidiControllers(const juce::String& bundle)
{
    // The machine's settings: controller 21 moves "mix", 22 moves "tone".
    const juce::File file = settingsFile();
    file.getParentDirectory().createDirectory();
    midiSettings(R"(channel="0" bend="0" tune="440" takeover="jump")",
                 R"(<CC cc="21" param="mix"/><CC cc="22" param="tone"/>)")
        ->writeTo(file);
    const juce::String fileBefore = fileText(file);

    PluginSession session(bundle, kRate, kBlock);
    if (!load(session))
        return check.failures;

    sendControllers(session, {{21, 127}, {22, 0}});
    check(waitForValue(session, "mix", 1.0f, kValueWaitMs), "controller 21 moves mix to 1 (mix " + juce::String(valueOf(session, "mix")) + ")");
    check(waitForValue(session, "tone", 0.0f, kValueWaitMs), "controller 22 moves tone to 0");
    sendControllers(session, {{21, 64}});
    check(waitForValue(session, "mix", 64.0f / 127.0f, kValueWaitMs), "controller 21 moves mix again");
    // An unmapped controller moves nothing. The plug-in handles controllers
    // in order: once a mapped one sent after it has moved its parameter, the
    // unmapped one has been handled too.
    const float space = valueOf(session, "space");
    sendControllers(session, {{23, 127}, {22, 10}});
    check(waitForValue(session, "tone", 10.0f / 127.0f, kValueWaitMs), "controller 22 moves tone to 10");
    check(valueOf(session, "space") == space, "an unmapped controller moves nothing (space "
                                                  + juce::String(valueOf(session, "space")) + ", was "
                                                  + juce::String(space) + ")");

    // A project's state brings its own map, in pickup mode: controller 30
    // takes "space" only once it reaches the parameter's value. Controller 31
    // moves "tone" from next to its value (it takes over at once), so that
    // what it moves shows when the messages before it have been handled.
    auto xml = pluginState(session);
    if (xml == nullptr)
    {
        check(false, "the plug-in's state is readable");
        return check.failures;
    }
    xml->deleteAllChildElementsWithTagName("MIDI_SETTINGS");
    xml->addChildElement(
        midiSettings(R"(takeover="pickup")", R"(<CC cc="30" param="space"/><CC cc="31" param="tone"/>)").release());
    setPluginState(session, *xml);
    const float spaceNow = valueOf(session, "space");
    sendControllers(session, {{30, 127}, {31, 11}});
    check(waitForValue(session, "tone", 11.0f / 127.0f, kValueWaitMs), "pickup: controller 31 next to tone moves it");
    check(valueOf(session, "space") == spaceNow, "pickup: a controller far from the value does not jump it");
    sendControllers(session, {{30, 20}});
    check(waitForValue(session, "space", 20.0f / 127.0f, kValueWaitMs), "pickup: the controller takes over after passing the value");
    sendControllers(session, {{21, 0}, {31, 12}});
    check(waitForValue(session, "tone", 12.0f / 127.0f, kValueWaitMs), "pickup: controller 31 moves tone again");
    check(std::fabs(valueOf(session, "mix") - 64.0f / 127.0f) < 1e-5f, "the restored map replaced the file's one");
    check(fileText(file) == fileBefore, "a restored state leaves the settings file as it was");
    return check.failures;
}

int checkStateRoundTrip(const juce::String& bundle)
{
    const juce::String fileBefore = fileText(settingsFile());

    // Instance A: every parameter away from its default, MIDI settings of the
    // project's own, and a layer B patch restored from patch text.
    PluginSession a(bundle, kRate, kBlock);
    if (!load(a))
        return check.failures;
    for (size_t i = 0; i < std::size(kParameterIds); ++i)
    {
        auto* p = a.findParameter(kParameterIds[i]);
        check(p != nullptr, juce::String("parameter ") + kParameterIds[i]);
        if (p == nullptr)
            continue;
        // Choices: the one after the default; continuous: a value of its own.
        const int steps = p->getNumSteps();
        float v = 0.13f + 0.031f * float(i);
        if (steps > 1 && steps < 1000)
            v = float((juce::roundToInt(p->getDefaultValue() * float(steps - 1)) + 1) % steps) / float(steps - 1);
        p->setValueNotifyingHost(v);
    }
    a.setParameter("mix", 0.8f);
    auto original = pluginState(a);
    if (original == nullptr)
    {
        check(false, "the plug-in's state is readable");
        return check.failures;
    }
    original->deleteAllChildElementsWithTagName("MIDI_SETTINGS");
    original->addChildElement(midiSettings(R"(channel="1" bend="12" tune="443.5" takeover="pickup")",
                                           R"(<CC cc="5" param="glass"/><CC cc="71" param="bow"/>)")
                                  .release());
    original->setAttribute("b_patch", kVariedPatch);
    setPluginState(a, *original);
    waitMs(800);
    const auto saved = pluginState(a);
    if (saved == nullptr)
    {
        check(false, "the restored state saves again");
        return check.failures;
    }
    check(saved->getIntAttribute("b_list") == 2, "the state marks the preset list version 2");
    check(saved->getStringAttribute("b_patch").contains("Host Check"), "the state carries the restored layer B patch");
    auto* savedSettings = saved->getChildByName("MIDI_SETTINGS");
    check(savedSettings != nullptr && savedSettings->isEquivalentTo(original->getChildByName("MIDI_SETTINGS"), false),
          "the state carries the restored MIDI settings");

    // Instance B opens the saved state.
    PluginSession b(bundle, kRate, kBlock);
    if (!load(b))
        return check.failures;
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary(*saved, blob);
    setPluginStateBytes(b, blob);
    for (const char* id : kParameterIds)
        check(valueOf(b, id) == valueOf(a, id), juce::String("restored ") + id + " " + juce::String(valueOf(b, id))
                                                    + ", saved " + juce::String(valueOf(a, id)));
    const StereoAudio restored = bounce(b);
    const auto reopened = pluginState(b);
    check(reopened != nullptr && reopened->getChildByName("MIDI_SETTINGS") != nullptr
              && reopened->getChildByName("MIDI_SETTINGS")->isEquivalentTo(savedSettings, false),
          "the new instance has the saved MIDI settings");
    // A state saved before the worker applied its restore carries the text as
    // it came; once applied, the patch is written out in full. Either way it
    // is the same patch.
    check(reopened != nullptr
              && samePatch(reopened->getStringAttribute("b_patch"), saved->getStringAttribute("b_patch")),
          "the new instance saves the same layer B patch");

    // Instance C opens the original project state: the same sound, sample
    // for sample. Instance D opens it without the patch text: the preset.
    PluginSession c(bundle, kRate, kBlock);
    PluginSession d(bundle, kRate, kBlock);
    if (!load(c) || !load(d))
        return check.failures;
    setPluginState(c, *original);
    const StereoAudio fromOriginal = bounce(c);
    original->removeAttribute("b_patch");
    setPluginState(d, *original);
    const StereoAudio preset = bounce(d);

    std::printf("rms: restored %.4f, original %.4f, preset %.4f\n", rms(restored), rms(fromOriginal), rms(preset));
    check(rms(restored) > 0.01, "the restored patch sounds (rms " + juce::String(rms(restored)) + ")");
    check(identical(restored, fromOriginal), "the reopened state renders bit-identically to the original");
    check(!identical(restored, preset), "the restored layer B patch differs from the stored preset");
    check(fileText(settingsFile()) == fileBefore, "restoring states leaves the settings file as it was");
    return check.failures;
}

int checkLegacyState(const juce::String& bundle)
{
    PluginSession session(bundle, kRate, kBlock);
    if (!load(session))
        return check.failures;
    auto xml = pluginState(session);
    if (xml == nullptr)
    {
        check(false, "the plug-in's state is readable");
        return check.failures;
    }
    const auto& current = PresetList::current();
    const auto& legacy = PresetList::legacy();
    for (const int stored : {40, 0, 7, int(legacy.size()) - 1, int(legacy.size()) + 5})
    {
        xml->removeAttribute("b_list");
        for (auto* param : xml->getChildWithTagNameIterator("PARAM"))
            if (param->getStringAttribute("id") == "layer_b")
                param->setAttribute("value", stored);
        setPluginState(session, *xml);
        auto* layerB = session.findParameter("layer_b");
        const juce::String shown = layerB == nullptr ? juce::String() : layerB->getText(layerB->getValue(), 100);
        // The preset of the same name and category, or "Warm Blanket".
        juce::String expected = "Warm Blanket";
        if (stored >= 0 && stored < int(legacy.size()))
            for (const auto& entry : current)
                if (entry.name == legacy[size_t(stored)].name && entry.category == legacy[size_t(stored)].category)
                    expected = juce::String::fromUTF8(entry.name.c_str());
        check(shown == expected, "legacy layer_b " + juce::String(stored) + " shows '" + shown + "', expected '"
                                     + expected + "'");
    }
    return check.failures;
}

int checkRefusedStates(const juce::String& bundle)
{
    PluginSession session(bundle, kRate, kBlock);
    if (!load(session))
        return check.failures;
    session.setParameter("tone", 0.9f);
    session.setParameter("mode", 0.0f);
    auto good = pluginState(session);
    if (good == nullptr)
    {
        check(false, "the plug-in's state is readable");
        return check.failures;
    }
    const juce::String before = comparable(session);
    const juce::String fileBefore = fileText(settingsFile());

    // Carries other values and MIDI settings, so that a partial restore shows.
    auto changed = std::make_unique<juce::XmlElement>(*good);
    for (auto* param : changed->getChildWithTagNameIterator("PARAM"))
        param->setAttribute("value", 0);
    changed->deleteAllChildElementsWithTagName("MIDI_SETTINGS");
    changed->addChildElement(midiSettings(R"(channel="9")", R"(<CC cc="1" param="tone"/>)").release());

    for (const char* tag : {"ORVEL_STRINGS_PRESET", "SOMEONE_ELSES_PLUGIN", "orvel_strings"})
    {
        changed->setTagName(tag);
        setPluginState(session, *changed);
        check(comparable(session) == before, juce::String("a state with root ") + tag + " changes nothing");
    }

    juce::MemoryBlock valid;
    changed->setTagName("ORVEL_STRINGS");
    juce::AudioProcessor::copyXmlToBinary(*changed, valid);
    juce::MemoryBlock badMagic(valid);
    static_cast<char*>(badMagic.getData())[1] = 'X';
    const juce::MemoryBlock cut(valid.getData(), 40);
    juce::Random random(1234);
    juce::MemoryBlock noise(2000);
    for (size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = static_cast<char>(random.nextInt(256));
    const juce::MemoryBlock empty;
    int n = 0;
    const juce::MemoryBlock* broken[] = {&badMagic, &cut, &noise, &empty};
    for (const auto* bad : broken)
    {
        setPluginStateBytes(session, *bad);
        check(comparable(session) == before, "corrupt blob " + juce::String(n++) + " changes nothing");
    }
    // Nested far deeper than any state of ours (JUCE's reader would recurse
    // once per level): refused.
    const juce::String deep = juce::String::repeatedString("<PARAM id=\"tone\" value=\"0\">", 40000)
                              + juce::String::repeatedString("</PARAM>", 40000);
    setPluginStateBytes(session, stateBlob("<ORVEL_STRINGS b_list=\"2\">" + deep + "</ORVEL_STRINGS>"));
    check(comparable(session) == before, "a state nested 40,000 levels deep changes nothing");

    // The instance still plays.
    check(rms(bounce(session)) > 0.01, "the instance still plays after refused states");
    check(fileText(settingsFile()) == fileBefore, "refused states leave the settings file as it was");

    // A valid state of 1 MB, nearly all of it references: read in full, and
    // without holding up the host. It takes tens of milliseconds (its speed
    // is bench_plugin_state's to measure); the bound flags a reader gone
    // quadratic in the references, and is far above what a sanitized build
    // on a loaded machine takes.
    changed->setAttribute("note", juce::String::repeatedString("&", 200000));
    const double start = juce::Time::getMillisecondCounterHiRes();
    setPluginState(session, *changed);
    const double elapsedMs = juce::Time::getMillisecondCounterHiRes() - start;
    std::printf("a state with 200,000 references read in %.1f ms\n", elapsedMs);
    check(valueOf(session, "tone") == 0.0f && session.findParameter("mode") != nullptr
              && valueOf(session, "mode") == 0.0f,
          "a state with 200,000 references is read");
    check(elapsedMs < 10000.0,
          "a state with 200,000 references is read within 10 s (" + juce::String(elapsedMs) + " ms)");

    // A settings file nested far too deep is refused: a new instance loads
    // with the default settings.
    const juce::File file = settingsFile();
    const bool hadFile = file.existsAsFile();
    const juce::String fileContent = file.loadFileAsString();
    file.getParentDirectory().createDirectory();
    file.replaceWithText("<MIDI_SETTINGS channel=\"5\">" + juce::String::repeatedString("<CC>", 60000)
                         + juce::String::repeatedString("</CC>", 60000) + "</MIDI_SETTINGS>");
    {
        PluginSession fresh(bundle, kRate, kBlock);
        if (load(fresh))
        {
            auto xml = pluginState(fresh);
            auto* settings = xml == nullptr ? nullptr : xml->getChildByName("MIDI_SETTINGS");
            check(settings != nullptr && settings->getIntAttribute("channel", -1) == 0,
                  "a settings file nested 60,000 levels deep leaves the default settings");
        }
    }
    if (hadFile)
        file.replaceWithText(fileContent);
    else
        file.deleteFile();
    return check.failures;
}

} // namespace test_host
