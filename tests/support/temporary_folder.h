#pragma once

// A fresh folder for one test's files, made where temporary files go and
// removed with everything in it when the test is done.
//
// Threads: the test thread.

#include <juce_core/juce_core.h>

namespace test_support
{

class TemporaryFolder
{
public:
    TemporaryFolder() { made = folder.createDirectory().wasOk(); }
    ~TemporaryFolder() { folder.deleteRecursively(); }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    // False when the folder could not be made (the test cannot run).
    bool isMade() const { return made; }
    const juce::File& get() const { return folder; }

private:
    const juce::TemporaryFile name;  // a unique name, never a file
    const juce::File folder = name.getFile();
    bool made = false;
};

} // namespace test_support
