/*
 * Builds the MUTATE row and keeps it in step with the layer B worker. The AMOUNT bar and five
 * direction axes are bound to host parameters through attachments, so clicks and host changes meet
 * in one place. Each axis parameter holds 0, 1 or 2 (minus, off, plus), and onDirectionChanged
 * mirrors it into the two buttons' toggle states. MUTATE, UNDO and RESET only post a command
 * carrying the current layer B index. refresh and paint read the worker's atomics to set enable
 * states, the MUTATE caption and the status line.
 */
#include "editor/mutator.h"

#include "editor/contrast.h"
#include "processor/plugin/number_text.h"
#include "editor/strings_look.h"
#include "editor/theme.h"
#include "processor/plugin/layer_b_worker.h"
#include "processor/plugin/strings_processor.h"

#include <algorithm>
#include <cmath>

namespace
{

// One direction axis: its parameter id, the two button captions, whether plus sits on the left,
// and the phrase used in its tooltip.
struct Axis
{
    const char* parameter;
    const char* plus;
    const char* minus;
    bool plusOnLeft;
    const char* description;
};

// Axes appear left to right in this order. The constructor adds their buttons in pairs, which
// resized relies on.
const Axis kAxes[] = {
    {"dir_bright", "BRIGHT", "DARK", true, "brighter / darker"},
    {"dir_len", "LONG", "SHORT", false, "shorter / longer (release, sustain)"},
    {"dir_move", "MOVING", "STATIC", true, "more motion / calmer"},
    {"dir_aggr", "AGGRESSIVE", "SOFT", false, "softer / harder attack"},
    {"dir_dirt", "DIRTY", "CLEAN", true, "dirtier / cleaner"},
};

const char* const kAmountTooltip = "AMOUNT: how far one MUTATE goes (default 30 %).";
const char* const kMutateTooltip = "MUTATE: a new variation of the layer B sound in the chosen directions (it listens "
                                   "to candidates and picks the best). Each click goes further.";
const char* const kUndoTooltip = "UNDO: layer B back by one MUTATE (or RESET).";
const char* const kResetTooltip = "RESET: layer B back to the preset as it was loaded (UNDO takes it back).";

juce::String ellipsis()
{
    return juce::String::fromUTF8("\xe2\x80\xa6");
}

} // namespace

StringsPanel::Mutator::Mutator(StringsProcessor& p)
    : processor(p), mutateButton("MUTATE"), undoButton("UNDO"), resetButton("RESET")
{
    auto& state = processor.getParameterState();

    amountSlider.setSliderStyle(juce::Slider::LinearBar);
    amountSlider.setTextBoxStyle(juce::Slider::TextBoxBelow, false, 80, 20);
    applyAmountColours();
    amountAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(state, "b_amount",
                                                                                               amountSlider);
    // Alt-click or double-click returns AMOUNT to 0.3, the 30 % default its tooltip names.
    amountSlider.setDoubleClickReturnValue(true, 0.3, juce::ModifierKeys::altModifier);
    amountSlider.textFromValueFunction = [](double v) { return formatAmount(v); };
    // Typed text is read as the box shows it, in percent; text without a
    // number keeps the value.
    amountSlider.valueFromTextFunction = [this](const juce::String& text) {
        double v = 0.0;
        return parseAmount(text, v) ? v : amountSlider.getValue();
    };
    // The text functions are set after the attachment has given the slider its value, so the box
    // is redrawn once to show the "AMOUNT  30 %" form.
    amountSlider.updateText();
    amountSlider.setTooltip(kAmountTooltip);
    addAndMakeVisible(amountSlider);

    for (const auto& axis : kAxes)
    {
        auto* parameter = state.getParameter(axis.parameter);
        auto* plus = new juce::TextButton(axis.plus);
        auto* minus = new juce::TextButton(axis.minus);
        // Buttons are stored left then right, not plus then minus, so directionButtons[2i] is
        // always an axis's left button. The lambdas keep plus and minus by role.
        auto* left = axis.plusOnLeft ? plus : minus;
        auto* right = axis.plusOnLeft ? minus : plus;
        directionButtons.add(left);
        directionButtons.add(right);
        left->setConnectedEdges(juce::Button::ConnectedOnRight);
        right->setConnectedEdges(juce::Button::ConnectedOnLeft);
        auto* attachment = directionAttachments.add(new juce::ParameterAttachment(
            *parameter, [this, plus, minus](float v) { onDirectionChanged(*plus, *minus, v); }, nullptr));
        const auto tooltip = juce::String("MUTATE direction: ") + axis.description +
                             ". Click again to turn it off. Several axes can be on at once.";
        for (auto* button : {plus, minus})
        {
            button->setTooltip(tooltip);
            addAndMakeVisible(button);
        }
        plus->onClick = [this, plus, attachment] { onPlusClicked(*plus, *attachment); };
        minus->onClick = [this, minus, attachment] { onMinusClicked(*minus, *attachment); };
        // Sent last, once both click hooks exist, so the toggle states match the stored parameter
        // value from the start.
        attachment->sendInitialUpdate();
    }

    mutateButton.getProperties().set("big", true);
    mutateButton.setTooltip(kMutateTooltip);
    undoButton.setTooltip(kUndoTooltip);
    resetButton.setTooltip(kResetTooltip);
    mutateButton.onClick = [this] { onMutateClicked(); };
    undoButton.onClick = [this] { onUndoClicked(); };
    resetButton.onClick = [this] { onResetClicked(); };
    addAndMakeVisible(mutateButton);
    addAndMakeVisible(undoButton);
    addAndMakeVisible(resetButton);

    refresh();
}

StringsPanel::Mutator::AmountColours StringsPanel::Mutator::amountColours()
{
    // The bar's label lies over both its fill and its empty track: the text
    // colour is made readable on the track, and the fill is as strong as it
    // can be (up to 45 % of the accent) while the text stays readable on it.
    AmountColours colours;
    colours.text = contrast::readable(Palette::text, Palette::control);
    // The fill starts at 45 % accent alpha and drops one percent at a time until the text reaches
    // the minimum contrast over it. If no step passes, the loop ends with the fill at 1 %.
    for (int percent = 45; percent > 0; --percent)
    {
        colours.fill = Palette::accent2.withAlpha(static_cast<float>(percent) / 100.0f);
        if (contrast::ratio(colours.text, contrast::over(colours.fill, Palette::control)) >= contrast::kMinimum)
            break;
    }
    return colours;
}

void StringsPanel::Mutator::applyAmountColours()
{
    const auto colours = amountColours();
    amountSlider.setColour(juce::Slider::trackColourId, colours.fill);
    amountSlider.setColour(juce::Slider::backgroundColourId, Palette::control);
    amountSlider.setColour(juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    amountSlider.setColour(juce::Slider::textBoxTextColourId, colours.text);
    amountSlider.setColour(juce::Slider::thumbColourId, Palette::accent2);
}

juce::String StringsPanel::Mutator::formatAmount(double value)
{
    // Rounds to a whole percent: 0.304 shows as "AMOUNT  30 %".
    return "AMOUNT  " + juce::String(juce::roundToInt(value * 100.0)) + " %";
}

bool StringsPanel::Mutator::parseAmount(const juce::String& text, double& value)
{
    auto t = text.trim();
    if (t.startsWithIgnoreCase("AMOUNT"))
        t = t.substring(6).trim();
    if (t.endsWithChar('%'))
        t = t.dropLastCharacters(1).trim();
    if (t.isEmpty())
        return false;
    double percent = 0.0;
    if (!number_text::parse(t, percent))
        return false;
    // Numbers out of range clamp rather than fail: "150 %" gives 1.0.
    value = std::clamp(percent / 100.0, 0.0, 1.0);
    return true;
}

juce::String StringsPanel::Mutator::statusText(bool busy, bool mutating, int generation)
{
    // Mutating is checked before busy, so a running mutation reads as searching rather than
    // loading. The step count shows only when the worker is idle.
    if (mutating)
        return "searching for a new sound" + ellipsis();
    if (busy)
        return "loading layer B" + ellipsis();
    if (generation <= 0)
        return "layer B: original preset";
    return "layer B: mutated (" + juce::String(generation) + (generation == 1 ? " step)" : " steps)");
}

void StringsPanel::Mutator::onDirectionChanged(juce::TextButton& plus, juce::TextButton& minus, float value)
{
    // Parameter values 0, 1 and 2 become -1, 0 and +1. A value of 2 lights plus, 0 lights minus,
    // and 1 lights neither.
    const int d = juce::roundToInt(value) - 1;
    plus.setToggleState(d > 0, juce::dontSendNotification);
    minus.setToggleState(d < 0, juce::dontSendNotification);
}

void StringsPanel::Mutator::onPlusClicked(juce::TextButton& plus, juce::ParameterAttachment& attachment)
{
    // Clicking a lit plus turns the axis off (1). Otherwise the click sets plus (2), which also
    // replaces a lit minus. Only the parameter is set here; the lit states come from
    // onDirectionChanged.
    attachment.setValueAsCompleteGesture(plus.getToggleState() ? 1.0f : 2.0f);
}

void StringsPanel::Mutator::onMinusClicked(juce::TextButton& minus, juce::ParameterAttachment& attachment)
{
    attachment.setValueAsCompleteGesture(minus.getToggleState() ? 1.0f : 0.0f);
}

void StringsPanel::Mutator::post(int kind)
{
    auto* layerB = processor.getLayerBParameter();
    // The layer B choice is read from its host parameter, denormalised and rounded. It is 0 when
    // the processor has no such parameter.
    const int index = layerB == nullptr ? 0 : juce::roundToInt(layerB->convertFrom0to1(layerB->getValue()));
    processor.getWorker().post({kind, index, {}});
    refresh();
}

void StringsPanel::Mutator::onMutateClicked()
{
    post(StringsProcessor::BWorker::mutate);
}

void StringsPanel::Mutator::onUndoClicked()
{
    post(StringsProcessor::BWorker::undo);
}

void StringsPanel::Mutator::onResetClicked()
{
    post(StringsProcessor::BWorker::revert);
}

void StringsPanel::Mutator::refresh()
{
    auto& worker = processor.getWorker();
    const bool busy = worker.busy.load();
    mutateButton.setEnabled(!busy);
    // UNDO needs history, and RESET needs at least one mutation step. All three buttons are off
    // while the worker is busy.
    undoButton.setEnabled(!busy && worker.historySize.load() > 0);
    resetButton.setEnabled(!busy && worker.generation.load() > 0);
    mutateButton.setButtonText(busy ? ellipsis() : juce::String("MUTATE"));
    // The buttons repaint themselves when they change; the status line is
    // repainted when its text does.
    const auto status = statusText(busy, worker.mutating.load(), worker.generation.load());
    // Only the header strip is repainted, and only when the text changes, so the 10 Hz refresh
    // does not redraw the whole row.
    if (status != shownStatus)
    {
        shownStatus = status;
        repaint(getStatusArea());
    }
}

juce::Rectangle<int> StringsPanel::Mutator::getStatusArea() const
{
    // The top 30 pixels, or the whole height when the component is shorter. paint draws the title
    // and status in the same strip.
    return getLocalBounds().withHeight(std::min(getHeight(), 30));
}

void StringsPanel::Mutator::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds();
    const auto b = bounds.toFloat();
    drawPanelBox(g, b);

    // The AMOUNT bar's empty part, so the whole bar reads as one control.
    g.setColour(Palette::control);
    g.fillRoundedRectangle(amountSlider.getBounds().toFloat(), 4.0f);

    const int x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
    const int hh = std::min(h, 30);
    const int innerLeft = x + 18;
    const int innerWidth = std::max(0, w - 36);

    g.setColour(Palette::accent2);
    // The 6 px dot is centred on the header strip, hence the 3.
    g.fillEllipse(static_cast<float>(x + 18), static_cast<float>(y + hh / 2 - 3), 6.0f, 6.0f);

    g.setColour(Palette::text.withAlpha(0.8f));
    g.setFont(juce::Font(12.0f, juce::Font::bold).withExtraKerningFactor(0.25f));
    g.drawText("MUTATE", juce::Rectangle<int>(x + 32, y, std::max(0, innerLeft + innerWidth - (x + 32)), hh),
               juce::Justification::centredLeft, true);

    auto& worker = processor.getWorker();
    // paint stores the text it draws, so refresh compares against what is actually on screen.
    shownStatus = statusText(worker.busy.load(), worker.mutating.load(), worker.generation.load());
    g.setColour(contrast::readable(Palette::dimText.withAlpha(0.8f), Palette::box));
    g.setFont(juce::Font(11.5f, juce::Font::italic));
    g.drawText(shownStatus, juce::Rectangle<int>(innerLeft, y, innerWidth, hh), juce::Justification::centredRight,
               true);
}

void StringsPanel::Mutator::resized()
{
    auto area = getLocalBounds().withTrimmedLeft(16).withTrimmedRight(16);
    if (area.getWidth() < 0)
        area.setWidth(0);
    // The 34 px control row is centred below a 34 px header band, with 10 px kept at the bottom.
    // At height 120, r is 76 and the row starts 55 px down.
    const int r = std::max(0, area.getHeight() - 34 - 10);
    const int y = area.getY() + 34 + (r - 34) / 2;
    area = juce::Rectangle<int>(area.getX(), y, area.getWidth(), 34);

    auto cut = area.removeFromLeft(std::min(150, area.getWidth()));
    amountSlider.setBounds(cut.getX() + (cut.getWidth() - 150) / 2, y, 150, 34);
    area.removeFromLeft(std::min(14, area.getWidth()));

    // The commands take up to 360 px from the right: RESET 90, a gap of 8, UNDO 90, a gap of 14,
    // and MUTATE the remaining 158 at full width.
    auto commands = area.removeFromRight(std::min(360, area.getWidth()));
    resetButton.setBounds(commands.removeFromRight(std::min(90, commands.getWidth())));
    commands.removeFromRight(std::min(8, commands.getWidth()));
    undoButton.setBounds(commands.removeFromRight(std::min(90, commands.getWidth())));
    commands.removeFromRight(std::min(14, commands.getWidth()));
    mutateButton.setBounds(commands);
    area.removeFromRight(std::min(14, area.getWidth()));

    const int k = directionButtons.size() / 2;
    const int m = area.getWidth();
    // Too narrow for the gaps: the axes shrink to nothing rather than to
    // negative widths.
    const int a = std::max(0, (m - 12 * (k - 1)) / std::max(1, k));
    for (int i = 0; i < k; ++i)
    {
        if (i > 0)
            area.removeFromLeft(std::min(12, area.getWidth()));
        auto axis = area.removeFromLeft(std::min(a, area.getWidth()));
        directionButtons[2 * i]->setBounds(axis.removeFromLeft(std::min(axis.getWidth(), a / 2)));
        directionButtons[2 * i + 1]->setBounds(axis);
    }
}
