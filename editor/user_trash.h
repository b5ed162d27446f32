#pragma once

// The user's trash, laid out as freedesktop.org's Trash standard has it:
// a "files" folder holding what was thrown away and an "info" folder with
// one "<name>.trashinfo" per item (its original path and the time it was
// thrown away), so that the desktop's file manager lists it and can put it
// back. The folders are created where they are missing.
//
// Threads: any; each call works on the files it is given.

#include <juce_core/juce_core.h>

namespace user_trash
{

// $XDG_DATA_HOME/Trash, or ~/.local/share/Trash when XDG_DATA_HOME is unset
// or not an absolute path.
juce::File homeTrash();

// Moves `file` into `trash` under a name that neither "files" nor "info"
// holds yet ("Pad.xml", else "Pad 2.xml", ...), after writing its info
// file. False, with `file` left where it was, when it is not an existing
// file or the trash cannot be made or written.
bool moveToTrash(const juce::File& file, const juce::File& trash);

} // namespace user_trash
