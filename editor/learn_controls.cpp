/*
 * Both controls send a right-button press only to onRightClick and record it in rightDown. While
 * that flag is set, drag and release skip the base class, so the control neither moves nor clicks.
 * Each release clears the flag.
 */
#include "editor/learn_controls.h"

void LearnSlider::mouseDown(const juce::MouseEvent& e)
{
    rightDown = e.mods.isRightButtonDown();
    if (!rightDown)
        juce::Slider::mouseDown(e);
    else if (onRightClick)
        onRightClick();
}

void LearnSlider::mouseDrag(const juce::MouseEvent& e)
{
    if (!rightDown)
        juce::Slider::mouseDrag(e);
}

void LearnSlider::mouseUp(const juce::MouseEvent& e)
{
    if (!rightDown)
        juce::Slider::mouseUp(e);
    // Cleared after every release, whichever button it was, so the next left press starts fresh.
    rightDown = false;
}

void LearnSlider::mouseDoubleClick(const juce::MouseEvent& e)
{
    if (!e.mods.isRightButtonDown())
        juce::Slider::mouseDoubleClick(e);
}

void LearnButton::mouseDown(const juce::MouseEvent& e)
{
    rightDown = e.mods.isRightButtonDown();
    if (!rightDown)
        juce::TextButton::mouseDown(e);
    else if (onRightClick)
        onRightClick();
}

void LearnButton::mouseDrag(const juce::MouseEvent& e)
{
    if (!rightDown)
        juce::TextButton::mouseDrag(e);
}

void LearnButton::mouseUp(const juce::MouseEvent& e)
{
    if (!rightDown)
        juce::TextButton::mouseUp(e);
    rightDown = false;
}
