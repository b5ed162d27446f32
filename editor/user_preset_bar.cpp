#include "editor/user_preset_bar.h"

#include "processor/plugin/file_write.h"

#include <algorithm>

UserPresetBar::UserPresetBar(juce::AudioProcessorValueTreeState& s, const juce::String& makerFolder,
                             const juce::String& productFolder, const juce::File& folderOverride)
    : state(s),
      rootTag(s.state.getType().toString() + "_PRESET"),
      folder((folderOverride != juce::File()
                  ? folderOverride
                  : juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
                        .getChildFile("Audio/Presets"))
                 .getChildFile(makerFolder)
                 .getChildFile(productFolder)),
      box(juce::String()),
      nameEditor(juce::String()),
      saveButton("SAVE")
{
    box.setTextWhenNothingSelected("User presets");
    box.setTextWhenNoChoicesAvailable("No user presets yet");
    box.setTooltip("Your own sounds. Start from BASS / PAD / LEAD, turn the knobs, then SAVE.");
    box.onChange = [this] { onPresetChosen(); };
    addAndMakeVisible(box);

    nameEditor.setTextToShowWhenEmpty("Name", juce::Colours::grey);
    nameEditor.setTooltip("Name of the preset. Enter saves, Esc cancels.");
    nameEditor.onTextChange = [this] { onNameTextChanged(); };
    nameEditor.onReturnKey = [this] { onNameReturnKey(); };
    nameEditor.onEscapeKey = [this] { onNameEscapeKey(); };
    addChildComponent(nameEditor);

    saveButton.setTooltip("Save the current sound as a user preset.");
    saveButton.onClick = [this] { onSaveClicked(); };
    addAndMakeVisible(saveButton);

    refreshList();
}

juce::File UserPresetBar::fileFor(const juce::String& name) const
{
    return folder.getChildFile(juce::File::createLegalFileName(name.trim()) + ".xml");
}

void UserPresetBar::refreshList()
{
    files = user_preset_file::listFiles(folder, rootTag);

    box.clear(juce::dontSendNotification);
    currentIndex = -1;
    for (int i = 0; i < files.size(); ++i)
    {
        const auto name = files[i].getFileNameWithoutExtension();
        box.addItem(name, i + 1);
        if (currentName.isNotEmpty() && name == currentName)
            currentIndex = i;
    }
    if (!files.isEmpty())
    {
        box.addSeparator();
        if (currentIndex >= 0)
            box.addItem("Delete \"" + currentName + "\"", kDeleteId);
    }
    box.addItem("Show folder", kShowFolderId);
    box.setSelectedId(currentIndex >= 0 ? currentIndex + 1 : 0, juce::dontSendNotification);
}

void UserPresetBar::onPresetChosen()
{
    const int id = box.getSelectedId();
    if (id == kShowFolderId)
    {
        folder.createDirectory();
        folder.revealToUser();
    }
    else if (id == kDeleteId)
    {
        // Exactly the file the current entry was listed from: the legal form
        // of the shown name may name another file, or none.
        if (currentIndex >= 0 && currentIndex < files.size())
            files[currentIndex].moveToTrash();
        currentName = {};
    }
    else if (id >= 1 && id <= files.size())
    {
        const auto file = files[id - 1];
        if (loadPreset(file))
        {
            currentName = file.getFileNameWithoutExtension();
            if (onLoaded)
                onLoaded();
        }
    }
    refreshList();
}

bool UserPresetBar::savePreset(const juce::String& name)
{
    const auto legal = juce::File::createLegalFileName(name.trim());
    if (legal.isEmpty() || !folder.createDirectory())
        return false;
    const auto extra = getExtra ? getExtra() : juce::String();
    const auto root = user_preset_file::build(rootTag, name, state.processor, extra);
    return file_write::replaceWithXml(folder.getChildFile(legal + ".xml"), *root);
}

bool UserPresetBar::loadPreset(const juce::File& file)
{
    const auto root = user_preset_file::parseFile(file);
    if (root == nullptr || !root->hasTagName(rootTag))
        return false;
    user_preset_file::applyToParameters(*root, rootTag, state.processor, fixValue);
    if (loadExtra)
        loadExtra(user_preset_file::extraText(*root));
    return true;
}

bool UserPresetBar::presetExists(const juce::String& name) const
{
    return fileFor(name).existsAsFile();
}

juce::String UserPresetBar::nextFreeName() const
{
    for (int n = 1;; ++n)
    {
        const juce::String candidate = "My sound " + juce::String(n);
        if (!presetExists(candidate))
            return candidate;
    }
}

void UserPresetBar::setNaming(bool naming)
{
    if (!naming)
    {
        nameEditor.setVisible(false);
        box.setVisible(true);
        saveButton.setButtonText("SAVE");
        return;
    }
    nameEditor.setVisible(true);
    box.setVisible(false);
    nameEditor.setText(currentName.isNotEmpty() ? currentName : nextFreeName(), false);
    nameEditor.selectAll();
    if (isShowing())
        nameEditor.grabKeyboardFocus();
    saveButton.setButtonText(presetExists(nameEditor.getText()) ? "REPLACE" : "OK");
}

void UserPresetBar::commitName()
{
    const auto name = nameEditor.getText().trim();
    if (name.isNotEmpty() && savePreset(name))
    {
        currentName = juce::File::createLegalFileName(name);
        setNaming(false);
        refreshList();
        return;
    }
    if (isShowing())
        nameEditor.grabKeyboardFocus();
}

void UserPresetBar::onSaveClicked()
{
    if (nameEditor.isVisible())
        commitName();
    else
        setNaming(true);
}

void UserPresetBar::onNameTextChanged()
{
    saveButton.setButtonText(presetExists(nameEditor.getText()) ? "REPLACE" : "OK");
}

void UserPresetBar::onNameReturnKey()
{
    commitName();
}

void UserPresetBar::onNameEscapeKey()
{
    setNaming(false);
}

void UserPresetBar::resized()
{
    auto area = getLocalBounds();
    const int buttonWidth = std::min(area.getWidth(), std::min(78, area.getWidth() / 3));
    saveButton.setBounds(area.removeFromRight(buttonWidth));
    area.removeFromRight(std::min(6, area.getWidth()));
    box.setBounds(area);
    nameEditor.setBounds(area);
}
