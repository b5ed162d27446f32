/*
 * Builds a row of joined buttons, one per choice of a host parameter, and keeps it in step with
 * that parameter through a ParameterAttachment. A click writes the button's index as one complete
 * gesture. The attachment's callback then sets the toggles, so the row shows the parameter's value
 * rather than its own clicks. A right click on any button goes to the owner's onRightClick, when
 * one is set.
 */
#include "editor/choice_switch.h"

#include "editor/theme.h"
#include "processor/core/param_spec.h"

#include <algorithm>

StringsPanel::Switch::Switch(juce::AudioProcessorValueTreeState& state, const ParamSpec& row)
    : caption(juce::String::fromUTF8(row.name)), parameterId(row.id)
{
    auto* parameter = state.getParameter(row.id);
    const int n = static_cast<int>(row.choices.size());
    for (int i = 0; i < n; ++i)
    {
        auto* button = new LearnButton();
        button->setButtonText(juce::String::fromUTF8(row.choices[static_cast<size_t>(i)].c_str()));
        button->onRightClick = [this] { onChoiceRightClicked(); };
        // Toggles change only in onValueChanged, so the lit button always follows the parameter.
        button->setClickingTogglesState(false);
        // Only the inner edges are joined: with three choices, button 0 connects on its right,
        // button 1 on both sides and button 2 on its left.
        button->setConnectedEdges((i + 1 < n ? juce::Button::ConnectedOnRight : 0) |
                                  (i > 0 ? juce::Button::ConnectedOnLeft : 0));
        button->setTooltip(juce::String::fromUTF8(row.description));
        button->onClick = [this, i] { onChoiceClicked(i); };
        buttons.add(button);
        addAndMakeVisible(button);
    }
    // Without a parameter of this id the buttons still show, but clicks do nothing because the
    // attachment stays null.
    if (parameter != nullptr)
    {
        attachment = std::make_unique<juce::ParameterAttachment>(
            *parameter, [this](float value) { onValueChanged(value); }, nullptr);
        // Lights the button for the current value straight away.
        attachment->sendInitialUpdate();
    }
}

void StringsPanel::Switch::onChoiceClicked(int index)
{
    if (attachment != nullptr)
        attachment->setValueAsCompleteGesture(static_cast<float>(index));
}

void StringsPanel::Switch::onChoiceRightClicked()
{
    if (onRightClick)
        onRightClick();
}

void StringsPanel::Switch::onValueChanged(float value)
{
    // The value is a choice index; rounding picks the nearest one, and an index outside the row
    // lights no button.
    const int chosen = juce::roundToInt(value);
    for (int i = 0; i < buttons.size(); ++i)
        buttons[i]->setToggleState(i == chosen, juce::dontSendNotification);
}

void StringsPanel::Switch::paint(juce::Graphics& g)
{
    g.setColour(Palette::text.withAlpha(0.9f));
    g.setFont(juce::Font(12.0f, juce::Font::bold).withExtraKerningFactor(0.12f));
    g.drawText(caption.toUpperCase(), getLocalBounds().removeFromTop(std::min(18, getHeight())),
               juce::Justification::centred, true);
}

void StringsPanel::Switch::resized()
{
    const int n = buttons.size();
    // Above 22 pixels of height, the 30-pixel buttons are centred below the 22-pixel caption band:
    // at height 60, top = 22 + (60 - 52) / 2 = 26.
    const int top = getHeight() > 22 ? 22 + (getHeight() - 52) / 2 : 7;
    // With no choices, the divisor of 1 avoids a division by zero. Leftover pixels stay empty at
    // the right: width 100 with 3 buttons gives 33 each and 1 spare.
    const int width = getWidth() / std::max(1, n);
    for (int i = 0; i < n; ++i)
        buttons[i]->setBounds(i * width, top, width, 30);
}
