// User preset files on disk: a save that fails (a full disk) keeps the file it
// would have replaced; the list leaves out only what is surely a save of ours
// cut short, removing it once it is stale, while every complete preset stays
// listed whatever its name; a file nested too deep for JUCE's reader is
// refused.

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

// Only a save of ours cut short is left out of the list (and removed once
// stale): the temporary files of our writes, and those of JUCE's XML writer
// that earlier versions saved with ("<name>_temp" + hex + ".xml") when they
// hold the start of the preset "<name>" cut before its end. A file that holds
// a complete preset is listed and kept, whatever its name.
TEST_F(UserPresetFilesTest, OnlySavesOfOursCutShortAreLeftOutAndRemovedOnceStale)
{
    enum Content
    {
        complete,       // the preset `savedName` as the bar writes it
        cutInStartTag,  // the same, cut inside its "name" attribute
        cutAfterStart,  // the same, cut after its start tag
        text            // `raw` as it stands
    };
    struct Case
    {
        const char* what;
        juce::String fileName;
        Content content;
        juce::String savedName;
        const char* raw;
        int ageSeconds;
        bool listed;
        bool kept;
    };
    const juce::String letters126 = juce::String::repeatedString("a", 126);
    const juce::String letters130 = juce::String::repeatedString("b", 130);
    const Case cases[] = {
        {"a preset", "Bass.xml", complete, "Bass", "", 3600, true, true},
        // Left by an interrupted save of an earlier version.
        {"cut in its name", "Pad_tempdeadbeef.xml", cutInStartTag, "Pad", "", 3600, false, false},
        {"cut after its start tag", "Pad_temp7.xml", cutAfterStart, "Pad", "", 3600, false, false},
        {"nothing written yet", "Solo_temp3.xml", text, "", "", 3600, false, false},
        {"cut in the declaration", "Solo_temp4.xml", text, "", "<?xml vers", 3600, false, false},
        {"a name with a reference", "A&B_temp1.xml", cutAfterStart, "A&B", "", 3600, false, false},
        {"a long name, JUCE's legal file name", juce::String::repeatedString("b", 128) + "_temp5e.xml",
         cutAfterStart, letters130, "", 3600, false, false},
        {"a long name, today's file name", letters130 + "_temp5f.xml", cutAfterStart, letters130, "", 3600, false,
         false},
        // A save of "Lead" may be under way in another instance.
        {"young", "Lead_temp0badcafe.xml", cutAfterStart, "Lead", "", 5, false, true},
        // Complete presets, whatever their names.
        {"complete, never renamed", "Bass_temp1a2b3c4d.xml", complete, "Bass", "", 3600, true, true},
        {"complete, young", "Lead_temp0badcaff.xml", complete, "Lead", "", 5, true, true},
        {"its own name", "Song_temp1.xml", complete, "Song_temp1", "", 3600, true, true},
        {"126 letters and _temp1", letters126 + "_temp1.xml", complete, letters126 + "_temp1", "", 3600, true, true},
        {"not hex digits", "Choir_tempo.xml", complete, "Choir_tempo", "", 3600, true, true},
        {"capital hex digits", "Keys_tempABCD.xml", complete, "Keys_tempABCD", "", 3600, true, true},
        // Not surely ours: kept and listed as the damaged files they are.
        {"nine hex digits", "Keys_temp123456789.xml", cutInStartTag, "Keys", "", 3600, true, true},
        {"another preset's start", "Choir_temp1.xml", cutAfterStart, "Other", "", 3600, true, true},
        {"without the declaration", "Keys_temp2.xml", text, "",
         "<ORVEL_STRINGS_PRESET name=\"Keys\" fmt=\"2\"><PARAM", 3600, true, true},
        {"another root", "Keys_temp3.xml", text, "",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<ORVEL_STRINGS name=\"Keys\"", 3600, true, true},
        {"a start tag without a name", "Keys_temp4.xml", text, "",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<ORVEL_STRINGS_PRESET fmt=\"2\"><PARAM", 3600, true,
         true},
    };
    for (const auto& c : cases)
    {
        if (c.content == text)
        {
            writeFile(c.fileName, c.raw, c.ageSeconds);
            continue;
        }
        const juce::String whole = user_preset_file::build(rootTag, c.savedName, processor, {})->toString();
        ASSERT_TRUE(whole.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<" + rootTag + " name=\""));
        const int startTagEnd = whole.indexOf(whole.indexOf("<" + rootTag), ">");
        const juce::String content = c.content == complete        ? whole
                                     : c.content == cutInStartTag ? whole.substring(0, whole.indexOf("name=\"") + 7)
                                                                  : whole.substring(0, startTagEnd + 12);
        writeFile(c.fileName, content, c.ageSeconds);
    }
    const auto ours = writeFile(".Bass.xml.0123abcd.partial", "<ORVEL", 3600);

    auto bar = makeBar();
    juce::StringArray listed;
    for (const auto& file : bar->getFiles())
        listed.add(file.getFileName());
    int shown = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(listed.contains(c.fileName), c.listed);
        EXPECT_EQ(folder().getChildFile(c.fileName).exists(), c.kept);
        shown += c.listed ? 1 : 0;
    }
    EXPECT_FALSE(ours.exists());
    // The combo box lists the presets and "Show folder", nothing else.
    EXPECT_EQ(bar->getBox().getNumItems(), shown + 1);
}

// A preset named 126 letters and "_temp1" is saved, listed, loaded and kept,
// however old its file.
TEST_F(UserPresetFilesTest, APresetWhoseNameEndsInTempAndHexDigitsIsListedAndKept)
{
    const juce::String name = juce::String::repeatedString("a", 126) + "_temp1";
    auto bar = makeBar();
    auto* tone = processor.getParameterState().getParameter("tone");
    tone->setValueNotifyingHost(0.25f);
    ASSERT_TRUE(bar->savePreset(name));
    const juce::File file = folder().getChildFile(name + ".xml");
    ASSERT_TRUE(file.existsAsFile());
    ASSERT_TRUE(file.setLastModificationTime(juce::Time::getCurrentTime() - juce::RelativeTime::hours(1)));

    for (int refresh = 0; refresh < 2; ++refresh)
    {
        bar->refreshList();
        ASSERT_EQ(bar->getFiles().size(), 1);
        EXPECT_EQ(bar->getFiles()[0].getFullPathName(), file.getFullPathName());
        EXPECT_TRUE(file.existsAsFile());
    }
    tone->setValueNotifyingHost(0.75f);
    EXPECT_TRUE(bar->loadPreset(bar->getFiles()[0]));
    EXPECT_FLOAT_EQ(tone->getValue(), 0.25f);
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
    EXPECT_EQ(bar->getFiles()[0].getFullPathName(), file.getFullPathName());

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
