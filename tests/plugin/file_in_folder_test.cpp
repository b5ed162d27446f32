// Names joined to their folder literally: a leading "~" is part of the name
// (JUCE's getChildFile makes it a home folder), and only single names are
// joined.

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include "processor/plugin/file_in_folder.h"

TEST(FileInFolder, JoinsEveryNameLiterallyAndRefusesWhatIsNotOneName)
{
    const juce::File folder("/tmp/presets");
    struct Case
    {
        const char* name;
        const char* path;  // nullptr: refused (an empty juce::File)
    };
    const Case cases[] = {
        {"Pad.xml", "/tmp/presets/Pad.xml"},
        {"~Dream.xml", "/tmp/presets/~Dream.xml"},
        {"~", "/tmp/presets/~"},
        {"~root.xml", "/tmp/presets/~root.xml"},
        {"...xml", "/tmp/presets/...xml"},
        {"..x", "/tmp/presets/..x"},
        {".~Dream.xml.0123abcd.partial", "/tmp/presets/.~Dream.xml.0123abcd.partial"},
        {"a~b ~", "/tmp/presets/a~b ~"},
        {"", nullptr},
        {".", nullptr},
        {"..", nullptr},
        {"~/x.xml", nullptr},
        {"../x.xml", nullptr},
        {"a/b", nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const juce::File file = file_in_folder::child(folder, c.name);
        if (c.path == nullptr)
        {
            EXPECT_EQ(file.getFullPathName(), "");
            continue;
        }
        EXPECT_EQ(file.getFullPathName(), c.path);
        EXPECT_EQ(file.getFileName(), c.name);
        EXPECT_EQ(file.getParentDirectory().getFullPathName(), folder.getFullPathName());
    }
    // The root folder, and folders that are not absolute paths.
    EXPECT_EQ(file_in_folder::child(juce::File("/"), "~x").getFullPathName(), "/~x");
    EXPECT_EQ(file_in_folder::child(juce::File(), "x").getFullPathName(), "");
    EXPECT_EQ(file_in_folder::child(juce::File::createFileWithoutCheckingPath("~x"), "y").getFullPathName(), "");
}
