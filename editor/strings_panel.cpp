/*
 * Builds the editor's main panel and keeps it in step with the processor. The constructor creates
 * every control in display order, registering each knob and switch in both a section list and the
 * MIDI-learn list. It then wires the preset bar, picker, gear, settings and theme-dot callbacks to
 * private handlers, which forward to the processor or reapply the theme. resized() asks
 * panel_layout for every rectangle from a description built by layoutInput(). paint() draws a
 * cached background plus the title and section boxes. A 10 Hz timer refreshes the MUTATE row, and
 * a change listener on MidiControl keeps the keyboard's channel and the settings overlay current.
 */
#include "editor/strings_panel.h"

#include "editor/strings_look.h"

#include "editor/choice_switch.h"
#include "editor/contrast.h"
#include "editor/gear.h"
#include "editor/knob.h"
#include "editor/mutator.h"
#include "editor/picker.h"
#include "editor/settings_overlay.h"
#include "editor/role_presets.h"
#include "editor/theme.h"
#include "editor/theme_dots.h"
#include "processor/core/param_spec.h"
#include "processor/core/preset_list.h"
#include "processor/plugin/layer_b_worker.h"
#include "processor/plugin/number_text.h"
#include "processor/plugin/strings_processor.h"

#include <algorithm>
#include <cmath>

namespace
{

const char* const kRoleTooltip = "Starting point: sets every knob for this kind of sound. Then keep turning.";
const char* const kGearTooltip = "Settings: MIDI channel, pitch bend range, tune, MIDI learn.";
const char* const kPanicTooltip = "PANIC: stops every note at once, sustain pedal included, and silences what is "
                                  "still ringing (release, echo, reverb).";

// Looks a parameter row up by id; the id must name a row of ParamSpec's table, since the index is
// used unchecked.
const ParamSpec& findRow(const char* id)
{
    return ParamSpec::getTable()[static_cast<size_t>(ParamSpec::indexOf(id))];
}

// The keyboard's MIDI channel: a stored channel below 1 (for example 0) plays on channel 1, and
// any other value is used as it is.
int keyboardChannel(const MidiControl& control)
{
    return std::max(1, static_cast<int>(control.channel.load()));
}

} // namespace

// The tooltip window is created with this panel as parent and a 400 ms delay.
StringsPanel::StringsPanel(StringsProcessor& p)
    : processor(p),
      look(),
      tooltips(this, 400),
      keyboard(p.getKeyboardState(), juce::MidiKeyboardComponent::horizontalKeyboard),
      presetBar(p.getParameterState(), "BRELL AUDIO", "Orvel Strings", juce::File())
{
    panic.setButtonText("PANIC");
    // Set before any child is added, so every child inherits this look-and-feel.
    setLookAndFeel(&look);

    // Sections are listed in display order; that order drives both layoutInput() and the
    // per-section rectangles that resized() assigns.
    addSection("VOICE", {addKnob("register", false, nullptr), addKnob("bow", false, nullptr),
                         addKnob("glass", false, nullptr), addSwitch("octave")});
    addSection("COLOUR", {addKnob("tone", false, nullptr), addKnob("ensemble", true, nullptr),
                          addKnob("motion", false, nullptr)});
    addSection("SHAPE", {addKnob("swell", false, "A"), addKnob("decay", false, "D"), addKnob("sustain", false, "S"),
                         addKnob("release", false, "R")});

    picker = std::make_unique<Picker>(processor.getParameterState());
    // Choosing the picker's current entry again does not change the parameter, so reselecting is
    // routed here separately.
    picker->comboBox.onReselected = [this] { onLayerBPresetChosenAgain(); };
    addAndMakeVisible(*picker);
    addSection("LAYER B", {picker.get(), addSwitch("b_pitch"), addKnob("b_attack", true, "A"),
                           addKnob("b_decay", true, "D"), addKnob("b_sustain", true, "S"),
                           addKnob("b_release", true, "R"), addKnob("mix", true, nullptr)});
    addSection("ROOM", {addKnob("space", true, nullptr), addKnob("volume", false, nullptr), addSwitch("mode")});

    mutator = std::make_unique<Mutator>(processor);
    addAndMakeVisible(*mutator);

    const auto& roles = RolePreset::roles();
    const int roleCount = static_cast<int>(roles.size());
    for (int i = 0; i < roleCount; ++i)
    {
        auto* button = roleButtons.add(new juce::TextButton(roles[static_cast<size_t>(i)].name));
        // Joins the buttons into one strip: with three roles, the first is connected on its right,
        // the middle on both sides and the last on its left.
        button->setConnectedEdges((i > 0 ? juce::Button::ConnectedOnLeft : 0) |
                                  (i + 1 < roleCount ? juce::Button::ConnectedOnRight : 0));
        button->setTooltip(kRoleTooltip);
        // The index is captured by value, so each button applies its own role.
        button->onClick = [this, i] { onRoleClicked(i); };
        addAndMakeVisible(button);
    }

    presetBar.getExtra = [this] { return getPresetExtra(); };
    // A static function, because the legacy-index mapping needs no panel state.
    presetBar.fixValue = &StringsPanel::fixPresetValue;
    presetBar.loadExtra = [this](const juce::String& text) { loadPresetExtra(text); };
    presetBar.onLoaded = [this] { onPresetLoaded(); };
    addAndMakeVisible(presetBar);

    gear = std::make_unique<Gear>();
    gear->setTooltip(kGearTooltip);
    gear->setClickingTogglesState(false);
    gear->onClick = [this] { onGearClicked(); };
    addAndMakeVisible(*gear);

    panic.setTooltip(kPanicTooltip);
    panic.onClick = [this] { onPanicClicked(); };
    addAndMakeVisible(panic);

    settings = std::make_unique<Settings>(processor.getMidiControl());
    settings->onClose = [this] { onSettingsClosed(); };
    settings->onTheme = [this](int index) { onSettingsThemeChosen(index); };

    themeDots = std::make_unique<ThemeDots>();
    themeDots->setMouseCursor(juce::MouseCursor::PointingHandCursor);
    themeDots->onPick = [this](int index) { onThemeDotPicked(index); };
    addAndMakeVisible(*themeDots);
    // Added hidden and after the theme dots, so it lies above them; setSettingsVisible() brings it
    // in front of the keyboard too, which is added later.
    addChildComponent(*settings);

    processor.getMidiControl().addChangeListener(this);
    keyboard.setMidiChannel(keyboardChannel(processor.getMidiControl()));

    // Fills the Palette and every colour id before the first paint.
    applyTheme();

    // Notes 24 to 95 inclusive: 72 keys, six octaves.
    keyboard.setAvailableRange(24, 95);
    keyboard.setOctaveForMiddleC(4);
    keyboard.setKeyPressBaseOctave(4);
    addAndMakeVisible(keyboard);

    setSize(panel_layout::kPanelWidth, panel_layout::kPanelHeight);
    // Drives timerCallback(), which refreshes the MUTATE row ten times a second.
    startTimerHz(10);
    // Deferred because a component can only take keyboard focus once it is showing, which it is
    // not yet inside its own constructor.
    focusKeyboardAsync();
}

StringsPanel::~StringsPanel()
{
    // Stopped first, so no refresh of the MUTATE row runs while the panel is being torn down.
    stopTimer();
    processor.getMidiControl().removeChangeListener(this);
    // A learn armed in this editor ends with it.
    processor.getMidiControl().cancelLearn();
    // Detaches the member `look` before it is destroyed, so the panel no longer points at a dead
    // look-and-feel.
    setLookAndFeel(nullptr);
}

StringsPanel::Knob* StringsPanel::addKnob(const char* id, bool hot, const char* shortLabel)
{
    const ParamSpec& row = findRow(id);
    knobs.push_back(std::make_unique<Knob>(processor.getParameterState(), row, hot, shortLabel));
    Knob* knob = knobs.back().get();
    addAndMakeVisible(*knob);
    // The id is copied into a juce::String, so the lambda does not hold the caller's char pointer.
    knob->slider.onRightClick = [this, parameterId = juce::String(id)] { showLearnMenu(parameterId); };
    // Each learnable pairs its parameter id with its component; paintOverChildren() and the learn
    // menu look controls up through this list.
    learnables.emplace_back(id, knob);
    return knob;
}

StringsPanel::Switch* StringsPanel::addSwitch(const char* id)
{
    const ParamSpec& row = findRow(id);
    switches.push_back(std::make_unique<Switch>(processor.getParameterState(), row));
    Switch* choice = switches.back().get();
    addAndMakeVisible(*choice);
    choice->onRightClick = [this, parameterId = juce::String(id)] { showLearnMenu(parameterId); };
    learnables.emplace_back(id, choice);
    return choice;
}

void StringsPanel::addSection(const char* title, std::vector<juce::Component*> items)
{
    // Subtitle and bounds start empty; resized() fills in the bounds.
    sections.push_back({title, {}, std::move(items), {}});
}

void StringsPanel::paintBackground(juce::Graphics& g) const
{
    // A radial glow of the first accent centred at (156, 10) with a radius of 420 (576 − 156),
    // fading from 9% alpha to none.
    g.fillAll(Palette::background);
    // The glow ends 420 pixels from its centre: only that square is filled.
    g.setGradientFill(juce::ColourGradient(Palette::accent1.withAlpha(0.09f), 156.0f, 10.0f,
                                           Palette::accent1.withAlpha(0.0f), 576.0f, 10.0f, true));
    // Beyond that radius the gradient is fully transparent, so only the enclosing 840-pixel square
    // is filled. On a 1860 × 480 panel, that clips to the area from (0, 0) to (576, 430).
    g.fillRect(getLocalBounds().getIntersection(juce::Rectangle<int>(156 - 420, 10 - 420, 840, 840)));
}

void StringsPanel::paint(juce::Graphics& g)
{
    // The background glow is costly to draw: it is kept as an image, redrawn
    // when the palette (which another editor may change) or the size changes.
    if (background.getWidth() != getWidth() || background.getHeight() != getHeight() ||
        backgroundColours != std::make_pair(Palette::background, Palette::accent1))
    {
        // At least 1 × 1, so a zero-sized panel still yields a drawable image. RGB with no alpha
        // works because the background is filled opaquely.
        background = juce::Image(juce::Image::RGB, std::max(1, getWidth()), std::max(1, getHeight()), false);
        juce::Graphics cache(background);
        paintBackground(cache);
        // Remembers which colours the cache was drawn with, so a theme change forces a redraw even
        // at the same size.
        backgroundColours = {Palette::background, Palette::accent1};
    }
    g.drawImageAt(background, 0, 0);

    // The header is the top 64 pixels (less on a shorter panel), inset 24 pixels on each side.
    // "ORVEL" takes the first 128 pixels and "strings" the next 120.
    auto header = getLocalBounds().removeFromTop(std::min(64, getHeight())).reduced(24, 0);
    g.setColour(Palette::text);
    g.setFont(juce::Font(28.0f).withExtraKerningFactor(0.3f));
    g.drawText("ORVEL", header.removeFromLeft(128), juce::Justification::centredLeft, true);
    g.setColour(contrast::readable(Palette::accent1, Palette::background));
    g.setFont(juce::Font(28.0f, juce::Font::italic).withExtraKerningFactor(0.06f));
    g.drawText("strings", header.removeFromLeft(120), juce::Justification::centredLeft, true);

    for (const auto& section : sections)
    {
        const auto b = section.bounds.toFloat();
        drawPanelBox(g, b);

        auto strip = b.reduced(18.0f, 0.0f);
        // The title strip is the top 34 pixels of the box (or the whole box if it is shorter),
        // inset 18 pixels on each side.
        strip.setHeight(std::min(34.0f, b.getHeight()));
        const float hh = strip.getHeight();
        // COLOUR, LAYER B and ROOM get the second accent on their dot; VOICE and SHAPE get the
        // first.
        const bool second = section.title == "COLOUR" || section.title == "ROOM" || section.title == "LAYER B";
        g.setColour(second ? Palette::accent2 : Palette::accent1);
        // A 6-pixel dot at the strip's left edge, vertically centred on the strip.
        g.fillEllipse(b.getX() + 18.0f, b.getY() + hh / 2.0f - 3.0f, 6.0f, 6.0f);

        g.setColour(Palette::text.withAlpha(0.8f));
        g.setFont(juce::Font(12.0f, juce::Font::bold).withExtraKerningFactor(0.25f));
        // Trimming 14 pixels starts the title at box x + 32, clear of the dot, which spans x + 18
        // to x + 24.
        g.drawText(section.title, strip.withTrimmedLeft(14.0f), juce::Justification::centredLeft, true);
        g.setColour(contrast::readable(Palette::dimText.withAlpha(0.8f), Palette::box));
        g.setFont(juce::Font(11.5f, juce::Font::italic));
        // The subtitle shares the strip but is right-aligned, so it does not collide with the
        // left-aligned title.
        g.drawText(section.subtitle, strip, juce::Justification::centredRight, true);
    }
}

panel_layout::Input StringsPanel::layoutInput() const
{
    panel_layout::Input input;
    input.width = getWidth();
    input.height = getHeight();
    input.roleCount = roleButtons.size();
    input.themeCount = static_cast<int>(Theme::table().size());
    for (const auto& section : sections)
    {
        std::vector<panel_layout::Item> items;
        for (auto* component : section.items)
        {
            panel_layout::Item item;
            // Picker is tested first. A component matching none of the three casts keeps the
            // Item's default kind.
            if (dynamic_cast<Picker*>(component) != nullptr)
                item.kind = panel_layout::Item::picker;
            else if (auto* knob = dynamic_cast<Knob*>(component))
                item.kind = knob->small ? panel_layout::Item::smallKnob : panel_layout::Item::knob;
            else if (auto* choice = dynamic_cast<Switch*>(component))
            {
                item.kind = panel_layout::Item::choiceSwitch;
                // A switch reports how many choices it shows, so the layout can size it.
                item.choices = choice->buttons.size();
            }
            items.push_back(item);
        }
        input.sections.push_back(std::move(items));
    }
    return input;
}

void StringsPanel::resized()
{
    layout = panel_layout::compute(layoutInput());
    // Both counts bound the loop, so a mismatch between role buttons and layout rectangles never
    // indexes past either one.
    for (int i = 0; i < roleButtons.size() && i < static_cast<int>(layout.roleButtons.size()); ++i)
        roleButtons[i]->setBounds(layout.roleButtons[static_cast<size_t>(i)]);
    panic.setBounds(layout.panic);
    presetBar.setBounds(layout.presetBar);
    gear->setBounds(layout.gear);
    settings->setBounds(layout.settings);
    mutator->setBounds(layout.mutator);
    themeDots->setBounds(layout.themeDots);
    keyboard.setBounds(layout.keyboard);
    keyboard.setKeyWidth(static_cast<float>(layout.keyWidth));
    for (size_t s = 0; s < sections.size() && s < layout.sections.size(); ++s)
    {
        sections[s].bounds = layout.sections[s];
        for (size_t i = 0; i < sections[s].items.size(); ++i)
            sections[s].items[i]->setBounds(layout.items[s][i]);
    }
}

void StringsPanel::applyRole(int role)
{
    const auto& roles = RolePreset::roles();
    // An out-of-range role changes nothing, not even the buttons' toggle states.
    if (role < 0 || role >= static_cast<int>(roles.size()))
        return;
    auto& state = processor.getParameterState();
    for (const auto& [id, value] : roles[static_cast<size_t>(role)].values)
    {
        auto* parameter = state.getParameter(id);
        const int row = ParamSpec::indexOf(id);
        // Ids that are not host parameters or not in ParamSpec's table are skipped, and the rest
        // of the role is still applied.
        if (parameter == nullptr || row < 0)
            continue;
        // Choice parameters store their values as choice indices and are converted to 0..1 here.
        // Values for every other parameter are passed as they are, as normalised values.
        const bool choice = !ParamSpec::getTable()[static_cast<size_t>(row)].choices.empty();
        // Each value is wrapped in its own begin/end gesture, so the host sees one discrete change
        // per parameter.
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost(choice ? parameter->convertTo0to1(value) : value);
        parameter->endChangeGesture();
    }
    for (int i = 0; i < roleButtons.size(); ++i)
        roleButtons[i]->setToggleState(i == role, juce::dontSendNotification);
    keyboard.grabKeyboardFocus();
}

void StringsPanel::applyTheme()
{
    const auto& themes = Theme::table();
    // The stored theme index is clamped into the table; with five themes, an index of 7 selects
    // theme 4 and −1 selects theme 0.
    const auto& theme = themes[static_cast<size_t>(std::clamp(Theme::currentIndex(), 0, int(themes.size()) - 1))];
    Theme::applyToPalette(theme);
    // The Palette must be filled before the look reads its colours from it.
    look.applyColours();

    // Colours set on a component itself take precedence over the look-and-feel's, so these are
    // renewed on every theme change.
    panic.setColour(juce::TextButton::textColourOffId, theme.colour(Theme::panicText));

    keyboard.setColour(juce::MidiKeyboardComponent::whiteNoteColourId, theme.colour(Theme::keyWhite));
    keyboard.setColour(juce::MidiKeyboardComponent::blackNoteColourId, theme.colour(Theme::keyBlack));
    keyboard.setColour(juce::MidiKeyboardComponent::keySeparatorLineColourId, theme.colour(Theme::keySeparator));
    keyboard.setColour(juce::MidiKeyboardComponent::keyDownOverlayColourId, Palette::accent1.withAlpha(0.85f));
    keyboard.setColour(juce::MidiKeyboardComponent::mouseOverKeyOverlayColourId, Palette::accent1.withAlpha(0.25f));
    keyboard.setColour(juce::MidiKeyboardComponent::shadowColourId, juce::Colours::black.withAlpha(0.4f));

    for (auto& knob : knobs)
        knob->slider.setColour(juce::Slider::textBoxTextColourId, Knob::valueTextColour());

    // The AMOUNT bar follows the theme too, so a theme picked while the
    // editor is open leaves no colour of the previous one.
    mutator->applyAmountColours();

    settings->tuneSlider.setColour(juce::Slider::trackColourId, Palette::accent1);
    settings->tuneSlider.setColour(juce::Slider::backgroundColourId, Palette::control);
    settings->tuneSlider.setColour(juce::Slider::thumbColourId, Palette::text);
    settings->tuneSlider.setColour(juce::Slider::textBoxTextColourId, Palette::text);
    settings->mapList.setColour(juce::ListBox::backgroundColourId, Palette::background.withAlpha(0.6f));
    settings->mapList.setColour(juce::ListBox::outlineColourId, Palette::outline);
    // Combo ids start at 1, so theme index i is item i + 1. The combo is set without a
    // notification, so onTheme is not fired back.
    settings->themeCombo.setSelectedId(Theme::currentIndex() + 1, juce::dontSendNotification);
    settings->repaint();

    themeDots->repaint();
    // Tells every child the look changed, so they pick up the new colours.
    sendLookAndFeelChange();
    repaint();
}

void StringsPanel::timerCallback()
{
    mutator->refresh();
}

void StringsPanel::changeListenerCallback(juce::ChangeBroadcaster*)
{
    // MidiControl's change may include a new channel, so the keyboard's channel is re-read on
    // every notification.
    keyboard.setMidiChannel(keyboardChannel(processor.getMidiControl()));
    // A hidden overlay is refreshed when it is shown instead.
    if (settings->isVisible())
        settings->refresh();
    repaint();
}

void StringsPanel::setSettingsVisible(bool show)
{
    settings->setVisible(show);
    gear->setToggleState(show, juce::dontSendNotification);
    if (show)
    {
        settings->refresh();
        // Passing false brings the overlay in front without taking keyboard focus.
        settings->toFront(false);
        repaint();
        return;
    }
    repaint();
    // Focus returns to the on-screen keyboard once the overlay is hidden.
    keyboard.grabKeyboardFocus();
}

void StringsPanel::onGearClicked()
{
    // Toggles the overlay, so the gear opens and closes it.
    setSettingsVisible(!settings->isVisible());
}

void StringsPanel::onSettingsClosed()
{
    settings->setVisible(false);
    gear->setToggleState(false, juce::dontSendNotification);
    repaint();
    keyboard.grabKeyboardFocus();
}

void StringsPanel::onSettingsThemeChosen(int index)
{
    Theme::setCurrent(index, true);
    applyTheme();
}

juce::String StringsPanel::getPresetExtra()
{
    // The patch a saved state would carry: the mutated or restored patch, or
    // a restore posted and not yet applied; empty for the preset as stored.
    return juce::String::fromUTF8(processor.getWorker().patchTextForState().c_str());
}

double StringsPanel::fixPresetValue(const juce::String& id, double value, const juce::XmlElement& root)
{
    // Only presets whose "fmt" attribute is below 2 (a missing attribute counts as 0) have their
    // layer B index mapped. The value is clamped to ±1e6 before rounding to keep the int
    // conversion in range; for example, 3.6 rounds to 4 and is then passed to mapLegacyIndex(4).
    if (id == "layer_b" && number_text::intAttribute(root, "fmt", 0) < 2)
        return static_cast<double>(PresetList::mapLegacyIndex(static_cast<int>(std::lround(std::clamp(value, -1.0e6, 1.0e6)))));
    return value;
}

void StringsPanel::loadPresetExtra(const juce::String& text)
{
    // A text such as getPresetExtra() produced; the processor's restoreLayerB takes it in.
    processor.restoreLayerB(text);
}

void StringsPanel::onLayerBPresetChosenAgain()
{
    // The preset as stored, again: the "layer_b" value did not change, so
    // the worker is asked directly.
    processor.restoreLayerB({});
}

void StringsPanel::onPresetLoaded()
{
    // A loaded preset matches no role, so every role button is shown off.
    for (auto* button : roleButtons)
        button->setToggleState(false, juce::dontSendNotification);
    keyboard.grabKeyboardFocus();
}

void StringsPanel::onRoleClicked(int role)
{
    applyRole(role);
}

void StringsPanel::onPanicClicked()
{
    // Only raises the processor's request flag. Repeated clicks before the flag is taken simply
    // leave it set.
    processor.getMidiControl().panicRequest.exchange(true);
    keyboard.grabKeyboardFocus();
}

void StringsPanel::onThemeDotPicked(int index)
{
    Theme::setCurrent(index, true);
    applyTheme();
}

void StringsPanel::focusKeyboardAsync()
{
    // The SafePointer makes the posted call do nothing if the panel is deleted before it runs.
    juce::MessageManager::callAsync([safe = juce::Component::SafePointer<StringsPanel>(this)] {
        if (safe != nullptr)
            safe->keyboard.grabKeyboardFocus();
    });
}
