// Writing our own files: the new content replaces the old one whole, a write
// that fails (full disk, missing folder, a folder in the way) leaves the old
// file as it was and no temporary file behind, and temporary files left by a
// write that never finished are removed once they are stale.

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <string>

#include "processor/plugin/file_write.h"
#include "support/file_size_limit.h"

namespace
{

std::string contentOf(const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData(data);
    return data.toString().toStdString();
}

// Temporary files of our writes in `folder`.
int temporaryFilesIn(const juce::File& folder)
{
    int count = 0;
    for (const auto& file : folder.findChildFiles(juce::File::findFiles, false))
        count += file_write::isTemporary(file) ? 1 : 0;
    return count;
}

} // namespace

TEST(FileWrite, ReplacesTheWholeContent)
{
    const juce::TemporaryFile folderHolder;
    const juce::File folder = folderHolder.getFile();
    ASSERT_TRUE(folder.createDirectory());
    const juce::File target = folder.getChildFile("Theme.txt");
    struct Case
    {
        const char* what;
        std::string content;
    };
    const Case cases[] = {
        {"a new file", "Walnut"},
        {"shorter content", "Ink"},
        {"longer content", std::string(100000, 'x')},
        {"empty content", ""},
        {"UTF-8 content", "K\xc3\xb6ln"},
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE(file_write::replaceWithData(target, c.content.data(), c.content.size())) << c.what;
        EXPECT_EQ(contentOf(target), c.content) << c.what;
        EXPECT_EQ(temporaryFilesIn(folder), 0) << c.what;
    }
    ASSERT_TRUE(file_write::replaceWithText(target, juce::String::fromUTF8("Gl\xc3\xa4ser")));
    EXPECT_EQ(contentOf(target), "Gl\xc3\xa4ser");

    juce::XmlElement xml("MIDI_SETTINGS");
    xml.setAttribute("channel", 5);
    ASSERT_TRUE(file_write::replaceWithXml(target, xml));
    EXPECT_EQ(contentOf(target), xml.toString().toStdString());
    folder.deleteRecursively();
}

TEST(FileWrite, AFailedWriteKeepsTheOriginal)
{
    const juce::TemporaryFile folderHolder;
    const juce::File folder = folderHolder.getFile();
    ASSERT_TRUE(folder.createDirectory());
    const juce::File target = folder.getChildFile("Settings.xml");
    const std::string original = "<MIDI_SETTINGS channel=\"5\"/>";
    const std::string longer = "<MIDI_SETTINGS channel=\"9\" bend=\"12\" tune=\"441\" takeover=\"pickup\"/>";

    ASSERT_TRUE(file_write::replaceWithData(target, original.data(), original.size()));
    {
        // The disk fills up after a few bytes of the new content.
        test_support::FileSizeLimit full(8);
        ASSERT_TRUE(full.isActive());
        EXPECT_FALSE(file_write::replaceWithData(target, longer.data(), longer.size()));
    }
    EXPECT_EQ(contentOf(target), original);
    EXPECT_EQ(temporaryFilesIn(folder), 0);

    // A folder that does not exist, and a folder where the file should be.
    EXPECT_FALSE(file_write::replaceWithData(folder.getChildFile("missing/Settings.xml"), longer.data(), longer.size()));
    const juce::File inTheWay = folder.getChildFile("Theme.txt");
    ASSERT_TRUE(inTheWay.createDirectory());
    EXPECT_FALSE(file_write::replaceWithText(inTheWay, "Ink"));
    EXPECT_TRUE(inTheWay.isDirectory());
    EXPECT_EQ(temporaryFilesIn(folder), 0);
    folder.deleteRecursively();
}

TEST(FileWrite, StaleTemporaryFilesAreRemoved)
{
    const juce::TemporaryFile folderHolder;
    const juce::File folder = folderHolder.getFile();
    ASSERT_TRUE(folder.createDirectory());
    struct Case
    {
        const char* name;
        int ageSeconds;
        bool removed;
    };
    const Case cases[] = {
        {".Settings.xml.0123abcd.partial", 120, true},
        {".My sound 1.xml.ffffffff.partial", 3600, true},
        {".Settings.xml.89abcdef.partial", 5, false},       // a write under way elsewhere
        {"Settings.xml", 3600, false},                      // not a temporary file
        {".Settings.xml.0123ABCD.partial", 3600, false},    // not our name
        {".Settings.xml.partial", 3600, false},
        {"Bass.xml.0123abcd.partial", 3600, false},
    };
    const juce::Time now = juce::Time::getCurrentTime();
    for (const auto& c : cases)
    {
        const juce::File file = folder.getChildFile(c.name);
        ASSERT_TRUE(file.replaceWithText("x")) << c.name;
        ASSERT_TRUE(file.setLastModificationTime(now - juce::RelativeTime::seconds(c.ageSeconds))) << c.name;
    }
    file_write::removeStaleTemporaries(folder);
    for (const auto& c : cases)
        EXPECT_EQ(folder.getChildFile(c.name).exists(), !c.removed) << c.name;

    // A write into the folder clears them as well.
    const juce::File stale = folder.getChildFile(".Theme.txt.00000001.partial");
    ASSERT_TRUE(stale.replaceWithText("x"));
    ASSERT_TRUE(stale.setLastModificationTime(now - juce::RelativeTime::minutes(5)));
    ASSERT_TRUE(file_write::replaceWithText(folder.getChildFile("Theme.txt"), "Ink"));
    EXPECT_FALSE(stale.exists());
    folder.deleteRecursively();
}
