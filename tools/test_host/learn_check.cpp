#include "gui_checks.h"

#include "check_report.h"
#include "gui_drive.h"
#include "message_loop.h"
#include "plugin_session.h"
#include "session_state.h"

#include <cmath>
#include <cstdio>

namespace test_host
{
namespace
{

CheckReport check;

// Generous limits for a machine busy with other tests.
constexpr int kValueWaitMs = 20000;

// The controller the check teaches, and one the settings file maps from the
// start (to "mix").
constexpr int kLearnt = 20;
constexpr int kPremapped = 21;

bool near(float a, float b)
{
    return std::fabs(a - b) < 1e-5f;
}

// The "CC" entries of the settings file as (controller, parameter) text.
juce::StringArray fileAssignments()
{
    juce::StringArray entries;
    if (auto xml = juce::parseXML(settingsFile()))
        for (auto* cc : xml->getChildWithTagNameIterator("CC"))
            entries.add(cc->getStringAttribute("cc") + "=" + cc->getStringAttribute("param"));
    return entries;
}

// Right-clicks the tone knob and chooses the menu's item `downs` steps from
// the top (the header cannot be chosen): 1 "MIDI Learn", 2 "Forget CC n"
// while the knob is mapped.
bool chooseFromLearnMenu(EditorWindow& window, int downs, const juce::String& what)
{
    check(window.click(panel_points::toneKnob, 3), what + ": right click on " + panel_points::toneKnob.what);
    const bool open = window.waitForMenu(kMenuWaitMs);
    check(open, what + ": the learn menu opens");
    if (!open)
        return false;
    for (int i = 0; i < downs; ++i)
        window.key("Down");
    window.key("Return");
    const bool closed = window.waitForNoMenu(kMenuWaitMs);
    check(closed, what + ": the learn menu closes on Return");
    return closed;
}

} // namespace

int checkMidiLearnThroughEditor(const juce::String& bundle, const juce::File& screenshot)
{
    check.failures = 0;
    // The machine's settings map controller 21 to "mix"; learning adds to them.
    const juce::File file = settingsFile();
    file.getParentDirectory().createDirectory();
    file.replaceWithText(R"(<?xml version="1.0" encoding="UTF-8"?>)"
                         "\n<MIDI_SETTINGS channel=\"0\" bend=\"0\" tune=\"440.0\" takeover=\"jump\">"
                         "<CC cc=\"21\" param=\"mix\"/></MIDI_SETTINGS>\n");

    XInput input;
    check(input.available(), "the X display has the XTest extension");
    PluginSession session(bundle, kCheckRate, kCheckBlock);
    check(session.loaded(), "load: " + session.error());
    if (!input.available() || !session.loaded())
        return check.failures;

    EditorWindow window(input, session.plugin(), kEditorOrigin);
    check(window.open(), "editor: " + window.error());
    if (!window.error().isEmpty())
        return check.failures;

    // Learn: the menu's first item arms the knob; the next controller
    // message takes it and moves it at once (jump takeover).
    if (!chooseFromLearnMenu(window, 1, "learn"))
        return check.failures;
    if (screenshot != juce::File())
        check(takeScreenshot(screenshot), "screenshot " + screenshot.getFullPathName());
    sendControllers(session, {{kLearnt, 100}});
    check(waitForValue(session, "tone", 100.0f / 127.0f, kValueWaitMs), "the learnt controller moves tone to 100/127 (value "
                                                              + juce::String(valueOf(session, "tone")) + ")");
    check(runUntil([] { return fileAssignments().contains(juce::String(kLearnt) + "=tone"); }, kValueWaitMs),
          "the settings file holds the learnt controller: " + fileText(file));
    check(fileAssignments().contains(juce::String(kPremapped) + "=mix"),
          "the settings file keeps the other assignment: " + fileText(file));
    for (const int value : {3, 127, 64})
    {
        sendControllers(session, {{kLearnt, value}});
        check(waitForValue(session, "tone", float(value) / 127.0f, kValueWaitMs),
              "the learnt controller moves tone to " + juce::String(value) + "/127 (value "
                  + juce::String(valueOf(session, "tone")) + ")");
    }
    // Learning is over: another controller neither learns nor moves tone.
    sendControllers(session, {{kLearnt + 2, 10}, {kPremapped, 30}});
    check(waitForValue(session, "mix", 30.0f / 127.0f, kValueWaitMs), "the mapped controller still moves mix");
    check(near(valueOf(session, "tone"), 64.0f / 127.0f), "a controller after the learn leaves tone alone");
    check(!fileAssignments().contains(juce::String(kLearnt + 2) + "=tone"), "only one controller learnt tone");

    // Forget: the same menu now offers "Forget CC 20" second.
    if (!chooseFromLearnMenu(window, 2, "forget"))
        return check.failures;
    check(runUntil([] { return !fileAssignments().contains(juce::String(kLearnt) + "=tone"); }, kValueWaitMs),
          "the settings file no longer holds the forgotten controller: " + fileText(file));
    check(fileAssignments().contains(juce::String(kPremapped) + "=mix"),
          "forgetting keeps the other assignment: " + fileText(file));
    // The controllers' messages are handled in order: once the second one
    // moved mix, the first one has been handled too.
    sendControllers(session, {{kLearnt, 5}, {kPremapped, 90}});
    check(waitForValue(session, "mix", 90.0f / 127.0f, kValueWaitMs), "the mapped controller moves mix after the forget");
    check(near(valueOf(session, "tone"), 64.0f / 127.0f), "the forgotten controller no longer moves tone (tone "
                                                              + juce::String(valueOf(session, "tone") * 127.0f)
                                                              + "/127)");
    window.close();
    return check.failures;
}

} // namespace test_host
