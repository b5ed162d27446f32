/*
 * Joins one literal name to an absolute folder by string concatenation, and returns an empty File
 * for a relative folder or a name that is not a single entry.
 */
#include "processor/plugin/file_in_folder.h"

namespace file_in_folder
{

juce::File child(const juce::File& folder, const juce::String& name)
{
    const juce::String path = folder.getFullPathName();
    const auto separator = juce::File::getSeparatorChar();
    if (!path.startsWithChar(separator) || name.isEmpty() || name == "." || name == ".." ||
        name.containsChar(separator))
        return {};
    return juce::File::createFileWithoutCheckingPath(juce::File::addTrailingSeparator(path) + name);
}

} // namespace file_in_folder
