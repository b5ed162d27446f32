#pragma once

// A knob's dial and a switch's choice button that hand a right-button press
// to a hook (the MIDI-learn menu) instead of moving or clicking.
//
// Threads: message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class LearnSlider : public juce::Slider
{
public:
    std::function<void()> onRightClick;
    bool rightDown = false;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
};

class LearnButton : public juce::TextButton
{
public:
    std::function<void()> onRightClick;
    bool rightDown = false;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
};
