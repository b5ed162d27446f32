// User presets: the bar's list, naming flow, save and load of every host
// parameter and the layer B patch text, legacy "layer_b" values, the delete
// item, and files that are damaged or foreign.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "editor/editor_test_support.h"
#include "editor/mutator.h"
#include "editor/picker.h"
#include "editor/user_preset_bar.h"
#include "editor/user_trash.h"
#include "processor/core/preset_list.h"
#include "processor/plugin/layer_b_worker.h"
#include "support/file_size_limit.h"
#include "support/named_pipe.h"
#include "support/special_files.h"
#include "support/temporary_folder.h"

using namespace editor_test;

namespace
{

std::vector<juce::RangedAudioParameter*> rangedParameters(StringsProcessor& p)
{
    std::vector<juce::RangedAudioParameter*> out;
    for (auto* parameter : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            out.push_back(ranged);
    return out;
}

std::vector<float> values(StringsProcessor& p)
{
    std::vector<float> out;
    for (auto* parameter : rangedParameters(p))
        out.push_back(parameter->getValue());
    return out;
}

void setPlain(StringsProcessor& p, const char* id, float plain)
{
    auto& parameter = editor_test::parameter(p, id);
    parameter.setValueNotifyingHost(parameter.convertTo0to1(plain));
}

// Every parameter away from its default: continuous ones to 0.123 + a step,
// choices to their last index.
void setAllAwayFromDefault(StringsProcessor& p)
{
    float step = 0.0f;
    for (auto* parameter : rangedParameters(p))
    {
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(parameter))
            parameter->setValueNotifyingHost(parameter->convertTo0to1(float(choice->choices.size() - 1)));
        else
            parameter->setValueNotifyingHost(0.123f + step);
        step += 0.03f;
    }
}

void setAllToDefault(StringsProcessor& p)
{
    for (auto* parameter : rangedParameters(p))
        parameter->setValueNotifyingHost(parameter->getDefaultValue());
}

// Sets an environment variable for one scope, then puts back what was there.
struct ScopedEnvironment
{
    ScopedEnvironment(const char* name, const juce::String& value) : name(name)
    {
        if (const char* old = std::getenv(name))
            previous = std::string(old);
        ::setenv(name, value.toRawUTF8(), 1);
    }
    ~ScopedEnvironment()
    {
        if (previous.has_value())
            ::setenv(name, previous->c_str(), 1);
        else
            ::unsetenv(name);
    }
    const char* name;
    std::optional<std::string> previous;
};

// The file `name` in `folder`, built from the path's text (never through
// juce::File::getChildFile, which reads a leading "~" as a home folder).
juce::File literally(const juce::File& folder, const juce::String& name)
{
    return juce::File(folder.getFullPathName() + "/" + name);
}

// Makes `folder` the working folder for one scope, then puts back the old one.
struct ScopedWorkingFolder
{
    explicit ScopedWorkingFolder(const juce::File& folder) { folder.setAsCurrentWorkingDirectory(); }
    ~ScopedWorkingFolder() { previous.setAsCurrentWorkingDirectory(); }
    const juce::File previous = juce::File::getCurrentWorkingDirectory();
};

juce::String repeated(const char* utf8, int times)
{
    juce::String out;
    for (int i = 0; i < times; ++i)
        out << juce::String::fromUTF8(utf8);
    return out;
}

// A fresh preset folder per test, removed afterwards.
class UserPresetTest : public ::testing::Test
{
protected:
    // A folder of this test's own, never an existing one: it is removed
    // recursively afterwards.
    juce::File root = juce::File::getSpecialLocation(juce::File::tempDirectory)
                          .getChildFile("orvel_user_preset_test_" + juce::String(juce::Time::getHighResolutionTicks()) +
                                        "_" + juce::String(juce::Random::getSystemRandom().nextInt64()));
    StringsProcessor processor;

    void SetUp() override
    {
        ASSERT_FALSE(root.exists());
        ASSERT_TRUE(root.getFileName().startsWith("orvel_user_preset_test"));
        ASSERT_TRUE(root.createDirectory());
    }
    void TearDown() override
    {
        if (root.getFileName().startsWith("orvel_user_preset_test"))
            test_support::removeAll(root);
    }

    std::unique_ptr<UserPresetBar> makeBar()
    {
        return std::make_unique<UserPresetBar>(processor.getParameterState(), "BRELL AUDIO", "Orvel Strings", root);
    }
    juce::File folder() const { return root.getChildFile("BRELL AUDIO").getChildFile("Orvel Strings"); }

    juce::File writeFile(const juce::String& fileName, const juce::String& text)
    {
        folder().createDirectory();
        auto file = folder().getChildFile(fileName);
        EXPECT_TRUE(file.replaceWithText(text));
        return file;
    }

    // Saves the preset "Cello" and chooses it, then puts what `swap` makes
    // in the place of its file, which it returns.
    juce::File chooseCelloThenSwapItFor(UserPresetBar& bar, const std::function<bool(const juce::File&)>& swap)
    {
        EXPECT_TRUE(bar.savePreset("Cello"));
        bar.refreshList();
        choose(bar, itemIdFor(bar, "Cello"));
        EXPECT_EQ(bar.getCurrentName(), "Cello");
        const juce::File cello = folder().getChildFile("Cello.xml");
        EXPECT_TRUE(cello.deleteFile());
        EXPECT_TRUE(swap(cello));
        return cello;
    }

    int itemIdFor(UserPresetBar& bar, const juce::String& name)
    {
        for (int i = 0; i < bar.getFiles().size(); ++i)
            if (bar.getFiles()[i].getFileNameWithoutExtension() == name)
                return i + 1;
        return 0;
    }

    // Chooses a list entry the way the combo box does.
    void choose(UserPresetBar& bar, int id)
    {
        bar.getBox().setSelectedId(id, juce::dontSendNotification);
        bar.onPresetChosen();
    }
};

TEST_F(UserPresetTest, SavesAndLoadsEveryHostParameterAndTheExtraText)
{
    auto bar = makeBar();
    juce::String received = "untouched";
    bar->getExtra = [] { return juce::String("{\"name\":\"x\"}"); };
    bar->loadExtra = [&received](const juce::String& text) { received = text; };

    setAllAwayFromDefault(processor);
    const auto saved = values(processor);
    ASSERT_TRUE(bar->savePreset("  Round trip  "));
    const auto file = folder().getChildFile("Round trip.xml");
    ASSERT_TRUE(file.existsAsFile());

    const auto xml = juce::parseXML(file);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "ORVEL_STRINGS_PRESET");
    EXPECT_EQ(xml->getStringAttribute("name"), "Round trip");
    EXPECT_EQ(xml->getIntAttribute("fmt"), 2);
    // One PARAM per parameter in parameter order, then EXTRA last.
    const auto ranged = rangedParameters(processor);
    ASSERT_EQ(xml->getNumChildElements(), static_cast<int>(ranged.size()) + 1);
    for (size_t i = 0; i < ranged.size(); ++i)
        EXPECT_EQ(xml->getChildElement(static_cast<int>(i))->getStringAttribute("id"), ranged[i]->getParameterID());
    EXPECT_EQ(xml->getChildElement(static_cast<int>(ranged.size()))->getTagName(), "EXTRA");
    EXPECT_EQ(ranged.size(), 28u - 1u);  // the 27 host parameters (the bypass is the wrapper's)

    setAllToDefault(processor);
    ASSERT_TRUE(bar->loadPreset(file));
    EXPECT_EQ(values(processor), saved);
    EXPECT_EQ(received, "{\"name\":\"x\"}");
}

TEST_F(UserPresetTest, WithoutExtraTextNoExtraElementAndLoadingHandsAnEmptyText)
{
    auto bar = makeBar();
    bar->getExtra = [] { return juce::String(); };
    juce::String received = "untouched";
    bar->loadExtra = [&received](const juce::String& text) { received = text; };
    ASSERT_TRUE(bar->savePreset("Plain"));
    const auto xml = juce::parseXML(folder().getChildFile("Plain.xml"));
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getChildByName("EXTRA"), nullptr);
    ASSERT_TRUE(bar->loadPreset(folder().getChildFile("Plain.xml")));
    EXPECT_EQ(received, "");
}

TEST_F(UserPresetTest, MissingParamElementsReturnToTheirDefaults)
{
    auto bar = makeBar();
    setAllAwayFromDefault(processor);
    const auto file = writeFile("Sparse.xml", "<ORVEL_STRINGS_PRESET name=\"Sparse\" fmt=\"2\">"
                                              "<PARAM id=\"tone\" value=\"0.25\"/>"
                                              "<PARAM id=\"tone\" value=\"0.75\"/>"
                                              "<PARAM id=\"nonsense\" value=\"0.5\"/><OTHER/>"
                                              "</ORVEL_STRINGS_PRESET>");
    ASSERT_TRUE(bar->loadPreset(file));
    for (auto* p : rangedParameters(processor))
    {
        if (p->getParameterID() == "tone")
            EXPECT_FLOAT_EQ(p->getValue(), 0.25f);  // the first PARAM of an id counts
        else
            EXPECT_FLOAT_EQ(p->getValue(), p->getDefaultValue()) << p->getParameterID();
    }
}

TEST_F(UserPresetTest, EachChangedParameterIsOneCompleteGesture)
{
    struct Counter : juce::AudioProcessorParameter::Listener
    {
        int begins = 0, ends = 0, changes = 0;
        void parameterValueChanged(int, float) override { ++changes; }
        void parameterGestureChanged(int, bool starting) override { ++(starting ? begins : ends); }
    } counter;
    auto bar = makeBar();
    const auto file = writeFile("Two.xml", "<ORVEL_STRINGS_PRESET fmt=\"2\"><PARAM id=\"tone\" value=\"0.9\"/>"
                                           "<PARAM id=\"mode\" value=\"0\"/></ORVEL_STRINGS_PRESET>");
    for (auto* p : rangedParameters(processor))
        p->addListener(&counter);
    ASSERT_TRUE(bar->loadPreset(file));
    for (auto* p : rangedParameters(processor))
        p->removeListener(&counter);
    // tone and mode moved (the others already hold their defaults).
    EXPECT_EQ(counter.changes, 2);
    EXPECT_EQ(counter.begins, 2);
    EXPECT_EQ(counter.ends, 2);
}

// Files that cannot be applied as they stand: a file that is not a preset
// changes nothing; in a preset, a value that cannot be read takes the
// parameter's default and one beyond its range the nearest end.
TEST_F(UserPresetTest, DamagedOrForeignFilesChangeNothingTheyCannotSetCorrectly)
{
    struct Case
    {
        const char* what;
        const char* text;
        bool loads;          // loadPreset's result
        const char* toneIs;  // "kept", "default", "set" (0.9), "top" or "bottom" of its range
    };
    const Case cases[] = {
        {"not XML", "this is not xml <<<", false, "kept"},
        {"empty file", "", false, "kept"},
        {"truncated", "<ORVEL_STRINGS_PRESET fmt=\"2\"><PARAM id=\"tone\" value=\"0.9\"/>", false, "kept"},
        {"other root", "<ORVEL_STRINGS fmt=\"2\"><PARAM id=\"tone\" value=\"0.9\"/></ORVEL_STRINGS>", false, "kept"},
        {"non-numeric", "<ORVEL_STRINGS_PRESET fmt=\"2\"><PARAM id=\"tone\" value=\"loud\"/></ORVEL_STRINGS_PRESET>",
         true, "default"},
        {"number then text",
         "<ORVEL_STRINGS_PRESET fmt=\"2\"><PARAM id=\"tone\" value=\"0.9x\"/></ORVEL_STRINGS_PRESET>", true, "default"},
        {"empty value", "<ORVEL_STRINGS_PRESET fmt=\"2\"><PARAM id=\"tone\" value=\"\"/></ORVEL_STRINGS_PRESET>", true,
         "default"},
        {"no value", "<ORVEL_STRINGS_PRESET fmt=\"2\"><PARAM id=\"tone\"/></ORVEL_STRINGS_PRESET>", true, "default"},
        {"above range", "<ORVEL_STRINGS_PRESET fmt=\"2\"><PARAM id=\"tone\" value=\"7\"/></ORVEL_STRINGS_PRESET>", true,
         "top"},
        {"below range", "<ORVEL_STRINGS_PRESET fmt=\"2\"><PARAM id=\"tone\" value=\"-0.5\"/></ORVEL_STRINGS_PRESET>",
         true, "bottom"},
        {"not a number", "<ORVEL_STRINGS_PRESET fmt=\"2\"><PARAM id=\"tone\" value=\"nan\"/></ORVEL_STRINGS_PRESET>",
         true, "default"},
        {"infinite", "<ORVEL_STRINGS_PRESET fmt=\"2\"><PARAM id=\"tone\" value=\"1e999\"/></ORVEL_STRINGS_PRESET>", true,
         "default"},
        {"endless exponent",
         "<ORVEL_STRINGS_PRESET fmt=\"2\"><PARAM id=\"tone\" value=\"1e99999999999\"/></ORVEL_STRINGS_PRESET>",
         true, "default"},
        {"hexadecimal", "<ORVEL_STRINGS_PRESET fmt=\"2\"><PARAM id=\"tone\" value=\"0x1\"/></ORVEL_STRINGS_PRESET>",
         true, "default"},
        {"absent", "<ORVEL_STRINGS_PRESET fmt=\"2\"></ORVEL_STRINGS_PRESET>", true, "default"},
        {"instruction in an element",
         "<?xml version=\"1.0\"?><ORVEL_STRINGS_PRESET fmt=\"2\"><PARAM id=\"tone\" value=\"0.9\"/>"
         "<?pi x?>text</ORVEL_STRINGS_PRESET>",
         false, "kept"},
        {"reference cut short at the end",
         "<ORVEL_STRINGS_PRESET fmt=\"2\"><PARAM id=\"tone\" value=\"0.9\"/>&#X", false, "kept"},
        {"reference cut short inside",
         "<ORVEL_STRINGS_PRESET fmt=\"2\"><PARAM id=\"tone\" value=\"0.9\"/>&#X<a/></ORVEL_STRINGS_PRESET>", false,
         "kept"},
        {"entity that is markup",
         "<ORVEL_STRINGS_PRESET fmt=\"2\"><PARAM id=\"tone\" value=\"0.9\"/>&<g>;</ORVEL_STRINGS_PRESET>", false,
         "kept"},
        {"document type", "<!DOCTYPE x [<!ENTITY e \"0.9\">]><ORVEL_STRINGS_PRESET fmt=\"2\">"
         "<PARAM id=\"tone\" value=\"&e;\"/></ORVEL_STRINGS_PRESET>", false, "kept"},
        {"named and numeric references",
         "<ORVEL_STRINGS_PRESET name=\"a &amp; b &lt;&#65;&#x42;\" fmt=\"2\"><PARAM id=\"tone\" value=\"0.9\"/>"
         "</ORVEL_STRINGS_PRESET>", true, "set"},
        {"declaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ORVEL_STRINGS_PRESET fmt=\"2\">"
         "<PARAM id=\"tone\" value=\"0.9\"/></ORVEL_STRINGS_PRESET>", true, "set"},
        {"spaces around", "<ORVEL_STRINGS_PRESET fmt=\"2\"><PARAM id=\"tone\" value=\" 0.9 \"/></ORVEL_STRINGS_PRESET>",
         true, "set"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto bar = makeBar();
        int extraCalls = 0;
        bar->loadExtra = [&extraCalls](const juce::String&) { ++extraCalls; };
        setPlain(processor, "tone", 0.3f);
        setPlain(processor, "layer_b", 17.0f);
        const auto file = writeFile("Case.xml", c.text);
        bar->refreshList();
        EXPECT_EQ(bar->loadPreset(file), c.loads);
        EXPECT_EQ(extraCalls, c.loads ? 1 : 0);

        const float tone = parameter(processor, "tone").getValue();
        if (juce::String(c.toneIs) == "kept")
            EXPECT_FLOAT_EQ(tone, 0.3f);
        else if (juce::String(c.toneIs) == "default")
            EXPECT_FLOAT_EQ(tone, parameter(processor, "tone").getDefaultValue());
        else if (juce::String(c.toneIs) == "top")
            EXPECT_FLOAT_EQ(tone, 1.0f);
        else if (juce::String(c.toneIs) == "bottom")
            EXPECT_FLOAT_EQ(tone, 0.0f);
        else
            EXPECT_FLOAT_EQ(tone, 0.9f);
        // Parameters the file does not name: untouched by a rejected file.
        if (!c.loads)
        {
            EXPECT_EQ(juce::roundToInt(parameter(processor, "layer_b").convertFrom0to1(
                          parameter(processor, "layer_b").getValue())),
                      17);
        }
        // The list shows the file as it is.
        EXPECT_GT(itemIdFor(*bar, "Case"), 0);
        folder().getChildFile("Case.xml").deleteFile();
    }
}

// A preset sounds the same whatever was loaded before it: every parameter
// ends at the same value from two different starting points, VOLUME
// included (a missing value must not silence it).
TEST_F(UserPresetTest, ALoadedPresetDoesNotDependOnWhatWasLoadedBefore)
{
    const struct
    {
        const char* what;
        const char* param;
    } cases[] = {
        {"missing value", "<PARAM id=\"volume\"/>"},
        {"empty value", "<PARAM id=\"volume\" value=\"\"/>"},
        {"text", "<PARAM id=\"volume\" value=\"loud\"/>"},
        {"not a number", "<PARAM id=\"volume\" value=\"nan\"/>"},
        {"infinite", "<PARAM id=\"volume\" value=\"-inf\"/>"},
        {"above range", "<PARAM id=\"volume\" value=\"3\"/>"},
        {"below range", "<PARAM id=\"volume\" value=\"-2\"/>"},
        {"choice above range", "<PARAM id=\"mode\" value=\"9\"/>"},
        {"layer B below range", "<PARAM id=\"layer_b\" value=\"-4\"/>"},
    };
    auto bar = makeBar();
    bar->fixValue = &StringsPanel::fixPresetValue;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto file = writeFile("Case.xml", juce::String("<ORVEL_STRINGS_PRESET fmt=\"2\">") + c.param +
                                                    "<PARAM id=\"tone\" value=\"0.61\"/></ORVEL_STRINGS_PRESET>");
        setAllAwayFromDefault(processor);
        ASSERT_TRUE(bar->loadPreset(file));
        const auto fromAway = values(processor);
        setAllToDefault(processor);
        ASSERT_TRUE(bar->loadPreset(file));
        EXPECT_EQ(values(processor), fromAway);
        EXPECT_FLOAT_EQ(parameter(processor, "tone").getValue(), 0.61f);
    }
    // What a missing VOLUME becomes: its default, which is audible.
    setPlain(processor, "volume", 0.0f);
    ASSERT_TRUE(bar->loadPreset(writeFile("Case.xml", "<ORVEL_STRINGS_PRESET fmt=\"2\"><PARAM id=\"volume\"/>"
                                                      "</ORVEL_STRINGS_PRESET>")));
    auto& volume = parameter(processor, "volume");
    EXPECT_FLOAT_EQ(volume.getValue(), volume.getDefaultValue());
    EXPECT_GT(volume.getValue(), 0.0f);
}

// Bytes that are not valid text never reach the XML reader (which reads past
// the end of a cut UTF-8 sequence); UTF-16 with its mark is read.
TEST_F(UserPresetTest, BrokenUtf8IsRejectedAndUtf16IsRead)
{
    auto bar = makeBar();
    setPlain(processor, "tone", 0.3f);
    const char broken[] = {'<', '\xf1', '\x8a', '\x1a'};
    auto file = folder().getChildFile("Broken.xml");
    folder().createDirectory();
    ASSERT_TRUE(file.replaceWithData(broken, sizeof(broken)));
    EXPECT_FALSE(bar->loadPreset(file));
    // A lone lead byte inside an otherwise good file.
    const std::string cut = "<ORVEL_STRINGS_PRESET fmt=\"2\"><PARAM id=\"tone\" value=\"0.9\"/>"
                            "<EXTRA>\xc3</EXTRA></ORVEL_STRINGS_PRESET>";
    ASSERT_TRUE(file.replaceWithData(cut.data(), cut.size()));
    EXPECT_FALSE(bar->loadPreset(file));
    EXPECT_FLOAT_EQ(parameter(processor, "tone").getValue(), 0.3f);
    // Overlong forms and surrogates are not UTF-8 either.
    for (const std::string& bad : {std::string("<ORVEL_STRINGS_PRESET name=\"\xc0\xbc\"/>"),
                                  std::string("<ORVEL_STRINGS_PRESET name=\"\xe0\x80\xbc\"/>"),
                                  std::string("<ORVEL_STRINGS_PRESET name=\"\xed\xa0\x80\"/>")})
    {
        ASSERT_TRUE(file.replaceWithData(bad.data(), bad.size()));
        EXPECT_FALSE(bar->loadPreset(file));
    }

    const auto utf16 = folder().getChildFile("Wide.xml");
    ASSERT_TRUE(utf16.replaceWithText("<ORVEL_STRINGS_PRESET fmt=\"2\"><PARAM id=\"tone\" value=\"0.9\"/>"
                                      "</ORVEL_STRINGS_PRESET>",
                                      true, true, nullptr));
    EXPECT_TRUE(bar->loadPreset(utf16));
    EXPECT_FLOAT_EQ(parameter(processor, "tone").getValue(), 0.9f);
}

TEST_F(UserPresetTest, ChoosingAFileThatDoesNotLoadKeepsTheCurrentPresetAndTheHooksUntouched)
{
    auto bar = makeBar();
    int loaded = 0;
    bar->onLoaded = [&loaded] { ++loaded; };
    ASSERT_TRUE(bar->savePreset("Good"));
    bar->refreshList();
    choose(*bar, itemIdFor(*bar, "Good"));
    ASSERT_EQ(bar->getCurrentName(), "Good");
    ASSERT_EQ(loaded, 1);

    writeFile("Broken.xml", "<<<");
    bar->refreshList();
    choose(*bar, itemIdFor(*bar, "Broken"));
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(bar->getCurrentName(), "Good");
    EXPECT_EQ(bar->getBox().getSelectedId(), itemIdFor(*bar, "Good"));
    EXPECT_GT(itemIdFor(*bar, "Broken"), 0);

    // A file that vanished drops out of the list.
    const int brokenId = itemIdFor(*bar, "Broken");
    folder().getChildFile("Broken.xml").deleteFile();
    choose(*bar, brokenId);
    EXPECT_EQ(itemIdFor(*bar, "Broken"), 0);
}

TEST_F(UserPresetTest, LegacyLayerBValuesAreMappedOnlyInFilesOlderThanFormatTwo)
{
    auto bar = makeBar();
    bar->fixValue = &StringsPanel::fixPresetValue;
    // A legacy index that names another preset in the current list.
    int legacyIndex = 0;
    while (legacyIndex < 100 && PresetList::mapLegacyIndex(legacyIndex) == legacyIndex)
        ++legacyIndex;
    const int mapped = PresetList::mapLegacyIndex(legacyIndex);
    ASSERT_NE(mapped, legacyIndex);
    struct Case
    {
        const char* fmt;
        int expected;
    };
    const Case cases[] = {{"", mapped}, {" fmt=\"1\"", mapped}, {" fmt=\"2\"", legacyIndex}, {" fmt=\"3\"", legacyIndex}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.fmt);
        setPlain(processor, "layer_b", 0.0f);
        const auto file = writeFile("Old.xml", juce::String("<ORVEL_STRINGS_PRESET") + c.fmt +
                                                   "><PARAM id=\"layer_b\" value=\"" + juce::String(legacyIndex) + "\"/>"
                                                   "<PARAM id=\"tone\" value=\"0.61\"/></ORVEL_STRINGS_PRESET>");
        ASSERT_TRUE(bar->loadPreset(file));
        auto& layerB = parameter(processor, "layer_b");
        EXPECT_EQ(juce::roundToInt(layerB.convertFrom0to1(layerB.getValue())), c.expected);
        EXPECT_FLOAT_EQ(parameter(processor, "tone").getValue(), 0.61f);  // other values as stored
    }
}

TEST_F(UserPresetTest, NamingProposesTheNextFreeNameAndTurnsToReplaceForAnExistingFile)
{
    auto bar = makeBar();
    bar->setBounds(0, 0, 330, 30);
    EXPECT_EQ(bar->getBox().getText(), "");
    EXPECT_EQ(bar->getBox().getTextWhenNothingSelected(), "User presets");

    bar->onSaveClicked();
    EXPECT_TRUE(bar->getNameEditor().isVisible());
    EXPECT_FALSE(bar->getBox().isVisible());
    EXPECT_EQ(bar->getNameEditor().getText(), "My sound 1");
    EXPECT_EQ(bar->getSaveButton().getButtonText(), "OK");
    bar->onNameReturnKey();
    EXPECT_TRUE(folder().getChildFile("My sound 1.xml").existsAsFile());
    EXPECT_FALSE(bar->getNameEditor().isVisible());
    EXPECT_EQ(bar->getSaveButton().getButtonText(), "SAVE");
    EXPECT_EQ(bar->getCurrentName(), "My sound 1");

    // With a current preset the editor proposes its name (REPLACE).
    bar->onSaveClicked();
    EXPECT_EQ(bar->getNameEditor().getText(), "My sound 1");
    EXPECT_EQ(bar->getSaveButton().getButtonText(), "REPLACE");
    bar->getNameEditor().setText("Fresh", true);
    runMessages();  // the editor reports its text change asynchronously
    EXPECT_EQ(bar->getSaveButton().getButtonText(), "OK");
    bar->onNameEscapeKey();
    EXPECT_FALSE(folder().getChildFile("Fresh.xml").exists());
    EXPECT_EQ(bar->getSaveButton().getButtonText(), "SAVE");

    auto second = makeBar();
    second->onSaveClicked();
    EXPECT_EQ(second->getNameEditor().getText(), "My sound 2");

    // Only spaces: nothing saved, still naming.
    second->getNameEditor().setText("   ", true);
    runMessages();
    second->onSaveClicked();
    EXPECT_TRUE(second->getNameEditor().isVisible());
    EXPECT_EQ(folder().findChildFiles(juce::File::findFiles, false, "*.xml").size(), 1);
}

TEST_F(UserPresetTest, NamesWithCharactersFilesDropAreSavedUnderTheCleanedName)
{
    auto bar = makeBar();
    ASSERT_TRUE(bar->savePreset(" Dark/Pad? "));
    bar->refreshList();
    const auto file = folder().getChildFile(juce::File::createLegalFileName("Dark/Pad?") + ".xml");
    ASSERT_TRUE(file.existsAsFile());
    EXPECT_EQ(juce::parseXML(file)->getStringAttribute("name"), "Dark/Pad?");
    EXPECT_GT(itemIdFor(*bar, file.getFileNameWithoutExtension()), 0);
    EXPECT_FALSE(bar->savePreset("   "));
    EXPECT_FALSE(bar->savePreset("///"));
}

TEST_F(UserPresetTest, DeleteRemovesExactlyTheFileTheEntryWasReadFrom)
{
    // The trash of the test's HOME.
    juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".local/share/Trash/files")
        .createDirectory();
    const juce::String body = "<ORVEL_STRINGS_PRESET fmt=\"2\"><PARAM id=\"tone\" value=\"0.4\"/></ORVEL_STRINGS_PRESET>";
    // "Pad?" is a name a user can give a file by hand; its legal form is "Pad".
    writeFile("Pad?.xml", body);
    writeFile(juce::File::createLegalFileName("Pad?") + ".xml", body);
    writeFile("Other.xml", body);
    ASSERT_NE(juce::File::createLegalFileName("Pad?"), "Pad?");

    auto bar = makeBar();
    ASSERT_EQ(bar->getFiles().size(), 3);
    choose(*bar, itemIdFor(*bar, "Pad?"));
    ASSERT_EQ(bar->getCurrentName(), "Pad?");
    // The delete item is listed while a current preset is.
    bool haveDelete = false;
    for (int i = 0; i < bar->getBox().getNumItems(); ++i)
        if (bar->getBox().getItemId(i) == UserPresetBar::kDeleteId)
        {
            haveDelete = true;
            EXPECT_EQ(bar->getBox().getItemText(i), "Delete \"Pad?\"");
        }
    EXPECT_TRUE(haveDelete);

    choose(*bar, UserPresetBar::kDeleteId);
    EXPECT_FALSE(folder().getChildFile("Pad?.xml").exists());
    EXPECT_TRUE(folder().getChildFile(juce::File::createLegalFileName("Pad?") + ".xml").existsAsFile());
    EXPECT_TRUE(folder().getChildFile("Other.xml").existsAsFile());
    EXPECT_EQ(bar->getCurrentName(), "");
    EXPECT_EQ(bar->getFiles().size(), 2);
    for (int i = 0; i < bar->getBox().getNumItems(); ++i)
        EXPECT_NE(bar->getBox().getItemId(i), UserPresetBar::kDeleteId);
}

// Linux file names take 255 bytes: a long name is saved under a file name
// cut at a character boundary to 233 bytes (room for ".xml" and for the
// name of the temporary file the save writes first), and keeps its whole
// text in "name".
TEST_F(UserPresetTest, LongNamesAreSavedUnderAShortenedFileName)
{
    const struct
    {
        const char* what;
        juce::String name;
        juce::String fileName;  // without ".xml"
    } cases[] = {
        {"130 two-byte letters", repeated("\xc3\xa9", 130), repeated("\xc3\xa9", 116)},
        {"100 three-byte signs", repeated("\xe9\x9f\xb3", 100), repeated("\xe9\x9f\xb3", 77)},
        {"70 four-byte signs", repeated("\xf0\x9f\x8e\xbb", 70), repeated("\xf0\x9f\x8e\xbb", 58)},
        {"300 letters", repeated("a", 300), repeated("a", 233)},
        {"exactly 233 bytes", repeated("b", 230) + juce::String::fromUTF8("\xe9\x9f\xb3"),
         repeated("b", 230) + juce::String::fromUTF8("\xe9\x9f\xb3")},
        {"a sign across the limit", repeated("c", 231) + juce::String::fromUTF8("\xe9\x9f\xb3"), repeated("c", 231)},
        {"dropped characters first", "?" + repeated("d", 240), repeated("d", 233)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto bar = makeBar();
        bar->onSaveClicked();
        bar->getNameEditor().setText(c.name, false);
        bar->commitName();
        const auto file = folder().getChildFile(c.fileName + ".xml");
        ASSERT_TRUE(file.existsAsFile()) << bar->getMessage();
        EXPECT_LE(file.getFileName().getNumBytesAsUTF8(), 255u);
        EXPECT_EQ(juce::parseXML(file)->getStringAttribute("name"), c.name);
        EXPECT_EQ(bar->getCurrentName(), c.fileName);
        EXPECT_FALSE(bar->getNameEditor().isVisible());
        EXPECT_EQ(bar->getMessage(), "");
        EXPECT_TRUE(bar->presetExists(c.name));
        EXPECT_EQ(bar->getBox().getSelectedId(), itemIdFor(*bar, c.fileName));
        file.deleteFile();
    }
}

// A name that cannot be saved keeps the bar naming and says why.
TEST_F(UserPresetTest, ANameThatCannotBeSavedSaysWhy)
{
    const struct
    {
        const char* what;
        const char* name;
        const char* blocker;  // made before saving: "folder" or "file"
        const char* says;
    } cases[] = {
        {"only spaces", "   ", "", "Type a name"},
        {"only dropped characters", "///???", "", "only characters a file name cannot hold"},
        {"a file where the folder goes", "Pad", "folder", "Could not make the preset folder"},
        {"a folder where the file goes", "Pad", "file", "Could not write"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        root.deleteRecursively();
        root.createDirectory();
        if (juce::String(c.blocker) == "folder")
        {
            ASSERT_TRUE(root.getChildFile("BRELL AUDIO").replaceWithText("not a folder"));
        }
        if (juce::String(c.blocker) == "file")
        {
            const auto inside = folder().getChildFile("Pad.xml").getChildFile("inside.txt");
            const auto made = inside.getParentDirectory().createDirectory();
            ASSERT_TRUE(made.wasOk()) << made.getErrorMessage();
            ASSERT_TRUE(inside.replaceWithText("x"));
        }
        auto bar = makeBar();
        bar->onSaveClicked();
        bar->getNameEditor().setText(c.name, false);
        bar->commitName();
        EXPECT_TRUE(bar->getNameEditor().isVisible());
        EXPECT_TRUE(bar->getMessage().contains(c.says)) << bar->getMessage();
        // A name that can be saved clears the message.
        if (juce::String(c.blocker).isEmpty())
        {
            bar->getNameEditor().setText("Fine", false);
            bar->commitName();
            EXPECT_FALSE(bar->getNameEditor().isVisible());
            EXPECT_EQ(bar->getMessage(), "");
        }
    }
}

// Delete moves the file into the user's trash (the freedesktop.org layout:
// "files" and "info"), made where it is missing; a second file of the same
// name gets a free name there.
TEST_F(UserPresetTest, DeleteMovesTheFileToTheTrashAndMakesTheTrashWhereMissing)
{
    const auto dataHome = root.getChildFile("data home");
    ScopedEnvironment environment("XDG_DATA_HOME", dataHome.getFullPathName());
    const auto trash = dataHome.getChildFile("Trash");
    ASSERT_EQ(user_trash::homeTrash().getFullPathName(), trash.getFullPathName());
    ASSERT_FALSE(dataHome.exists());

    const juce::String name = juce::String::fromUTF8("Pad \xc3\xa9%");
    const juce::String body = "<ORVEL_STRINGS_PRESET fmt=\"2\"/>";
    for (const juce::String& expected : {name + ".xml", name + " 2.xml"})
    {
        SCOPED_TRACE(expected);
        const auto file = writeFile(name + ".xml", body);
        auto bar = makeBar();
        choose(*bar, itemIdFor(*bar, name));
        ASSERT_EQ(bar->getCurrentName(), name);
        choose(*bar, UserPresetBar::kDeleteId);
        EXPECT_FALSE(file.exists());
        EXPECT_EQ(bar->getCurrentName(), "");
        EXPECT_EQ(itemIdFor(*bar, name), 0);
        EXPECT_EQ(bar->getMessage(), "");

        const auto trashed = trash.getChildFile("files").getChildFile(expected);
        EXPECT_EQ(trashed.loadFileAsString(), body);
        const auto info = trash.getChildFile("info").getChildFile(expected + ".trashinfo").loadFileAsString();
        const auto lines = juce::StringArray::fromLines(info.trim());
        ASSERT_EQ(lines.size(), 3) << info;
        EXPECT_EQ(lines[0], "[Trash Info]");
        // The original path, percent-encoded.
        ASSERT_TRUE(lines[1].startsWith("Path="));
        EXPECT_EQ(juce::URL::removeEscapeChars(lines[1].substring(5)), file.getFullPathName());
        EXPECT_TRUE(lines[1].endsWith("/Pad%20%C3%A9%25.xml")) << lines[1];
        EXPECT_TRUE(lines[2].startsWith("DeletionDate=")) << lines[2];
        EXPECT_EQ(lines[2].length(), juce::String("DeletionDate=2026-01-31T12:00:00").length());
    }
}

// Where the trash cannot be made, the file and its entry stay and the bar
// says the file could not be deleted.
TEST_F(UserPresetTest, DeleteThatCannotMoveTheFileKeepsItAndSaysSo)
{
    const auto blocker = root.getChildFile("blocker");
    ASSERT_TRUE(blocker.replaceWithText("a file, not a folder"));
    ScopedEnvironment environment("XDG_DATA_HOME", blocker.getChildFile("share").getFullPathName());
    const auto file = writeFile("Keep.xml", "<ORVEL_STRINGS_PRESET fmt=\"2\"/>");
    auto bar = makeBar();
    choose(*bar, itemIdFor(*bar, "Keep"));
    choose(*bar, UserPresetBar::kDeleteId);
    EXPECT_TRUE(file.existsAsFile());
    EXPECT_EQ(bar->getCurrentName(), "Keep");
    EXPECT_EQ(bar->getBox().getSelectedId(), itemIdFor(*bar, "Keep"));
    EXPECT_TRUE(bar->getMessage().startsWith("Could not delete \"Keep\"")) << bar->getMessage();
    bool haveDelete = false;
    for (int i = 0; i < bar->getBox().getNumItems(); ++i)
        haveDelete = haveDelete || bar->getBox().getItemId(i) == UserPresetBar::kDeleteId;
    EXPECT_TRUE(haveDelete);
}

// XDG_DATA_HOME names the trash's folder only when it is an absolute path;
// a "~" in it is no home folder (a shell would not have expanded it there).
TEST(UserTrashTest, TheTrashFollowsXdgDataHomeOnlyWhenItIsAnAbsolutePath)
{
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    const auto standard = home.getChildFile(".local/share/Trash");
    const struct
    {
        const char* dataHome;
        juce::File trash;
    } cases[] = {
        {"/srv/data", juce::File("/srv/data/Trash")},
        {"", standard},
        {"relative/data", standard},
        {"~/data", standard},
        {"~", standard},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.dataHome);
        ScopedEnvironment environment("XDG_DATA_HOME", c.dataHome);
        EXPECT_EQ(user_trash::homeTrash().getFullPathName(), c.trash.getFullPathName());
    }
}

// Every character of a name is part of the file name: a leading "~" names
// no home folder and dots climb nowhere. Such presets are saved, listed,
// loaded and deleted in their folders (the preset folder, the trash's
// "files" and "info"), never in a home or the working folder.
TEST_F(UserPresetTest, NamesThatStartWithATildeOrDotsStayInTheirFolders)
{
    const auto dataHome = root.getChildFile("data home");
    ScopedEnvironment environment("XDG_DATA_HOME", dataHome.getFullPathName());
    const auto trash = dataHome.getChildFile("Trash");
    // A name read as a relative path would land in the working folder.
    const auto work = root.getChildFile("work");
    ASSERT_TRUE(work.createDirectory());
    ScopedWorkingFolder inWork(work);
    ASSERT_EQ(juce::File::getCurrentWorkingDirectory().getFullPathName(), work.getFullPathName());

    const struct
    {
        const char* what;
        juce::String typed;     // empty: the file was put in the folder by hand
        juce::String fileName;  // without ".xml"
    } cases[] = {
        {"a name that starts with a tilde", "~Dream", "~Dream"},
        {"a tilde alone", "~", "~"},
        {"a tilde path, cleaned", "~/x", "~x"},
        {"a tilde and a user's name", "~root", "~root"},
        {"two dots", "..", ".."},
        {"one dot", ".", "."},
        {"a file put there by hand", "", "~Hand"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto file = literally(folder(), c.fileName + ".xml");
        auto bar = makeBar();
        setPlain(processor, "tone", 0.4f);
        if (c.typed.isEmpty())
        {
            folder().createDirectory();
            const auto xml = user_preset_file::build("ORVEL_STRINGS_PRESET", "Hand", processor, {});
            // Written straight into the file: JUCE's own whole-file writers
            // make their temporary file through getChildFile.
            juce::FileOutputStream out(file);
            ASSERT_TRUE(out.openedOk());
            out << xml->toString();
        }
        else
        {
            bar->onSaveClicked();
            bar->getNameEditor().setText(c.typed, false);
            bar->commitName();
            EXPECT_FALSE(bar->getNameEditor().isVisible()) << bar->getMessage();
            EXPECT_EQ(bar->getMessage(), "");
            EXPECT_EQ(bar->getCurrentName(), c.fileName);
            EXPECT_TRUE(bar->presetExists(c.typed));
        }
        ASSERT_TRUE(file.existsAsFile());
        const juce::String saved = file.loadFileAsString();
        if (c.typed.isNotEmpty())
        {
            EXPECT_EQ(juce::parseXML(saved)->getStringAttribute("name"), c.typed);
        }

        // Listed under its file name, and loaded when chosen.
        bar->refreshList();
        const int id = itemIdFor(*bar, c.fileName);
        ASSERT_GT(id, 0);
        setPlain(processor, "tone", 0.9f);
        choose(*bar, id);
        EXPECT_FLOAT_EQ(parameter(processor, "tone").getValue(), 0.4f);
        EXPECT_EQ(bar->getCurrentName(), c.fileName);

        // Delete: into the trash under the same name, with its info file.
        choose(*bar, UserPresetBar::kDeleteId);
        EXPECT_EQ(bar->getMessage(), "");
        EXPECT_FALSE(file.exists());
        EXPECT_EQ(itemIdFor(*bar, c.fileName), 0);
        const auto trashed = literally(trash.getChildFile("files"), c.fileName + ".xml");
        EXPECT_EQ(trashed.loadFileAsString(), saved);
        const auto info = literally(trash.getChildFile("info"), c.fileName + ".xml.trashinfo");
        const auto lines = juce::StringArray::fromLines(info.loadFileAsString().trim());
        ASSERT_EQ(lines.size(), 3);
        EXPECT_EQ(juce::URL::removeEscapeChars(lines[1].fromFirstOccurrenceOf("Path=", false, false)),
                  file.getFullPathName());
        trashed.deleteFile();
        info.deleteFile();

        // Nothing anywhere else.
        EXPECT_EQ(work.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
        EXPECT_EQ(folder().getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
    }
}

// Delete with the trash on another file system, where the file cannot be
// renamed into it: the file is copied there, the copy written and checked in
// full, and the file removed only then. A disk with room for the info file
// but not for the preset, or a rename refused for another reason, keeps the
// preset listed with its bytes, leaves nothing in the trash (no empty copy,
// no info file), and the bar says it could not be deleted.
TEST_F(UserPresetTest, DeleteToATrashOnAnotherFileSystemRemovesThePresetOnlyOnceItsCopyIsWhole)
{
    const struct
    {
        const char* what;
        user_trash::Rename rename;
        rlim_t diskRoom;  // bytes a file may take; 0: no limit
        bool deleted;
    } cases[] = {
        {"copied whole",
         [](const juce::File&, const juce::File&) { return std::make_error_code(std::errc::cross_device_link); }, 0,
         true},
        {"room for the info file only",
         [](const juce::File&, const juce::File&) { return std::make_error_code(std::errc::cross_device_link); }, 600,
         false},
        {"rename refused", [](const juce::File&, const juce::File&) { return std::make_error_code(std::errc::permission_denied); },
         0, false},
    };
    int round = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto dataHome = root.getChildFile("data home " + juce::String(++round));
        ScopedEnvironment environment("XDG_DATA_HOME", dataHome.getFullPathName());
        const auto trashFiles = dataHome.getChildFile("Trash").getChildFile("files");
        const auto trashInfo = dataHome.getChildFile("Trash").getChildFile("info");

        auto bar = makeBar();
        bar->getExtra = [] { return juce::String::repeatedString("{\"ops\":[1,2,3]}", 200); };
        ASSERT_TRUE(bar->savePreset("Cello"));
        const auto file = folder().getChildFile("Cello.xml");
        juce::MemoryBlock before;
        ASSERT_TRUE(file.loadFileAsData(before));
        ASSERT_GT(before.getSize(), 4u * static_cast<size_t>(c.diskRoom));
        bar->refreshList();
        choose(*bar, itemIdFor(*bar, "Cello"));
        ASSERT_EQ(bar->getCurrentName(), "Cello");

        bar->renameIntoTrash = c.rename;
        {
            std::optional<test_support::FileSizeLimit> full;
            if (c.diskRoom > 0)
            {
                full.emplace(c.diskRoom);
                ASSERT_TRUE(full->isActive());
            }
            choose(*bar, UserPresetBar::kDeleteId);
        }

        if (c.deleted)
        {
            EXPECT_FALSE(file.exists());
            juce::MemoryBlock copied;
            EXPECT_TRUE(trashFiles.getChildFile("Cello.xml").loadFileAsData(copied));
            EXPECT_EQ(copied, before);
            EXPECT_TRUE(trashInfo.getChildFile("Cello.xml.trashinfo").existsAsFile());
            EXPECT_EQ(bar->getMessage(), "");
            EXPECT_EQ(bar->getCurrentName(), "");
            EXPECT_EQ(itemIdFor(*bar, "Cello"), 0);
            continue;
        }
        juce::MemoryBlock after;
        EXPECT_TRUE(file.loadFileAsData(after));
        EXPECT_EQ(after, before);
        EXPECT_EQ(trashFiles.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
        EXPECT_EQ(trashInfo.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
        EXPECT_TRUE(bar->getMessage().startsWith("Could not delete \"Cello\"")) << bar->getMessage();
        EXPECT_EQ(bar->getCurrentName(), "Cello");
        EXPECT_EQ(bar->getBox().getSelectedId(), itemIdFor(*bar, "Cello"));
        file.deleteFile();
    }
}

// Choosing the preset already shown loads it again: a knob turned since
// returns to the stored value. A dismissed list loads nothing.
TEST_F(UserPresetTest, ChoosingTheCurrentPresetAgainLoadsIt)
{
    auto bar = makeBar();
    int loaded = 0;
    bar->onLoaded = [&loaded] { ++loaded; };
    setPlain(processor, "tone", 0.2f);
    ASSERT_TRUE(bar->savePreset("Mine"));
    bar->refreshList();
    choose(*bar, itemIdFor(*bar, "Mine"));
    ASSERT_EQ(loaded, 1);

    setPlain(processor, "tone", 0.8f);
    auto& box = dynamic_cast<ReselectComboBox&>(bar->getBox());
    box.menuFinished(0);
    runMessages();
    EXPECT_FLOAT_EQ(parameter(processor, "tone").getValue(), 0.8f);
    EXPECT_EQ(loaded, 1);
    box.menuFinished(itemIdFor(*bar, "Mine"));
    runMessages();
    EXPECT_FLOAT_EQ(parameter(processor, "tone").getValue(), 0.2f);
    EXPECT_EQ(loaded, 2);
    EXPECT_EQ(bar->getBox().getSelectedId(), itemIdFor(*bar, "Mine"));
}

TEST_F(UserPresetTest, ShowFolderCreatesAMissingFolderAndKeepsTheSelection)
{
    auto bar = makeBar();
    ASSERT_FALSE(folder().exists());
    choose(*bar, UserPresetBar::kShowFolderId);
    EXPECT_TRUE(folder().isDirectory());
    EXPECT_EQ(bar->getBox().getSelectedId(), 0);
}

// Through the panel: a mutated layer B travels in the preset and comes back
// in a fresh instance.
TEST(UserPresetPanelTest, AMutatedLayerBIsSavedAndRestoredInAFreshInstance)
{
    juce::String savedText;
    const auto name = juce::String("Panel round trip ") + juce::String(juce::Random::getSystemRandom().nextInt(1000000));
    juce::File file;
    std::vector<float> savedValues;
    {
        StringsProcessor processor;
        auto editor = openEditor(processor);
        auto& panel = editor->getPanel();
        auto& worker = processor.getWorker();
        setPlain(processor, "layer_b", 9.0f);
        ASSERT_TRUE(waitUntil([&] { return worker.currentPresetIndex.load() == 9 && !worker.busy.load(); }));
        EXPECT_EQ(panel.getPresetExtra(), "");  // the preset as stored

        panel.getMutator().onMutateClicked();
        ASSERT_TRUE(waitUntil([&] { return !worker.busy.load() && worker.generation.load() == 1; }));
        {
            std::lock_guard<std::mutex> lock(worker.patchLock);
            savedText = juce::String::fromUTF8(worker.currentPatchJson.c_str());
        }
        EXPECT_EQ(panel.getPresetExtra(), savedText);
        setPlain(processor, "tone", 0.77f);
        savedValues = values(processor);
        ASSERT_TRUE(panel.getPresetBar().savePreset(name));
        file = panel.getPresetBar().getFolder().getChildFile(name + ".xml");
        ASSERT_TRUE(file.existsAsFile());
    }
    StringsProcessor fresh;
    auto editor = openEditor(fresh);
    auto& panel = editor->getPanel();
    auto& worker = fresh.getWorker();
    ASSERT_TRUE(waitUntil([&] { return !worker.busy.load() && worker.currentPresetIndex.load() >= 0; }));
    panel.getRoleButton(1)->triggerClick();
    runMessages();
    ASSERT_TRUE(panel.getRoleButton(1)->getToggleState());

    auto& bar = panel.getPresetBar();
    bar.refreshList();
    int id = 0;
    for (int i = 0; i < bar.getFiles().size(); ++i)
        if (bar.getFiles()[i] == file)
            id = i + 1;
    ASSERT_GT(id, 0);
    bar.getBox().setSelectedId(id, juce::dontSendNotification);
    bar.onPresetChosen();
    EXPECT_EQ(values(fresh), savedValues);
    EXPECT_FALSE(panel.getRoleButton(1)->getToggleState());  // a loaded preset turns the roles off
    ASSERT_TRUE(waitUntil([&] { return !worker.busy.load() && worker.generation.load() == 1; }));
    std::lock_guard<std::mutex> lock(worker.patchLock);
    EXPECT_EQ(juce::String::fromUTF8(worker.currentPatchJson.c_str()), savedText);
    EXPECT_EQ(worker.currentPresetIndex.load(), 9);
    file.deleteFile();
}

// The list's tooltip names the starting points the panel has.
TEST(UserPresetPanelTest, TheListTooltipNamesThePanelsStartingPoints)
{
    StringsProcessor processor;
    auto editor = openEditor(processor);
    auto& panel = editor->getPanel();
    const auto tooltip = panel.getPresetBar().getBox().getTooltip();
    ASSERT_EQ(panel.getNumRoleButtons(), 4);
    for (int i = 0; i < panel.getNumRoleButtons(); ++i)
        EXPECT_TRUE(tooltip.contains(panel.getRoleButton(i)->getButtonText())) << tooltip;
    for (const char* absent : {"BASS", "LEAD"})
        EXPECT_FALSE(tooltip.contains(absent)) << tooltip;
}

// The layer B picker: choosing the preset already selected loads it again,
// so a MUTATE result goes back to the preset as stored.
TEST(UserPresetPanelTest, ChoosingTheCurrentLayerBPresetAgainReloadsIt)
{
    StringsProcessor processor;
    auto editor = openEditor(processor);
    auto& panel = editor->getPanel();
    auto& worker = processor.getWorker();
    setPlain(processor, "layer_b", 5.0f);
    ASSERT_TRUE(waitUntil([&] { return worker.currentPresetIndex.load() == 5 && !worker.busy.load(); }));
    panel.getMutator().onMutateClicked();
    ASSERT_TRUE(waitUntil([&] { return !worker.busy.load() && worker.generation.load() == 1; }));

    auto& box = panel.getPicker().comboBox;
    box.menuFinished(0);  // dismissed
    runMessages();
    EXPECT_TRUE(waitUntil([&] { return !worker.busy.load(); }));
    EXPECT_EQ(worker.generation.load(), 1);
    box.menuFinished(box.getSelectedId());
    ASSERT_TRUE(waitUntil([&] { return !worker.busy.load() && worker.generation.load() == 0; }));
    EXPECT_EQ(worker.currentPresetIndex.load(), 5);
    EXPECT_EQ(panel.getPresetExtra(), "");
}

} // namespace

// A named pipe in the preset folder never stops the bar: one named like a
// leftover of an earlier version's save or like a temporary file of ours is
// listed (or passed over) and left in place, whatever its age; one named like
// a preset is listed, and choosing it says that it cannot be read instead of
// waiting for a writer; Delete with the trash on another disk does not wait
// on one either.
// JUCE takes a socket or a block device for a folder; the list does not: a
// socket or a device with a preset's name is listed like any file that cannot
// be read, its name is taken, and a socket swapped in for the chosen preset
// goes to the trash on Delete. A real folder is not listed.
TEST_F(UserPresetTest, SocketsAndDevicesInThePresetFolderAreListedAndTold)
{
    ASSERT_TRUE(folder().createDirectory());
    struct Case
    {
        const char* name;
        std::function<bool(const juce::File&)> make;
        bool listed;
    };
    const Case cases[] = {
        {"Socket", [](const juce::File& f) { return special_files::makeSocket(f); }, true},
        {"Disk", [](const juce::File& f) { return special_files::makeBlockDevice(f); }, true},
        {"Null", [](const juce::File& f) { return special_files::makeLink(f, "/dev/null"); }, true},
        {"Folder", [](const juce::File& f) { return f.createDirectory().wasOk(); }, false},
    };
    std::vector<const Case*> made;
    for (const auto& c : cases)
    {
        if (c.make(folder().getChildFile(juce::String(c.name) + ".xml")))
            made.push_back(&c);
        else
            std::printf("skipped \"%s\": it cannot be made here\n", c.name);
    }
    auto bar = makeBar();
    for (const Case* c : made)
    {
        SCOPED_TRACE(c->name);
        EXPECT_EQ(itemIdFor(*bar, c->name) > 0, c->listed);
        EXPECT_EQ(bar->presetExists(c->name), c->listed);
        if (!c->listed)
            continue;
        choose(*bar, itemIdFor(*bar, c->name));
        EXPECT_EQ(bar->getCurrentName(), "");
        EXPECT_TRUE(bar->getMessage().startsWith("Could not load \"" + juce::String(c->name) + "\": it is not a regular file"))
            << bar->getMessage();
    }

    // The chosen preset, swapped for a socket, is deleted into the trash.
    ScopedEnvironment environment("XDG_DATA_HOME", root.getChildFile("data home").getFullPathName());
    const juce::File cello =
        chooseCelloThenSwapItFor(*bar, [](const juce::File& f) { return special_files::makeSocket(f); });
    const auto identity = special_files::identityOf(cello);
    choose(*bar, UserPresetBar::kDeleteId);
    EXPECT_EQ(bar->getMessage(), "");
    EXPECT_TRUE(special_files::identityOf(cello).isNothing());
    EXPECT_TRUE(special_files::identityOf(root.getChildFile("data home/Trash/files/Cello.xml")) == identity);
}

TEST_F(UserPresetTest, NamedPipesInThePresetFolderAreNeverWaitedOnNorRemoved)
{
    ASSERT_TRUE(folder().createDirectory());
    const juce::File leftover = folder().getChildFile("Pad_temp1a.xml");
    const juce::File temporary = folder().getChildFile(".Pad.xml.0123abcd.partial");
    const juce::File preset = folder().getChildFile("Pad.xml");
    const std::vector<juce::File> pipes = {leftover, temporary, preset, folder().getChildFile("Cello.xml")};
    const auto anHourAgo = juce::Time::getCurrentTime() - juce::RelativeTime::hours(1);
    for (const auto& pipe : {leftover, temporary, preset})
    {
        ASSERT_TRUE(named_pipe::make(pipe)) << pipe.getFileName();
        ASSERT_TRUE(pipe.setLastModificationTime(anHourAgo)) << pipe.getFileName();
    }

    std::unique_ptr<UserPresetBar> bar;
    ASSERT_TRUE(named_pipe::returnsWithoutWaitingOnAPipe(pipes, [&] { bar = makeBar(); })) << "listing waited";
    for (const auto& pipe : {leftover, temporary, preset})
        EXPECT_TRUE(named_pipe::isNamedPipe(pipe)) << pipe.getFileName();
    EXPECT_GT(itemIdFor(*bar, "Pad_temp1a"), 0);
    ASSERT_GT(itemIdFor(*bar, "Pad"), 0);

    int loaded = 0;
    bar->onLoaded = [&loaded] { ++loaded; };
    EXPECT_TRUE(named_pipe::returnsWithoutWaitingOnAPipe(pipes, [&] { choose(*bar, itemIdFor(*bar, "Pad")); }))
        << "choosing waited";
    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(bar->getCurrentName(), "");
    EXPECT_TRUE(bar->getMessage().startsWith("Could not load \"Pad\": it is not a regular file")) << bar->getMessage();
    for (int i = 0; i < bar->getBox().getNumItems(); ++i)
        EXPECT_NE(bar->getBox().getItemId(i), UserPresetBar::kDeleteId);

    // A preset loaded, then swapped for a pipe, and deleted into a trash on
    // another disk (where the file would be copied).
    ScopedEnvironment environment("XDG_DATA_HOME", root.getChildFile("data home").getFullPathName());
    const juce::File cello = chooseCelloThenSwapItFor(*bar, [](const juce::File& f) { return named_pipe::make(f); });
    bar->renameIntoTrash = [](const juce::File&, const juce::File&) {
        return std::make_error_code(std::errc::cross_device_link);
    };
    EXPECT_TRUE(named_pipe::returnsWithoutWaitingOnAPipe(pipes, [&] { choose(*bar, UserPresetBar::kDeleteId); }))
        << "Delete waited";
    EXPECT_TRUE(named_pipe::isNamedPipe(cello));
    EXPECT_TRUE(bar->getMessage().startsWith("Could not delete \"Cello\"")) << bar->getMessage();
}
