// MidiControl's settings: the settings file and the "MIDI_SETTINGS" element
// (clamping, replaced values, dropped learn entries, non-finite tunings), the
// file written back (only this instance's changes, over what the file holds
// by then; never emptied by a failed write; a file we cannot read kept aside),
// and what the patch threads read.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "plugin/midi_control_test_support.h"
#include "processor/plugin/file_lock.h"
#include "processor/plugin/file_read.h"
#include "processor/plugin/file_write.h"
#include "support/child_process.h"
#include "support/descriptor_limit.h"
#include "support/file_size_limit.h"
#include "support/named_pipe.h"
#include "support/special_files.h"

using namespace midi_test;

TEST(MidiControlSettings, FileValuesAreClampedOrReplaced)
{
    struct Case
    {
        const char* attributes;
        int channel;
        int bend;
        float tune;
        int takeover;
    };
    const Case cases[] = {
        {"", 0, 0, 440.0f, 0},
        {R"(channel="20" bend="3" tune="425")", 16, 0, 430.0f, 0},
        {R"(channel="-3" bend="24" tune="455" takeover="pickup")", 0, 24, 450.0f, 1},
        {R"(channel="16" bend="7" tune="441.5" takeover="Pickup")", 16, 7, 441.5f, 0},
        {R"(channel="abc" bend="12" tune="nan" takeover="jump")", 0, 12, 440.0f, 0},
        {R"(bend="5" tune="inf")", 0, 5, 440.0f, 0},
        {R"(bend="-2" tune="-inf")", 0, 0, 440.0f, 0},
        {R"(bend="2" tune="1e400")", 0, 2, 440.0f, 0},
        {R"(tune="0.5E7305583954")", 0, 0, 440.0f, 0},
        {R"(tune="-0.5E7305583954")", 0, 0, 440.0f, 0},
        {R"(tune="4.41E2")", 0, 0, 441.0f, 0},
        {R"(tune="441abc")", 0, 0, 440.0f, 0},
        {R"(tune="+441")", 0, 0, 441.0f, 0},
        {R"(tune="+-441")", 0, 0, 440.0f, 0},
        {R"(channel="-2147483648" bend="-2147483648")", 0, 0, 440.0f, 0},
        {R"(channel="99999999999999999999" bend="2147483660")", 16, 0, 440.0f, 0},
        // Whole numbers are whole numbers or absent, never their leading digits.
        {R"(channel=" 9x" bend="12.7")", 0, 0, 440.0f, 0},
        {R"(channel=" 9 " bend="+12")", 9, 12, 440.0f, 0},
        {R"(channel="0x10" bend="0x2")", 0, 0, 440.0f, 0},
        {R"(channel="" bend="")", 0, 0, 440.0f, 0},
        {R"(channel="+-3" bend="2e1")", 0, 0, 440.0f, 0},
    };
    for (const auto& c : cases)
    {
        MidiFixture f;
        settingsXml(c.attributes)->writeTo(f.settingsFile());
        auto& midi = f.make();
        EXPECT_EQ(midi.channel.load(), c.channel) << c.attributes;
        EXPECT_EQ(midi.bendRange.load(), c.bend) << c.attributes;
        EXPECT_EQ(midi.tuneHz(), c.tune) << c.attributes;
        EXPECT_TRUE(std::isfinite(midi.tune.load())) << c.attributes;
        EXPECT_EQ(midi.takeover.load(), c.takeover) << c.attributes;
    }
}

TEST(MidiControlSettings, LearnEntriesForUnknownControllersOrParametersAreDropped)
{
    MidiFixture f;
    settingsXml("", R"(<CC cc="120" param="mix"/>)"
                    R"(<CC cc="3" param="no_such_param"/>)"
                    R"(<CC param="tone"/>)"
                    R"(<CC cc="-1" param="tone"/>)"
                    R"(<CC cc="-2147483648" param="tone"/>)"
                    R"(<CC cc="4294967303" param="tone"/>)"
                    R"(<CC cc="0" param="bow"/>)"
                    R"(<CC cc="5" param="tone"/>)"
                    R"(<OTHER cc="6" param="tone"/>)"
                    R"(<CC cc="5" param="mix"/>)"
                    R"(<CC cc="119" param="layer_b"/>)")
        ->writeTo(f.settingsFile());
    auto& midi = f.make();
    const std::map<int, juce::String> expected{{0, "bow"}, {5, "mix"}, {119, "layer_b"}};
    EXPECT_EQ(midi.getLearnMap(), expected);
    EXPECT_EQ(midi.getCcForParameter("mix"), 5);
    EXPECT_EQ(midi.getCcForParameter("tone"), -1);
}

// A learn entry's controller is a whole number or the entry is dropped: read
// by its leading digits, "", "+5" or "0x10" would each take controller 0
// (bank select) from its own entry, and "12abc" controller 12.
TEST(MidiControlSettings, ALearnEntryWhoseControllerIsNoWholeNumberIsDropped)
{
    struct Case
    {
        const char* cc;
        int learnt;  // the controller "mix" is learnt on; -1: the entry is dropped
    };
    const Case cases[] = {
        {"7", 7}, {" 7 ", 7}, {"+7", 7}, {"0", 0}, {"", -1}, {"0x10", -1},
        {"12abc", -1}, {"abc", -1}, {"7.0", -1}, {"1e1", -1}, {"+-7", -1},
    };
    for (const auto& c : cases)
    {
        MidiFixture f;
        // "bow" holds controller 0 and "tone" 12 before the entry under test.
        settingsXml("", R"(<CC cc="0" param="bow"/><CC cc="12" param="tone"/><CC cc=")" + juce::String(c.cc)
                            + R"(" param="mix"/>)")
            ->writeTo(f.settingsFile());
        auto& midi = f.make();
        std::map<int, juce::String> expected{{0, "bow"}, {12, "tone"}};
        if (c.learnt >= 0)
            expected[c.learnt] = "mix";
        EXPECT_EQ(midi.getLearnMap(), expected) << "cc=\"" << c.cc << "\"";
    }
}

TEST(MidiControlSettings, MissingForeignOrBrokenFilesKeepTheDefaults)
{
    const juce::String deep = "<MIDI_SETTINGS channel=\"5\">" + juce::String::repeatedString("<CC>", 60000)
                              + juce::String::repeatedString("</CC>", 60000) + "</MIDI_SETTINGS>";
    const juce::String contents[] = {{}, "<OTHER channel=\"5\" bend=\"2\"/>", "MIDI_SETTINGS channel=5", "\x01\x02garbage",
                                     // cut off inside the start tag (JUCE's reader takes it)
                                     "<MIDI_SETTINGS channel=\"5\" bend=\"2\"",
                                     // nested 60,000 deep (JUCE's reader overflows its stack)
                                     deep};
    for (const juce::String& text : contents)
    {
        MidiFixture f;
        if (text.isNotEmpty())
            f.settingsFile().replaceWithText(text);
        auto& midi = f.make();
        const juce::String what = text.isEmpty() ? "missing" : text.substring(0, 40);
        EXPECT_EQ(midi.channel.load(), 0) << what;
        EXPECT_EQ(midi.bendRange.load(), 0) << what;
        EXPECT_EQ(midi.tuneHz(), 440.0f) << what;
        EXPECT_EQ(midi.takeover.load(), 0) << what;
        EXPECT_TRUE(midi.getLearnMap().empty()) << what;
        // Reading never writes: a missing file stays missing.
        if (text.isEmpty())
        {
            EXPECT_FALSE(f.settingsFile().exists());
        }
    }
}

TEST(MidiControlSettings, SavedSettingsReadBackInANewInstance)
{
    MidiFixture f;
    auto& midi = f.make();
    midi.channel = 9;
    midi.bendRange = 12;
    midi.tune = 441.3f;
    midi.takeover = 1;
    midi.fromXml(*settingsXml("channel=\"9\" bend=\"12\" tune=\"441.3\" takeover=\"pickup\"",
                              R"(<CC cc="21" param="mix"/><CC cc="7" param="volume"/>)"),
                 true);
    ASSERT_TRUE(f.settingsFile().existsAsFile());

    auto file = juce::parseXML(f.settingsFile());
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->hasTagName("MIDI_SETTINGS"));
    // One CC child per entry, ascending by controller.
    ASSERT_EQ(file->getNumChildElements(), 2);
    EXPECT_EQ(file->getChildElement(0)->getIntAttribute("cc"), 7);
    EXPECT_EQ(file->getChildElement(1)->getIntAttribute("cc"), 21);
    EXPECT_EQ(file->getStringAttribute("takeover"), "pickup");

    MidiControl second(f.processor, "", "", f.settingsFile());
    EXPECT_EQ(second.channel.load(), 9);
    EXPECT_EQ(second.bendRange.load(), 12);
    EXPECT_EQ(second.tune.load(), 441.3f);
    EXPECT_EQ(second.takeover.load(), 1);
    EXPECT_EQ(second.getLearnMap(), midi.getLearnMap());
}

TEST(MidiControlSettings, ApplyingWithoutSaveLeavesTheFileAlone)
{
    MidiFixture f;
    settingsXml(R"(channel="3")")->writeTo(f.settingsFile());
    const juce::String before = f.settingsFile().loadFileAsString();
    auto& midi = f.make();
    midi.fromXml(*settingsXml(R"(channel="11" bend="24")", R"(<CC cc="1" param="mix"/>)"), false);
    EXPECT_EQ(midi.channel.load(), 11);
    EXPECT_EQ(midi.getCcForParameter("mix"), 1);
    EXPECT_EQ(f.settingsFile().loadFileAsString(), before);

    // An element of another kind changes nothing.
    midi.fromXml(*juce::parseXML(R"(<ORVEL_STRINGS channel="2"/>)"), true);
    EXPECT_EQ(midi.channel.load(), 11);
    EXPECT_EQ(f.settingsFile().loadFileAsString(), before);
}

TEST(MidiControlSettings, PatchThreadsReadSaneBendAndTune)
{
    MidiFixture f;
    auto& midi = f.make();
    struct Case
    {
        float tune;
        int bend;
        float readTune;
        int readBend;
    };
    const Case cases[] = {
        {440.0f, 0, 440.0f, 0},
        {std::numeric_limits<float>::quiet_NaN(), 2, 440.0f, 2},
        {std::numeric_limits<float>::infinity(), 3, 440.0f, 0},
        {-std::numeric_limits<float>::infinity(), 24, 440.0f, 24},
        {400.0f, 25, 430.0f, 0},
        {449.9f, 7, 449.9f, 7},
    };
    for (const auto& c : cases)
    {
        midi.tune = c.tune;
        midi.bendRange = c.bend;
        EXPECT_EQ(midi.tuneHz(), c.readTune) << c.tune;
        EXPECT_EQ(midi.bendRangeSemitones(), c.readBend) << c.bend;
        // What is written to the file is what the patch threads read.
        const auto xml = midi.toXml();
        EXPECT_EQ(static_cast<float>(xml->getDoubleAttribute("tune")), c.readTune) << c.tune;
        EXPECT_EQ(xml->getIntAttribute("bend"), c.readBend) << c.bend;
    }
}

TEST(MidiControlSettings, TheProcessorKeepsItsSettingsInTheUsersApplicationData)
{
    StringsProcessor p;
    const juce::File expected = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
                                    .getChildFile("Application Support/BRELL AUDIO/Orvel Strings/Settings.xml");
    EXPECT_EQ(p.getMidiControl().getSettingsFile().getFullPathName(), expected.getFullPathName());
    // Tests run with a temporary HOME, never the user's own.
    EXPECT_TRUE(expected.isAChildOf(juce::File::getSpecialLocation(juce::File::userHomeDirectory)));
    EXPECT_TRUE(juce::File::getSpecialLocation(juce::File::userHomeDirectory)
                    .getFileName()
                    .startsWith("orvel-plugin-tests-"));
}

TEST(MidiControlSettings, InstancesSavingInTurnKeepEachOthersChanges)
{
    MidiFixture f;
    settingsXml(R"(channel="0" tune="440")", R"(<CC cc="7" param="volume"/><CC cc="8" param="tone"/>)")
        ->writeTo(f.settingsFile());
    MidiControl a(f.processor, "", "", f.settingsFile());
    MidiControl b(f.processor, "", "", f.settingsFile());

    struct Step
    {
        const char* what;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"A sets channel 5", [&] { a.channel = 5; a.save(); }},
        {"B sets tune 441", [&] { b.tune = 441.0f; b.save(); }},
        {"A learns controller 21 for mix", [&] { a.armLearn("mix"); a.handleCC({21, 64}, 1000.0); }},
        {"B forgets volume", [&] { b.forget("volume"); }},
        // A project opened in B brings its own settings, for B only.
        {"B opens a project", [&] { b.fromXml(*settingsXml(R"(channel="9" bend="24")", R"(<CC cc="8" param="mix"/>)"), false); }},
        {"B sets pickup", [&] { b.takeover = 1; b.save(); }},
        {"A saves without a change", [&] { a.save(); }},
    };
    for (const auto& step : steps)
        step.change();

    MidiControl reader(f.processor, "", "", f.settingsFile());
    EXPECT_EQ(reader.channel.load(), 5);
    EXPECT_EQ(reader.tune.load(), 441.0f);
    EXPECT_EQ(reader.takeover.load(), 1);
    EXPECT_EQ(reader.bendRange.load(), 0);
    const std::map<int, juce::String> expected = {{8, "tone"}, {21, "mix"}};
    EXPECT_EQ(reader.getLearnMap(), expected);
}

TEST(MidiControlSettings, SavingWithoutAReadableFileWritesEverySetting)
{
    for (const char* content : {"", "<MIDI_SETTINGS channel=\"3\"", "<OTHER channel=\"3\"/>"})
    {
        MidiFixture f;
        auto& midi = f.make();
        midi.fromXml(*settingsXml(R"(channel="4" bend="12")", R"(<CC cc="1" param="mix"/>)"), false);
        if (*content != 0)
            f.settingsFile().replaceWithText(content);
        midi.tune = 445.0f;
        midi.save();
        MidiControl reader(f.processor, "", "", f.settingsFile());
        EXPECT_EQ(reader.channel.load(), 4) << content;
        EXPECT_EQ(reader.bendRange.load(), 12) << content;
        EXPECT_EQ(reader.tune.load(), 445.0f) << content;
        EXPECT_EQ(reader.getCcForParameter("mix"), 1) << content;
    }
}

TEST(MidiControlSettings, AFailedSaveKeepsTheFileAndIsMadeGoodByTheNext)
{
    MidiFixture f;
    settingsXml(R"(channel="3")", R"(<CC cc="7" param="volume"/>)")->writeTo(f.settingsFile());
    const juce::String before = f.settingsFile().loadFileAsString();
    auto& midi = f.make();
    midi.bendRange = 7;
    {
        test_support::FileSizeLimit full(0);
        ASSERT_TRUE(full.isActive());
        midi.save();
    }
    EXPECT_EQ(f.settingsFile().loadFileAsString(), before);
    midi.tune = 442.0f;
    midi.save();
    MidiControl reader(f.processor, "", "", f.settingsFile());
    EXPECT_EQ(reader.channel.load(), 3);
    EXPECT_EQ(reader.bendRange.load(), 7);
    EXPECT_EQ(reader.tune.load(), 442.0f);
    EXPECT_EQ(reader.getCcForParameter("volume"), 7);
}

namespace
{

juce::MemoryBlock bytesOf(const juce::String& text)
{
    return {text.toRawUTF8(), text.getNumBytesAsUTF8()};
}

// `text` in UTF-16 after its byte-order mark.
juce::MemoryBlock utf16(const juce::String& text, bool bigEndian)
{
    juce::MemoryOutputStream out;
    out.writeByte(static_cast<char>(bigEndian ? 0xfe : 0xff));
    out.writeByte(static_cast<char>(bigEndian ? 0xff : 0xfe));
    for (auto p = text.toUTF16(); !p.isEmpty(); ++p)
    {
        const auto unit = static_cast<juce::uint16>(*p.getAddress());
        if (bigEndian)
            out.writeShortBigEndian(static_cast<short>(unit));
        else
            out.writeShort(static_cast<short>(unit));
    }
    return out.getMemoryBlock();
}

juce::MemoryBlock bytesOf(const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData(bytes);
    return bytes;
}

} // namespace

TEST(MidiControlSettings, AFileWeCannotReadIsKeptAsideBeforeANewOneIsWritten)
{
    const juce::String declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const juce::String settings = R"(<MIDI_SETTINGS channel="9" bend="12" tune="440.0" takeover="jump">)"
                                  R"(<CC cc="1" param="mix"/><CC cc="2" param="tone"/><CC cc="3" param="bow"/>)"
                                  R"(<CC cc="4" param="space"/><CC cc="5" param="volume"/></MIDI_SETTINGS>)";
    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        bool loads;     // the instance takes channel 9 and the five entries
        bool keptAside; // else replaced (or, when it loads, merged)
    };
    const Case cases[] = {
        {"UTF-8", bytesOf(declaration + settings), true, false},
        {"UTF-8 with a byte-order mark", bytesOf(juce::String::fromUTF8("\xef\xbb\xbf") + declaration + settings),
         true, false},
        {"UTF-16, little-endian", utf16(declaration + settings, false), false, true},
        {"UTF-16, big-endian", utf16(declaration + settings, true), false, true},
        {"a DOCTYPE", bytesOf(declaration + "<!DOCTYPE MIDI_SETTINGS>\n" + settings), false, true},
        {"a processing instruction", bytesOf(declaration + "<?xml-stylesheet href=\"s.xsl\"?>\n" + settings), false,
         true},
        {"cut short", bytesOf(declaration + settings.dropLastCharacters(20)), false, true},
        {"another program's document", bytesOf(declaration + "<SETTINGS channel=\"9\"/>"), false, true},
        {"a root in other letters", bytesOf(declaration + settings.replace("MIDI_SETTINGS", "midi_settings")), false,
         true},
        {"not text", juce::MemoryBlock("\x01\x02\xff\xfe\x00garbage", 12), false, true},
        {"empty (nothing to keep)", {}, false, false},
    };
    for (const auto& c : cases)
    {
        MidiFixture f;
        ASSERT_TRUE(file_write::replaceWithData(f.settingsFile(), c.bytes.getData(), c.bytes.getSize())) << c.what;
        auto& midi = f.make();
        EXPECT_EQ(midi.channel.load(), c.loads ? 9 : 0) << c.what;
        EXPECT_EQ(midi.getLearnMap().size(), c.loads ? 5u : 0u) << c.what;

        learn(midi, 30, "glass");

        MidiControl reader(f.processor, "", "", f.settingsFile());
        EXPECT_EQ(reader.channel.load(), c.loads ? 9 : 0) << c.what;
        EXPECT_EQ(reader.bendRange.load(), c.loads ? 12 : 0) << c.what;
        EXPECT_EQ(reader.getLearnMap().size(), c.loads ? 6u : 1u) << c.what;
        EXPECT_EQ(reader.getCcForParameter("glass"), 30) << c.what;

        const juce::File kept = f.settingsFile().getSiblingFile("Settings.xml.unreadable");
        EXPECT_EQ(kept.existsAsFile(), c.keptAside) << c.what;
        if (c.keptAside)
        {
            EXPECT_TRUE(bytesOf(kept) == c.bytes) << c.what;
        }
    }
}

TEST(MidiControlSettings, FilesKeptAsideNeverReplaceOneAnother)
{
    MidiFixture f;
    auto& midi = f.make();
    const juce::String contents[] = {"<!DOCTYPE a>", "<OTHER/>", "garbage"};
    for (size_t k = 0; k < std::size(contents); ++k)
    {
        ASSERT_TRUE(f.settingsFile().replaceWithText(contents[k]));
        learn(midi, static_cast<int>(k), "mix");
    }
    const char* names[] = {"Settings.xml.unreadable", "Settings.xml.unreadable.2", "Settings.xml.unreadable.3"};
    for (size_t k = 0; k < std::size(names); ++k)
        EXPECT_EQ(f.settingsFile().getSiblingFile(names[k]).loadFileAsString(), contents[k]) << names[k];
    MidiControl reader(f.processor, "", "", f.settingsFile());
    EXPECT_EQ(reader.getCcForParameter("mix"), 2);
}

// A named pipe where the settings file or its lock file should be never stops
// an instance (the host would freeze while loading the plug-in) or a save:
// it is read as a file that cannot be read, kept aside as it is, and the
// settings are written anew.
TEST(MidiControlSettings, ANamedPipeStopsNeitherAnInstanceNorASave)
{
    enum class Where
    {
        settingsBeforeTheInstance,
        settingsAfterTheInstance,
        lockFile
    };
    const struct
    {
        const char* what;
        Where where;
    } cases[] = {
        {"at the settings file before the instance is made", Where::settingsBeforeTheInstance},
        {"at the settings file after the instance was made", Where::settingsAfterTheInstance},
        {"at the lock file", Where::lockFile},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        MidiFixture f;
        const juce::File settings = f.settingsFile();
        const juce::File kept = settings.getSiblingFile("Settings.xml.unreadable");
        const juce::File pipe = c.where == Where::lockFile ? FileLock::lockFileFor(settings) : settings;
        // A pipe at the lock file is held open, without blocking, by the lock
        // itself: only the settings file's pipe is watched for readers.
        const std::vector<juce::File> pipes = {settings, kept};
        if (c.where != Where::settingsAfterTheInstance)
        {
            ASSERT_TRUE(named_pipe::make(pipe));
        }

        MidiControl* midi = nullptr;
        ASSERT_TRUE(named_pipe::returnsWithoutWaitingOnAPipe(pipes, [&] { midi = &f.make(); })) << "the instance waited";
        EXPECT_EQ(midi->channel.load(), 0);
        if (c.where == Where::settingsAfterTheInstance)
        {
            ASSERT_TRUE(named_pipe::make(pipe));
        }
        EXPECT_TRUE(named_pipe::returnsWithoutWaitingOnAPipe(pipes, [&] { learn(*midi, 30, "glass"); })) << "the save waited";

        std::unique_ptr<MidiControl> reader;
        EXPECT_TRUE(named_pipe::returnsWithoutWaitingOnAPipe(pipes, [&] {
            reader = std::make_unique<MidiControl>(f.processor, "", "", settings);
        }));
        EXPECT_EQ(reader->getCcForParameter("glass"), 30);
        EXPECT_EQ(named_pipe::isNamedPipe(kept), c.where != Where::lockFile);
    }
}

// Whatever stands at the settings path and is not a regular file (a folder
// with all it holds, a socket, a device, a link to any of them, links that
// lead round in a circle) is kept aside whole, by a rename, and the settings
// are written: none of them may stop every save for good.
TEST(MidiControlSettings, AnythingButARegularFileAtTheSettingsPathIsKeptAsideWholeAndTheSettingsWritten)
{
    struct Case
    {
        const char* what;
        std::function<bool(const juce::File&)> make;
        bool holdsAFile = false;  // a folder with "mine.txt" in it
        bool optional = false;    // cannot be made everywhere (only root makes a device)
    };
    const Case cases[] = {
        {"a folder holding a file",
         [](const juce::File& f) {
             return f.createDirectory().wasOk() && f.getChildFile("mine.txt").replaceWithText("mine");
         },
         true},
        {"a link to a folder",
         [](const juce::File& f) {
             const juce::File elsewhere = f.getSiblingFile("elsewhere");
             return elsewhere.createDirectory().wasOk()
                    && special_files::makeLink(f, elsewhere.getFullPathName().toStdString());
         }},
        {"a Unix socket", [](const juce::File& f) { return special_files::makeSocket(f); }},
        {"a block device", [](const juce::File& f) { return special_files::makeBlockDevice(f); }, false, true},
        {"a link to a block device", [](const juce::File& f) { return special_files::makeLinkToABlockDevice(f); },
         false, true},
        {"a link to a character device", [](const juce::File& f) { return special_files::makeLink(f, "/dev/null"); }},
        {"a link to itself", [](const juce::File& f) { return special_files::makeLink(f, "Settings.xml"); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        MidiFixture f;
        const juce::File settings = f.settingsFile();
        if (!c.make(settings))
        {
            ASSERT_TRUE(c.optional) << "could not be made";
            std::printf("skipped \"%s\": it cannot be made here\n", c.what);
            continue;
        }
        const auto identity = special_files::identityOf(settings);

        auto& midi = f.make();
        EXPECT_EQ(midi.channel.load(), 0);
        EXPECT_TRUE(midi.getLearnMap().empty());
        learn(midi, 30, "glass");

        MidiControl reader(f.processor, "", "", settings);
        EXPECT_EQ(reader.getLearnMap(), (std::map<int, juce::String>{{30, "glass"}})) << "the learn was not saved";
        EXPECT_EQ(file_read::kindAt(settings), file_read::Kind::regular);
        const juce::File kept = settings.getSiblingFile("Settings.xml.unreadable");
        EXPECT_TRUE(special_files::identityOf(kept) == identity) << "what stood there was not kept aside as it was";
        if (c.holdsAFile)
        {
            EXPECT_EQ(kept.getChildFile("mine.txt").loadFileAsString(), "mine");
        }
    }
}

namespace
{

// Tells the process that may not read the settings file where it is.
constexpr const char* kReaderVariable = "ORVEL_TEST_SETTINGS_READER";

// What a user who may not read the settings file does: opens an instance
// (which keeps the defaults) and learns a controller, which must be saved.
void learnBesideAFileWeMayNotRead(const juce::File& settings)
{
    StringsProcessor processor;
    {
        MidiControl midi(processor, "", "", settings);
        EXPECT_EQ(midi.channel.load(), 0);
        EXPECT_TRUE(midi.getLearnMap().empty());
        learn(midi, 30, "glass");
    }
    MidiControl reader(processor, "", "", settings);
    EXPECT_EQ(reader.getLearnMap(), (std::map<int, juce::String>{{30, "glass"}}));
}

} // namespace

// A settings file the user may not read (another user's, mode 600, left by a
// run as root; or one of the user's own made unreadable) does not stop every
// save for good: it is kept aside as it is, and the settings are written
// anew. Run as root, the saving process is another user, since modes do not
// stop root.
TEST(MidiControlSettings, ASettingsFileWeMayNotReadIsKeptAsideAndTheSettingsAreWritten)
{
    if (const char* settings = std::getenv(kReaderVariable))
    {
        // This is the saving process started below.
        learnBesideAFileWeMayNotRead(juce::File(juce::String(settings)));
        return;
    }

    if (!child_process::modesCanBeTried())
        GTEST_SKIP() << "run as root with no other user to save as: file modes do not stop root";
    const auto saver = child_process::anotherUser();
    const struct
    {
        const char* what;
        bool othersFile;  // else the saving user's own
        mode_t mode;
    } cases[] = {
        {"another user's file, mode 600", true, 0600},
        {"a file of our own that we may not read, mode 000", false, 0000},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.othersFile && child_process::cannotMakeAnotherUsersFile(c.what))
            continue;
        MidiFixture f;
        const juce::File settings = f.settingsFile();
        const std::string folder = f.folder.getFile().getFullPathName().toStdString();
        settingsXml(R"(channel="9" bend="12")", R"(<CC cc="7" param="mix"/>)")->writeTo(settings);
        const juce::MemoryBlock before = bytesOf(settings);
        ASSERT_EQ(::chmod(settings.getFullPathName().toRawUTF8(), c.mode), 0);
        if (saver)
        {
            ASSERT_TRUE(child_process::giveTo(folder, *saver));
            if (!c.othersFile)
            {
                ASSERT_TRUE(child_process::giveTo(settings.getFullPathName().toStdString(), *saver));
            }
        }

        if (saver)
        {
            const auto run = child_process::runTest(
                child_process::currentTestName(),
                {std::string(kReaderVariable) + "=" + settings.getFullPathName().toStdString()}, saver, 120.0);
            if (!run.started)
                GTEST_SKIP() << run.output;
            EXPECT_TRUE(run.passed()) << run.output;
        }
        else
            learnBesideAFileWeMayNotRead(settings);

        const juce::File kept = settings.getSiblingFile("Settings.xml.unreadable");
        struct stat info{};
        ASSERT_EQ(::stat(kept.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, c.mode);
        EXPECT_EQ(info.st_uid == ::geteuid(), c.othersFile || !saver);
        ::chmod(kept.getFullPathName().toRawUTF8(), 0600);
        EXPECT_TRUE(bytesOf(kept) == before);
    }
}

// Only a passing error waits for the next save: a settings file that cannot
// be opened just then (the process has no descriptor left) is left as it is,
// and the next save writes the change.
TEST(MidiControlSettings, ASettingsFileThatCannotBeReadJustThenWaitsForTheNextSave)
{
    MidiFixture f;
    settingsXml(R"(channel="3")", R"(<CC cc="7" param="volume"/>)")->writeTo(f.settingsFile());
    const juce::MemoryBlock before = bytesOf(f.settingsFile());
    auto& midi = f.make();
    midi.bendRange = 7;
    const juce::File lockFile = FileLock::lockFileFor(f.settingsFile());
    ASSERT_FALSE(lockFile.exists());
    {
        // One descriptor left: the lock file takes it, and the settings
        // file cannot be opened.
        test_support::DescriptorLimit limit(1);
        ASSERT_TRUE(limit.isActive());
        midi.save();
    }
    EXPECT_TRUE(lockFile.exists()) << "the lock was not taken: the read was never tried";
    EXPECT_TRUE(bytesOf(f.settingsFile()) == before);
    EXPECT_FALSE(f.settingsFile().getSiblingFile("Settings.xml.unreadable").exists());

    midi.save();
    MidiControl reader(f.processor, "", "", f.settingsFile());
    EXPECT_EQ(reader.channel.load(), 3);
    EXPECT_EQ(reader.bendRange.load(), 7);
    EXPECT_EQ(reader.getCcForParameter("volume"), 7);
}
