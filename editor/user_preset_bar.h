#pragma once

// The header strip that saves the current sound as a named user preset and
// loads it again: a combo box listing the ".xml" files of the user preset
// folder (plus "Show folder" and the delete item), a name editor that takes
// the combo box's place while a name is typed, and the SAVE / OK / REPLACE
// button. Choosing an entry always loads it, the one already selected too.
// Delete moves the file to the user's trash. What cannot be saved or deleted,
// and a chosen preset that cannot be read (not a regular file, no permission),
// is said in a message bubble beside the bar. The bar knows nothing of layer
// B: four hooks set by its owner give the extra text to save, correct stored
// values, take the extra text of a loaded preset and report a completed
// load. Files are read and written synchronously.
//
// Threads: message thread only.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>
#include <memory>

#include "editor/reselect_combo_box.h"
#include "editor/user_preset_file.h"
#include "editor/user_trash.h"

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
    // How Delete renames a file into the trash; a stand-in can answer as a
    // trash on another file system would, where the file is copied instead.
    user_trash::Rename renameIntoTrash = user_trash::renameFile;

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
    // The name editor's "Name" hint follows the theme.
    void lookAndFeelChanged() override;

    // ---- What tests and the owner read ----
    const juce::File& getFolder() const { return folder; }
    const juce::Array<juce::File>& getFiles() const { return files; }
    const juce::String& getCurrentName() const { return currentName; }
    // Why the last save, delete or read failed; empty after one that worked.
    const juce::String& getMessage() const { return message; }
    juce::ComboBox& getBox() { return box; }
    juce::TextEditor& getNameEditor() { return nameEditor; }
    juce::TextButton& getSaveButton() { return saveButton; }

private:
    juce::File fileFor(const juce::String& name) const;
    // Sets the message and shows it beside the bar (empty: hides it).
    void say(const juce::String& text);

    juce::AudioProcessorValueTreeState& state;
    juce::String rootTag;
    juce::File folder;
    ReselectComboBox box;
    juce::TextEditor nameEditor;
    juce::TextButton saveButton;
    juce::Array<juce::File> files;
    juce::String currentName;
    // The listed file the current name was found in (-1: none); the delete
    // item removes exactly this file.
    int currentIndex = -1;
    juce::String message;
    std::unique_ptr<juce::BubbleMessageComponent> bubble;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(UserPresetBar)
};
