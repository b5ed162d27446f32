#pragma once

// Writing the plug-in's own files (the MIDI settings, the theme, user presets)
// so that a failed write never costs the file that was there: the new content
// goes in full to a temporary file beside the target, is flushed, read back
// and compared, and only then renamed over the target in one step. Temporary
// files are named "." + the target's name + "." + eight hex digits +
// ".partial", so no listing of "*.xml" files ever shows one; those left behind
// by a write that never finished (a crash) are removed by the next write into
// the same folder.
//
// A file that must make way for a new one but holds something that may still
// matter (a settings file we cannot read) is kept aside: renamed beside
// itself, never deleted.
//
// Threads: any; no shared state. Two writers of the same target each write
// their own temporary file, and the last rename wins.

#include <juce_core/juce_core.h>

#include <cstddef>

namespace file_write
{

// Replaces the content of `target` with `size` bytes. False when any step
// fails (the folder is missing or read-only, the disk is full, a folder
// stands at `target`, ...): `target` is then as it was and the temporary file
// is gone. Anything else at `target` (a named pipe, a socket, a device's
// name, a link) is replaced by the new file.
bool replaceWithData(const juce::File& target, const void* data, size_t size);

// Writes `size` bytes into `file` itself (made, or emptied first), flushes
// them to the disk and reads them back: false unless `file` then holds
// exactly those bytes. Not atomic: what `file` held before is gone either
// way, and a failed write leaves `file` behind for the caller to remove.
// replaceWithData writes its temporary file with it.
bool writeAndCheck(const juce::File& file, const void* data, size_t size);

// `text` as UTF-8, without a byte order mark.
bool replaceWithText(const juce::File& target, const juce::String& text);

// `xml` as juce::XmlElement::writeTo writes it with `format`.
bool replaceWithXml(const juce::File& target, const juce::XmlElement& xml,
                    const juce::XmlElement::TextFormat& format = {});

// Renames `target` to its name + `suffix` beside it, or, when that name is
// taken, to its name + `suffix` + "." + n with the smallest free n from 2 on.
// The rename never replaces anything (a file kept aside before, or one another
// process puts there meanwhile), and the file is never copied or opened, so
// any file, of any type, owner or mode, can be kept aside whole. Returns the
// file it now is; a default juce::File when it could not be moved (it is then
// where it was, as it was).
juce::File keepAside(const juce::File& target, const juce::String& suffix);

// How many bytes a temporary file's name adds to its target's name ("." in
// front, "." + eight hex digits + ".partial" behind): a target name longer
// than the system's limit less this cannot be written.
constexpr size_t kTemporaryNameExtraBytes = 1 + 1 + 8 + 8;

// True for a temporary file of replaceWithData (by its name).
bool isTemporary(const juce::File& file);

// Removes the temporary files in `folder` older than a minute: younger ones
// may belong to a write under way in another instance.
void removeStaleTemporaries(const juce::File& folder);

} // namespace file_write
