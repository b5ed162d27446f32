#pragma once

// A knob's dial and a switch's choice button that hand a right-button press
// to a hook (the MIDI-learn menu) instead of moving or clicking, also when
// two right-button presses come quickly one after the other.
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
    // A second right-button press soon after the first is a right double
    // click: it neither returns the dial to its default nor moves it.
    void mouseDoubleClick(const juce::MouseEvent& e) override;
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
