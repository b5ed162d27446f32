#pragma once

// The user's trash, laid out as freedesktop.org's Trash standard has it:
// a "files" folder holding what was thrown away and an "info" folder with
// one "<name>.trashinfo" per item (its original path and the time it was
// thrown away), so that the desktop's file manager lists it and can put it
// back. The folders are created where they are missing.
//
// Threads: any; each call works on the files it is given.

#include <juce_core/juce_core.h>

#include <system_error>

namespace user_trash
{

// $XDG_DATA_HOME/Trash, or ~/.local/share/Trash when XDG_DATA_HOME is unset
// or not an absolute path.
juce::File homeTrash();

// Renames `from` to `to` with the system's rename; the error when it could
// not (std::errc::cross_device_link when they lie on two file systems).
std::error_code renameFile(const juce::File& from, const juce::File& to);
using Rename = std::error_code (*)(const juce::File& from, const juce::File& to);

// Moves `file` into `trash` under a name that neither "files" nor "info"
// holds yet ("Pad.xml", else "Pad 2.xml", ...), after writing its info
// file. The file is renamed into the trash; when `rename` says the trash is
// on another file system, the file is copied there, the copy written and
// checked in full (see file_write.h), and `file` is removed only then. False
// when `file` is not an existing file or the trash cannot be made or written:
// `file` is then where it was, unchanged, and neither its info file nor a
// partial copy is left in the trash.
bool moveToTrash(const juce::File& file, const juce::File& trash, Rename rename = renameFile);

} // namespace user_trash
