#pragma once

// The editor's panel, always 1860 x 480 pixels (the ScaledEditor draws it
// through a scale transform): the title, the five sections VOICE, COLOUR,
// SHAPE, LAYER B and ROOM with their knobs and switches bound to the host
// parameters, the starting-point buttons, PANIC, the theme dots and the
// on-screen keyboard that plays the processor. It draws the background and
// the section boxes, lays everything out and applies roles and themes. It
// also holds the layer B picker, the MUTATE row (refreshed by its 10 Hz
// timer), the user preset bar, the settings gear and overlay, and routes a
// right click on any knob or switch to the MIDI-learn menu, whose armed
// outline, "CC" marks and banner it draws over its children.
//
// Threads: message thread only.

#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>
#include <utility>
#include <vector>

#include "editor/panel_keyboard.h"
#include "editor/panel_layout.h"
#include "editor/strings_look.h"
#include "editor/user_preset_bar.h"

class StringsProcessor;

class StringsPanel : public juce::Component, public juce::Timer, public juce::ChangeListener
{
public:
    class Knob;
    class Switch;
    class ThemeDots;
    class Picker;
    class Mutator;
    class Settings;
    class Gear;

    struct Section
    {
        juce::String title;
        juce::String subtitle;
        std::vector<juce::Component*> items;  // not owned
        juce::Rectangle<int> bounds;
    };

    explicit StringsPanel(StringsProcessor& processor);
    ~StringsPanel() override;

    void paint(juce::Graphics& g) override;
    // The learn marks: the armed control's outline, "CC" numbers on mapped
    // controls and the MIDI LEARN banner; nothing while the overlay is open.
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;

    // Sets every parameter of role `role` (each as one gesture) and shows
    // that role's button as on.
    void applyRole(int role);
    // Loads the current theme into the Palette and the components' colours.
    void applyTheme();
    void setSettingsVisible(bool show);

    // The right-click menu of the knob or switch bound to `parameterId`.
    void showLearnMenu(const juce::String& parameterId);
    // Its items: header, 1 "MIDI Learn" / "Cancel MIDI Learn", 2 "Forget CC n"
    // (when mapped), 3 "MIDI settings...".
    // The menu is drawn with the panel's look-and-feel.
    juce::PopupMenu buildLearnMenu(const juce::String& parameterId);
    // What a chosen item does; nothing once the panel is gone.
    static void onLearnMenuResult(int result, juce::Component::SafePointer<StringsPanel> panel,
                                  const juce::String& parameterId, bool wasArmed);

    // The preset bar's hooks.
    juce::String getPresetExtra();
    static double fixPresetValue(const juce::String& id, double value, const juce::XmlElement& root);
    void loadPresetExtra(const juce::String& text);
    void onPresetLoaded();
    // The picker's current preset chosen again: layer B reloads it.
    void onLayerBPresetChosenAgain();

    // ---- What the editor's owner and tests reach ----
    const std::vector<std::unique_ptr<Knob>>& getKnobs() const { return knobs; }
    const std::vector<std::unique_ptr<Switch>>& getSwitches() const { return switches; }
    const std::vector<Section>& getSections() const { return sections; }
    const std::vector<std::pair<juce::String, juce::Component*>>& getLearnables() const { return learnables; }
    juce::MidiKeyboardComponent& getKeyboard() { return keyboard; }
    juce::TextButton& getPanicButton() { return panic; }
    juce::TextButton* getRoleButton(int i) const { return roleButtons[i]; }
    int getNumRoleButtons() const { return roleButtons.size(); }
    ThemeDots& getThemeDots() const { return *themeDots; }
    Picker& getPicker() const { return *picker; }
    Mutator& getMutator() const { return *mutator; }
    Settings& getSettings() const { return *settings; }
    Gear& getGear() const { return *gear; }
    UserPresetBar& getPresetBar() { return presetBar; }
    StringsProcessor& getProcessor() const { return processor; }
    StringsLook& getLook() { return look; }
    // Every place, as the last resized laid them out.
    const panel_layout::Result& getLayout() const { return layout; }

    void timerCallback() override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

private:

    Knob* addKnob(const char* id, bool hot, const char* shortLabel);
    Switch* addSwitch(const char* id);
    void addSection(const char* title, std::vector<juce::Component*> items);
    void paintBackground(juce::Graphics& g) const;
    panel_layout::Input layoutInput() const;
    void onRoleClicked(int role);
    void onPanicClicked();
    void onThemeDotPicked(int index);
    void onGearClicked();
    void onSettingsClosed();
    void onSettingsThemeChosen(int index);
    void focusKeyboardAsync();

    StringsProcessor& processor;
    StringsLook look;
    juce::TooltipWindow tooltips;
    std::vector<std::unique_ptr<Knob>> knobs;
    std::vector<std::unique_ptr<Switch>> switches;
    std::unique_ptr<Picker> picker;
    std::unique_ptr<Mutator> mutator;
    std::vector<Section> sections;
    PanelKeyboard keyboard;
    juce::OwnedArray<juce::TextButton> roleButtons;
    UserPresetBar presetBar;
    std::vector<std::pair<juce::String, juce::Component*>> learnables;
    std::unique_ptr<Gear> gear;
    juce::TextButton panic;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<ThemeDots> themeDots;
    panel_layout::Result layout;
    juce::Image background;
    std::pair<juce::Colour, juce::Colour> backgroundColours;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(StringsPanel)
};
