#pragma once

// The header strip that saves the current sound as a named user preset and
// loads it again: a combo box listing the ".xml" files of the user preset
// folder (plus "Show folder" and the delete item), a name editor that takes
// the combo box's place while a name is typed, and the SAVE / OK / REPLACE
// button. The bar knows nothing of layer B: four hooks set by its owner give
// the extra text to save, correct stored values, take the extra text of a
// loaded preset and report a completed load. Files are read and written
// synchronously.
//
// Threads: message thread only.

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

#include "editor/user_preset_file.h"

class UserPresetBar : public juce::Component
{
public:
    static constexpr int kShowFolderId = 10000;
    static constexpr int kDeleteId = 10001;

    // The folder is `folderOverride` when it is not an empty juce::File, else
    // the user's application data / "Audio/Presets"; then / maker / product.
    UserPresetBar(juce::AudioProcessorValueTreeState& state, const juce::String& makerFolder,
                  const juce::String& productFolder, const juce::File& folderOverride);

    std::function<juce::String()> getExtra;
    std::function<void(const juce::String&)> loadExtra;
    user_preset_file::FixValue fixValue;
    std::function<void()> onLoaded;

    bool savePreset(const juce::String& name);
    bool loadPreset(const juce::File& file);
    void refreshList();
    bool presetExists(const juce::String& name) const;
    juce::String nextFreeName() const;
    void setNaming(bool naming);
    void commitName();
    void onPresetChosen();

    void onSaveClicked();
    void onNameTextChanged();
    void onNameReturnKey();
    void onNameEscapeKey();

    void resized() override;

    // ---- What tests and the owner read ----
    const juce::File& getFolder() const { return folder; }
    const juce::Array<juce::File>& getFiles() const { return files; }
    const juce::String& getCurrentName() const { return currentName; }
    juce::ComboBox& getBox() { return box; }
    juce::TextEditor& getNameEditor() { return nameEditor; }
    juce::TextButton& getSaveButton() { return saveButton; }

private:
    juce::File fileFor(const juce::String& name) const;

    juce::AudioProcessorValueTreeState& state;
    juce::String rootTag;
    juce::File folder;
    juce::ComboBox box;
    juce::TextEditor nameEditor;
    juce::TextButton saveButton;
    juce::Array<juce::File> files;
    juce::String currentName;
    // The listed file the current name was found in (-1: none); the delete
    // item removes exactly this file.
    int currentIndex = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(UserPresetBar)
};
