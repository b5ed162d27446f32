// User preset files on disk: a save that fails (a full disk) keeps the file it
// would have replaced; the list never shows the temporary files of a save
// that never finished, removing them once they are stale, while presets whose
// own names merely look like one stay listed; a file nested too deep for
// JUCE's reader is refused.

#include <gtest/gtest.h>

#include "editor/editor_test_support.h"
#include "editor/user_preset_bar.h"
#include "support/file_size_limit.h"

namespace
{

// A preset folder of this test's own, removed afterwards.
class UserPresetFilesTest : public ::testing::Test
{
protected:
    juce::File root = juce::File::getSpecialLocation(juce::File::tempDirectory)
                          .getChildFile("orvel_user_preset_files_test_" + juce::String(juce::Time::getHighResolutionTicks())
                                        + "_" + juce::String(juce::Random::getSystemRandom().nextInt64()));
    StringsProcessor processor;

    void SetUp() override
    {
        ASSERT_FALSE(root.exists());
        ASSERT_TRUE(root.createDirectory());
    }
    void TearDown() override
    {
        if (root.getFileName().startsWith("orvel_user_preset_files_test"))
            root.deleteRecursively();
    }

    std::unique_ptr<UserPresetBar> makeBar()
    {
        return std::make_unique<UserPresetBar>(processor.getParameterState(), "BRELL AUDIO", "Orvel Strings", root);
    }
    juce::File folder() const { return root.getChildFile("BRELL AUDIO").getChildFile("Orvel Strings"); }
    const juce::String rootTag = "ORVEL_STRINGS_PRESET";

    // A preset file (as the bar writes it) named `savedName` in `fileName`,
    // `ageSeconds` old.
    juce::File writePreset(const juce::String& fileName, const juce::String& savedName, int ageSeconds)
    {
        auto xml = user_preset_file::build(rootTag, savedName, processor, {});
        return writeFile(fileName, xml->toString(), ageSeconds);
    }
    juce::File writeFile(const juce::String& fileName, const juce::String& text, int ageSeconds)
    {
        folder().createDirectory();
        auto file = folder().getChildFile(fileName);
        EXPECT_TRUE(file.replaceWithText(text));
        EXPECT_TRUE(file.setLastModificationTime(juce::Time::getCurrentTime() - juce::RelativeTime::seconds(ageSeconds)));
        return file;
    }
};

} // namespace

TEST_F(UserPresetFilesTest, TemporaryFilesAreNeverListedAndStaleOnesAreRemoved)
{
    struct Case
    {
        const char* fileName;
        const char* savedName;  // nullptr: a file cut short
        int ageSeconds;
        bool listed;
        bool kept;
    };
    const Case cases[] = {
        {"Bass.xml", "Bass", 3600, true, true},
        // Left by an interrupted save of "Bass" or "Pad": complete or cut short.
        {"Bass_temp1a2b3c4d.xml", "Bass", 3600, false, false},
        {"Pad_tempdeadbeef.xml", nullptr, 3600, false, false},
        {"Pad_temp7.xml", nullptr, 3600, false, false},
        // A save of "Lead" may be under way in another instance.
        {"Lead_temp0badcafe.xml", "Lead", 5, false, true},
        // Presets whose own names look like a temporary file's.
        {"Song_temp1.xml", "Song_temp1", 3600, true, true},
        {"Choir_tempo.xml", "Choir_tempo", 3600, true, true},
        {"Keys_tempABCD.xml", "Keys_tempABCD", 3600, true, true},
        {"Keys_temp123456789.xml", nullptr, 3600, true, true},
    };
    for (const auto& c : cases)
    {
        if (c.savedName != nullptr)
            writePreset(c.fileName, c.savedName, c.ageSeconds);
        else
            writeFile(c.fileName, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ORVEL_STRINGS_PRESET name=\"Pa", c.ageSeconds);
    }
    const auto ours = writeFile(".Bass.xml.0123abcd.partial", "<ORVEL", 3600);

    auto bar = makeBar();
    juce::StringArray listed;
    for (const auto& file : bar->getFiles())
        listed.add(file.getFileName());
    for (const auto& c : cases)
    {
        EXPECT_EQ(listed.contains(c.fileName), c.listed) << c.fileName;
        EXPECT_EQ(folder().getChildFile(c.fileName).exists(), c.kept) << c.fileName;
    }
    EXPECT_FALSE(ours.exists());
    // The combo box lists the presets and "Show folder", nothing else.
    int shown = 0;
    for (const auto& c : cases)
        shown += c.listed ? 1 : 0;
    EXPECT_EQ(bar->getBox().getNumItems(), shown + 1);
}

TEST_F(UserPresetFilesTest, AFullDiskKeepsThePresetASaveWouldReplace)
{
    auto bar = makeBar();
    ASSERT_TRUE(bar->savePreset("Strings"));
    const juce::File file = folder().getChildFile("Strings.xml");
    const juce::String before = file.loadFileAsString();
    ASSERT_TRUE(before.contains("ORVEL_STRINGS_PRESET"));

    processor.getParameterState().getParameter("tone")->setValueNotifyingHost(0.9f);
    {
        test_support::FileSizeLimit full(64);
        ASSERT_TRUE(full.isActive());
        EXPECT_FALSE(bar->savePreset("Strings"));
    }
    EXPECT_EQ(file.loadFileAsString(), before);
    bar->refreshList();
    ASSERT_EQ(bar->getFiles().size(), 1);
    EXPECT_EQ(bar->getFiles()[0], file);

    // With room on the disk again the save goes through.
    ASSERT_TRUE(bar->savePreset("Strings"));
    EXPECT_NE(file.loadFileAsString(), before);
}

TEST_F(UserPresetFilesTest, APresetNestedTooDeepIsRefusedWhenChosen)
{
    const juce::String deep = "<ORVEL_STRINGS_PRESET name=\"Deep\" fmt=\"2\">"
                              + juce::String::repeatedString("<PARAM id=\"tone\" value=\"0.9\">", 30000)
                              + juce::String::repeatedString("</PARAM>", 30000) + "</ORVEL_STRINGS_PRESET>";
    const juce::File file = writeFile("Deep.xml", deep, 0);
    auto bar = makeBar();
    bool extraHandedBack = false;
    bar->loadExtra = [&](const juce::String&) { extraHandedBack = true; };
    auto* tone = processor.getParameterState().getParameter("tone");
    const float before = tone->getValue();
    EXPECT_FALSE(bar->loadPreset(file));
    EXPECT_EQ(tone->getValue(), before);
    EXPECT_FALSE(extraHandedBack);
}
