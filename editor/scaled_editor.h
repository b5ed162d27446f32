#pragma once

// The editor the host opens: a resizable window at a fixed aspect ratio whose
// only child is the panel, drawn through a scale transform (the panel keeps
// its natural size and layout). The scale is kept in the processor's live
// parameter state as "ui_scale", so the project saves it and the next
// opening restores it.
//
// Threads: message thread only.

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

#include "editor/editor_scale.h"

template <typename Panel, typename Processor>
class ScaledEditor : public juce::AudioProcessorEditor
{
public:
    // `state` is the processor's parameter state tree, read for the stored
    // scale; the scale is always written into the processor's current tree.
    ScaledEditor(Processor& processorToEdit, juce::ValueTree stateTree)
        : juce::AudioProcessorEditor(processorToEdit), owner(processorToEdit), panel(processorToEdit),
          state(std::move(stateTree))
    {
        addAndMakeVisible(panel);
        const int w = panel.getWidth();
        const int h = panel.getHeight();

        // The stored scale is read before any size is set: setting the
        // limits resizes the (still empty) window to the minimum.
        std::optional<juce::Rectangle<int>> userArea;
        if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
            userArea = display->userArea;
        const double scale = editor_scale::initial(state.getProperty("ui_scale"), userArea, w, h);

        setSize(juce::roundToInt(w * scale), juce::roundToInt(h * scale));
        setResizable(true, true);
        setResizeLimits(w / 2, h / 2, 2 * w, 2 * h);
        if (auto* limits = getConstrainer())
            limits->setFixedAspectRatio(static_cast<double>(w) / h);
        constructed = true;
        resized();
    }

    void resized() override
    {
        const float scale = static_cast<float>(getWidth()) / static_cast<float>(panel.getWidth());
        panel.setTransform(juce::AffineTransform::scale(scale));
        if (constructed)
            owner.getParameterState().state.setProperty("ui_scale", static_cast<double>(scale), nullptr);
    }

    Panel& getPanel() { return panel; }

private:
    Processor& owner;
    Panel panel;
    juce::ValueTree state;
    bool constructed = false;
};
