#pragma once

// Helpers for the editor tests: the editor and panel created directly on a
// processor, controls found by parameter id, synthetic mouse events, and the
// message loop run until it is idle.

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

#include "editor/choice_switch.h"
#include "editor/knob.h"
#include "editor/scaled_editor.h"
#include "editor/strings_panel.h"
#include "processor/plugin/strings_processor.h"

namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace editor_test
{

using Editor = ScaledEditor<StringsPanel, StringsProcessor>;

// Delivers every message waiting on the message thread.
inline void runMessages()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
    {
    }
}

// Runs the message loop until `done` holds; false when `timeoutMs` passes
// first.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 60000)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        runMessages();
        juce::Thread::sleep(5);
    }
    return true;
}

inline std::unique_ptr<Editor> openEditor(StringsProcessor& p)
{
    std::unique_ptr<Editor> editor(dynamic_cast<Editor*>(p.createEditor()));
    runMessages();
    return editor;
}

inline StringsPanel::Knob* findKnob(StringsPanel& panel, const juce::String& id)
{
    for (const auto& knob : panel.getKnobs())
        if (knob->parameterId == id)
            return knob.get();
    return nullptr;
}

inline StringsPanel::Switch* findSwitch(StringsPanel& panel, const juce::String& id)
{
    for (const auto& choice : panel.getSwitches())
        if (choice->parameterId == id)
            return choice.get();
    return nullptr;
}

inline juce::RangedAudioParameter& parameter(StringsProcessor& p, const char* id)
{
    return *p.getParameterState().getParameter(id);
}

// A mouse event on `target` at `position` (its local coordinates).
inline juce::MouseEvent mouseEvent(juce::Component& target, juce::Point<float> position, juce::Point<float> downAt,
                                   juce::ModifierKeys mods, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &target, &target, now,
                            downAt, now, 1, dragged);
}

#ifdef ORVEL_SCREENSHOT_DIR
// Writes `image` as a PNG named `fileName` into the screenshot folder (kept
// for people to look at); false when it cannot be written.
inline bool saveScreenshot(const juce::Image& image, const juce::String& fileName)
{
    const juce::File dir(ORVEL_SCREENSHOT_DIR);
    dir.createDirectory();
    const auto file = dir.getChildFile(fileName);
    file.deleteFile();
    juce::FileOutputStream out(file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream(image, out);
}
#endif

// Presses at `from`, drags to `to` and lets go, with the given button.
inline void drag(juce::Component& target, juce::Point<float> from, juce::Point<float> to,
                 juce::ModifierKeys::Flags button = juce::ModifierKeys::leftButtonModifier)
{
    const juce::ModifierKeys mods(button);
    target.mouseDown(mouseEvent(target, from, from, mods, false));
    const auto middle = from + (to - from) * 0.5f;
    target.mouseDrag(mouseEvent(target, middle, from, mods, true));
    target.mouseDrag(mouseEvent(target, to, from, mods, true));
    target.mouseUp(mouseEvent(target, to, from, mods, true));
}

} // namespace editor_test
