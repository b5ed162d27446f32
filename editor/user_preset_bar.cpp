/*
 * Keeps a combo box in step with the preset files of one folder and drives saving, loading and
 * deleting from it. refreshList rebuilds the box from user_preset_file::listFiles after every
 * choice and successful save. Item ids 1 to n map to files[id - 1], and two fixed ids stand for
 * the folder and delete actions. currentName ties the box to the last loaded or saved preset, and
 * currentIndex records which listed file carries that name. SAVE swaps the box for a name editor
 * in the same bounds, and commitName saves and swaps back.
 */
#include "editor/user_preset_bar.h"

#include "editor/contrast.h"
#include "editor/theme.h"
#include "editor/user_trash.h"
#include "processor/plugin/file_in_folder.h"
#include "processor/plugin/file_write.h"

#include <algorithm>

// The root tag is the state tree's type plus "_PRESET", e.g. "PARAMS" gives "PARAMS_PRESET";
// loadPreset rejects files whose root element has any other tag.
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
    box.setTooltip("Your own sounds. Start from STRINGS, PAD, GLASS or CELLO, turn the knobs, then SAVE.");
    box.onChange = [this] { onPresetChosen(); };
    // Both hooks lead to onPresetChosen, so choosing the entry already selected is handled like a
    // new choice.
    box.onReselected = [this] { onPresetChosen(); };
    addAndMakeVisible(box);

    // Called once here so the hint colour is set before any look-and-feel change arrives.
    lookAndFeelChanged();
    nameEditor.setTooltip("Name of the preset. Enter saves, Esc cancels.");
    nameEditor.onTextChange = [this] { onNameTextChanged(); };
    nameEditor.onReturnKey = [this] { onNameReturnKey(); };
    nameEditor.onEscapeKey = [this] { onNameEscapeKey(); };
    // Added hidden; setNaming shows it in place of the box.
    addChildComponent(nameEditor);

    saveButton.setTooltip("Save the current sound as a user preset.");
    saveButton.onClick = [this] { onSaveClicked(); };
    addAndMakeVisible(saveButton);

    refreshList();
}

juce::File UserPresetBar::fileFor(const juce::String& name) const
{
    // Saving and presetExists both pass names through fileNameFor, so they always agree on which
    // file a name means.
    return file_in_folder::child(folder, user_preset_file::fileNameFor(name) + ".xml");
}

void UserPresetBar::say(const juce::String& text)
{
    // Stored even when no bubble can be shown, so getMessage reports it while the bar is off
    // screen.
    message = text;
    if (text.isEmpty())
    {
        if (bubble != nullptr)
            bubble->setVisible(false);
        return;
    }
    auto* parent = getParentComponent();
    if (parent == nullptr || !isShowing())
        return;
    // Created on first need and reused; it is then added to the parent so it can extend past the
    // bar's bounds.
    if (bubble == nullptr)
        bubble = std::make_unique<juce::BubbleMessageComponent>(300);
    if (bubble->getParentComponent() != parent)
        parent->addChildComponent(*bubble);
    // Colours are set on every call so the bubble follows the current theme.
    bubble->setColour(juce::BubbleComponent::backgroundColourId, Palette::box.brighter(0.15f));
    bubble->setColour(juce::BubbleComponent::outlineColourId, Palette::accent1.withAlpha(0.55f));
    bubble->setAllowedPlacement(juce::BubbleComponent::below);
    juce::AttributedString shown;
    shown.append(text, juce::Font(13.0f), contrast::readable(Palette::text, Palette::box.brighter(0.15f)));
    shown.setWordWrap(juce::AttributedString::byWord);
    // Removed after 6000 ms or on a click; false for deleting itself keeps ownership with the
    // unique_ptr.
    bubble->showAt(this, shown, 6000, true, false);
    bubble->toFront(false);
}

void UserPresetBar::refreshList()
{
    files = user_preset_file::listFiles(folder, rootTag);

    box.clear(juce::dontSendNotification);
    // The current entry is found again only by an exact match of the file name without extension.
    currentIndex = -1;
    for (int i = 0; i < files.size(); ++i)
    {
        const auto name = files[i].getFileNameWithoutExtension();
        // Ids start at 1 because 0 means nothing is selected.
        box.addItem(name, i + 1);
        if (currentName.isNotEmpty() && name == currentName)
            currentIndex = i;
    }
    if (!files.isEmpty())
    {
        box.addSeparator();
        // Delete is offered only when the current name matches a listed file.
        if (currentIndex >= 0)
            box.addItem("Delete \"" + currentName + "\"", kDeleteId);
    }
    box.addItem("Show folder", kShowFolderId);
    // Id 0 shows the placeholder text, and no notification is sent, so rebuilding never calls
    // onPresetChosen again.
    box.setSelectedId(currentIndex >= 0 ? currentIndex + 1 : 0, juce::dontSendNotification);
}

void UserPresetBar::onPresetChosen()
{
    const int id = box.getSelectedId();
    if (id == kShowFolderId)
    {
        // Created first so the folder can be revealed even before any preset is saved.
        folder.createDirectory();
        folder.revealToUser();
    }
    else if (id == kDeleteId)
    {
        // Exactly the file the current entry was listed from: the legal form
        // of the shown name may name another file, or none.
        const bool listed = currentIndex >= 0 && currentIndex < files.size();
        // With no listed current file, nothing is moved and the state is cleared as if the delete
        // worked.
        if (!listed || user_trash::moveToTrash(files[currentIndex], user_trash::homeTrash(), renameIntoTrash))
        {
            currentName = {};
            say({});
        }
        else
            say("Could not delete \"" + currentName + "\": it could not be moved to the trash (" +
                user_trash::homeTrash().getFullPathName() + ").");
    }
    else if (id >= 1 && id <= files.size())
    {
        const auto file = files[id - 1];
        // On failure currentName keeps its old value and loadPreset has already set the message.
        if (loadPreset(file))
        {
            say({});
            currentName = file.getFileNameWithoutExtension();
            if (onLoaded)
                onLoaded();
        }
    }
    // Every path rebuilds the list, so the box never stays on an action item and always shows what
    // is on disk.
    refreshList();
}

bool UserPresetBar::savePreset(const juce::String& name)
{
    // A name of only white space is refused before any file-name work.
    if (name.trim().isEmpty())
    {
        say("Type a name for the preset.");
        return false;
    }
    const auto legal = user_preset_file::fileNameFor(name);
    if (legal.isEmpty())
    {
        juce::StringArray dropped;
        // Lists each dropped character, separated by spaces, inside the message.
        for (const char* c = user_preset_file::kDroppedCharacters; *c != 0; ++c)
            dropped.add(juce::String::charToString(*c));
        say("This name has only characters a file name cannot hold (" + dropped.joinIntoString(" ") +
            "): add letters or digits.");
        return false;
    }
    if (!folder.createDirectory())
    {
        say("Could not make the preset folder " + folder.getFullPathName() + ".");
        return false;
    }
    const auto extra = getExtra ? getExtra() : juce::String();
    // The file keeps the name as typed (trimmed), while the file name is its legal form, so the
    // two may differ.
    const auto root = user_preset_file::build(rootTag, name, state.processor, extra);
    const auto file = fileFor(name);
    if (!file_write::replaceWithXml(file, *root))
    {
        say("Could not write " + file.getFullPathName() + " (a folder of that name, no space or no permission).");
        return false;
    }
    say({});
    return true;
}

bool UserPresetBar::loadPreset(const juce::File& file)
{
    // parseFile overwrites this; it stays "read" when the bytes were read but hold no preset of
    // ours, which takes the silent branch below.
    auto outcome = file_read::Outcome::read;
    const auto root = user_preset_file::parseFile(file, &outcome);
    if (root == nullptr || !root->hasTagName(rootTag))
    {
        const juce::String name = "\"" + file.getFileNameWithoutExtension() + "\"";
        if (outcome == file_read::Outcome::notRegular)
            say("Could not load " + name + ": it is not a regular file (a named pipe, a device or a socket).");
        else if (outcome == file_read::Outcome::denied)
            say("Could not load " + name + ": you have no permission to read it.");
        else if (outcome == file_read::Outcome::tooLarge)
            say("Could not load " + name + ": it is far too large to be a preset.");
        else if (outcome == file_read::Outcome::failed)
            say("Could not load " + name + ": it could not be read just now.");
        else
            say({});  // gone, or no preset of ours: the list shows what is there
        return false;
    }
    // Every ranged parameter the file lacks is returned to its default, so a load never keeps part
    // of the previous sound.
    user_preset_file::applyToParameters(*root, rootTag, state.processor, fixValue);
    if (loadExtra)
        loadExtra(user_preset_file::extraText(*root));
    return true;
}

bool UserPresetBar::presetExists(const juce::String& name) const
{
    // As the list shows them: anything at the name but a folder.
    const auto kind = file_read::kindAt(fileFor(name));
    // A pipe, device or other non-folder at the name counts as existing, so the button offers
    // REPLACE.
    return kind != file_read::Kind::missing && kind != file_read::Kind::folder;
}

juce::String UserPresetBar::nextFreeName() const
{
    // Tries "My sound 1", "My sound 2" and so on, returning the first name with no file.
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
        say({});
        return;
    }
    nameEditor.setVisible(true);
    box.setVisible(false);
    // The current name is offered first, so a plain OK replaces the loaded preset.
    nameEditor.setText(currentName.isNotEmpty() ? currentName : nextFreeName(), false);
    nameEditor.selectAll();
    if (isShowing())
        nameEditor.grabKeyboardFocus();
    saveButton.setButtonText(presetExists(nameEditor.getText()) ? "REPLACE" : "OK");
}

void UserPresetBar::commitName()
{
    const auto name = nameEditor.getText().trim();
    if (savePreset(name))
    {
        // Stored in legal form so refreshList matches it against the file name and can select the
        // entry.
        currentName = user_preset_file::fileNameFor(name);
        setNaming(false);
        refreshList();
        return;
    }
    // On failure the editor stays open with its text and the message shown.
    if (isShowing())
        nameEditor.grabKeyboardFocus();
}

void UserPresetBar::onSaveClicked()
{
    // The first click opens the editor; the next one commits the typed name.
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
    // Typed text is discarded and any message is hidden.
    setNaming(false);
}

void UserPresetBar::lookAndFeelChanged()
{
    // The hint colour comes from the Palette, so it is recomputed here whenever the look and feel
    // changes.
    nameEditor.setTextToShowWhenEmpty("Name", contrast::readable(Palette::dimText, Palette::control));
}

void UserPresetBar::resized()
{
    auto area = getLocalBounds();
    // The button takes at most 78 pixels and at most a third of the width, e.g. 78 at 300 wide and
    // 50 at 150 wide.
    const int buttonWidth = std::min(area.getWidth(), std::min(78, area.getWidth() / 3));
    saveButton.setBounds(area.removeFromRight(buttonWidth));
    area.removeFromRight(std::min(6, area.getWidth()));
    box.setBounds(area);
    // Box and editor share the same bounds; setNaming keeps only one of them visible.
    nameEditor.setBounds(area);
}
