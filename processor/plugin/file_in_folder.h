#pragma once

// The file of a given name inside a folder, the name taken literally.
// juce::File::getChildFile (and getSiblingFile, which calls it) reads its
// argument as a path: a leading "~" becomes a home folder ("~Dream.xml" turns
// into the user "Dream.xml"'s home, or a path relative to the working folder
// when there is no such user), and a leading "./" or "../" climbs. A name a
// user typed, or a file name found in a folder, is one name and nothing else;
// every such name is joined to its folder here.
//
// Threads: any; pure function.

#include <juce_core/juce_core.h>

namespace file_in_folder
{

// `folder` / `name`, with every character of `name` ("~" too) part of the
// file name. An empty juce::File, on which every file operation fails, when
// `folder` is not an absolute path or `name` is not a single name (empty, "."
// or "..", or holding a "/").
juce::File child(const juce::File& folder, const juce::String& name);

} // namespace file_in_folder
