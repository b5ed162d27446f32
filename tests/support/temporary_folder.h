#pragma once

// A fresh folder for one test's files, made where temporary files go and
// removed with everything in it when the test is done.
//
// Threads: the test thread.

#include <juce_core/juce_core.h>

#include <filesystem>
#include <system_error>

namespace test_support
{

// Removes `file` and, for a folder, all it holds, links never followed.
// juce::File::deleteRecursively takes a socket or a block device for a
// folder and leaves it behind, and with it the folder that holds it.
inline void removeAll(const juce::File& file)
{
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(file.getFullPathName().toStdString()), ignored);
}

class TemporaryFolder
{
public:
    TemporaryFolder() { made = folder.createDirectory().wasOk(); }
    ~TemporaryFolder() { removeAll(folder); }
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
