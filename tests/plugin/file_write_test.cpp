// Writing our own files: the new content replaces the old one whole, a write
// that fails (full disk, missing folder, a folder in the way) leaves the old
// file as it was and no temporary file behind, and temporary files left by a
// write that never finished are removed once they are stale.

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <functional>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "processor/plugin/file_write.h"
#include "support/file_size_limit.h"
#include "support/named_pipe.h"
#include "support/special_files.h"
#include "support/temporary_folder.h"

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
    const test_support::TemporaryFolder temporary;
    ASSERT_TRUE(temporary.isMade());
    const juce::File& folder = temporary.get();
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
}

TEST(FileWrite, AFailedWriteKeepsTheOriginal)
{
    const test_support::TemporaryFolder temporary;
    ASSERT_TRUE(temporary.isMade());
    const juce::File& folder = temporary.get();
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
}

TEST(FileWrite, StaleTemporaryFilesAreRemoved)
{
    const test_support::TemporaryFolder temporary;
    ASSERT_TRUE(temporary.isMade());
    const juce::File& folder = temporary.get();
    struct Case
    {
        const char* name;
        int ageSeconds;
        bool removed;
        bool pipe = false;
    };
    const Case cases[] = {
        {".Settings.xml.0123abcd.partial", 120, true},
        {".My sound 1.xml.ffffffff.partial", 3600, true},
        {".Settings.xml.89abcdef.partial", 5, false},       // a write under way elsewhere
        {"Settings.xml", 3600, false},                      // not a temporary file
        {".Settings.xml.0123ABCD.partial", 3600, false},    // not our name
        {".Settings.xml.partial", 3600, false},
        {"Bass.xml.0123abcd.partial", 3600, false},
        {".Pad.xml.0123abcd.partial", 3600, false, true},   // a named pipe is not ours
    };
    const juce::Time now = juce::Time::getCurrentTime();
    for (const auto& c : cases)
    {
        const juce::File file = folder.getChildFile(c.name);
        ASSERT_TRUE(c.pipe ? named_pipe::make(file) : file.replaceWithText("x")) << c.name;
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
}

// A file kept aside is renamed, never copied: whatever it is (a file we may
// not read, a named pipe, a folder with all it holds, a socket, a device, a
// link) it goes whole, without ever being opened, and one that cannot be
// renamed stays where it was without a copy or an empty file beside it.
TEST(FileWrite, KeepingAsideRenamesWhateverIsThereAndNeverCopies)
{
    const test_support::TemporaryFolder temporary;
    ASSERT_TRUE(temporary.isMade());
    const juce::File& folder = temporary.get();
    const juce::String settings = "Settings.xml";
    struct Case
    {
        const char* what;
        juce::String name;
        std::function<bool(const juce::File&)> make;
        juce::String keptAs;    // empty: it cannot be kept aside
        bool optional = false;  // cannot be made on every machine
    };
    const Case cases[] = {
        {"a file of text", settings, [](const juce::File& f) { return f.replaceWithText("<OTHER/>"); },
         settings + ".unreadable"},
        {"a file nobody may read", settings,
         [](const juce::File& f) {
             return f.replaceWithText("<OTHER/>") && ::chmod(f.getFullPathName().toRawUTF8(), 0) == 0;
         },
         settings + ".unreadable"},
        {"a named pipe", settings, [](const juce::File& f) { return named_pipe::make(f); }, settings + ".unreadable"},
        {"a folder holding a file", settings,
         [](const juce::File& f) {
             return f.createDirectory().wasOk() && f.getChildFile("mine.txt").replaceWithText("mine");
         },
         settings + ".unreadable"},
        {"a Unix socket", settings, [](const juce::File& f) { return special_files::makeSocket(f); },
         settings + ".unreadable"},
        {"a block device", settings, [](const juce::File& f) { return special_files::makeBlockDevice(f); },
         settings + ".unreadable", true},
        {"a link to a character device", settings,
         [](const juce::File& f) { return special_files::makeLink(f, "/dev/null"); }, settings + ".unreadable"},
        {"a link to a file elsewhere", settings,
         [&folder](const juce::File& f) {
             return folder.getChildFile("elsewhere").replaceWithText("x")
                    && ::symlink(folder.getChildFile("elsewhere").getFullPathName().toRawUTF8(),
                                 f.getFullPathName().toRawUTF8())
                           == 0;
         },
         settings + ".unreadable"},
        // A link that leads nowhere still takes its name: it is no free name.
        {"a link to nowhere at the first name to keep it under", settings,
         [&folder](const juce::File& f) {
             return f.replaceWithText("<OTHER/>")
                    && ::symlink("nowhere", folder.getChildFile("Settings.xml.unreadable").getFullPathName().toRawUTF8())
                           == 0;
         },
         settings + ".unreadable.2"},
        {"a name too long to take the suffix", juce::String::repeatedString("s", 250),
         [](const juce::File& f) {
             juce::FileOutputStream out(f);
             return out.openedOk() && out.writeText("<OTHER/>", false, false, nullptr);
         },
         {}},
    };
    using special_files::identityOf;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const juce::File target = folder.getChildFile(c.name);
        if (!c.make(target))
        {
            ASSERT_TRUE(c.optional) << "could not be made";
            std::printf("skipped \"%s\": it cannot be made here\n", c.what);
            continue;
        }
        const juce::File firstName = folder.getChildFile(c.name + ".unreadable");
        const auto identity = identityOf(target);
        const auto atFirstName = identityOf(firstName);

        // A copy would open a named pipe and wait there for a writer: the
        // watch ends such a wait and reports it.
        juce::File kept;
        const std::vector<juce::File> pipes =
            named_pipe::isNamedPipe(target) ? std::vector<juce::File>{target} : std::vector<juce::File>{};
        EXPECT_TRUE(named_pipe::returnsWithoutWaitingOnAPipe(pipes, [&] { kept = file_write::keepAside(target, ".unreadable"); }))
            << "keeping aside opened the pipe and waited on it";
        if (c.keptAs.isNotEmpty())
        {
            EXPECT_EQ(kept.getFullPathName(), folder.getChildFile(c.keptAs).getFullPathName());
            EXPECT_TRUE(identityOf(kept) == identity) << "not renamed: a copy, or something else";
            EXPECT_TRUE(identityOf(target).isNothing());
        }
        else
        {
            EXPECT_EQ(kept.getFullPathName(), "");
            EXPECT_TRUE(identityOf(target) == identity);
        }
        if (kept != firstName)
        {
            EXPECT_TRUE(identityOf(firstName) == atFirstName) << "what stood at the first name stays";
        }

        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(folder.getFullPathName().toStdString(), ignored))
            std::filesystem::remove_all(entry.path(), ignored);
    }
    // Nothing there: nothing is made.
    EXPECT_EQ(file_write::keepAside(folder.getChildFile("Settings.xml"), ".unreadable").getFullPathName(), "");
    EXPECT_FALSE(folder.getChildFile("Settings.xml.unreadable").exists());
}

// Writers that keep the same file's successors aside at the same time never
// take one name twice: every file kept aside is one that was written, whole,
// under a name of its own.
TEST(FileWriteThreaded, WritersKeepingAsideAtOnceNeverReplaceOrEmptyAFileKeptBefore)
{
    const test_support::TemporaryFolder temporary;
    ASSERT_TRUE(temporary.isMade());
    const juce::File& folder = temporary.get();
    const juce::File target = folder.getChildFile("Settings.xml");
    constexpr int kWriters = 4;
    constexpr int kRounds = 50;  // 200 files at most: within the names keepAside tries

    std::vector<std::vector<juce::File>> keptBy(kWriters);
    std::atomic<int> ready{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            ++ready;
            while (ready.load() < kWriters)
                std::this_thread::yield();
            for (int round = 0; round < kRounds; ++round)
            {
                const std::string content = "writer " + std::to_string(w) + " round " + std::to_string(round);
                if (!file_write::replaceWithData(target, content.data(), content.size()))
                    continue;
                const juce::File kept = file_write::keepAside(target, ".unreadable");
                if (kept != juce::File())
                    keptBy[static_cast<size_t>(w)].push_back(kept);
            }
        });
    for (auto& writer : writers)
        writer.join();

    std::set<juce::String> names;
    std::set<std::string> contents;
    size_t keptCount = 0;
    for (const auto& kept : keptBy)
        for (const auto& file : kept)
        {
            ++keptCount;
            names.insert(file.getFullPathName());
            const std::string content = contentOf(file);
            EXPECT_EQ(content.rfind("writer ", 0), 0u) << file.getFileName() << ": \"" << content << "\"";
            contents.insert(content);
        }
    EXPECT_GT(keptCount, 0u);
    EXPECT_EQ(names.size(), keptCount);
    EXPECT_EQ(contents.size(), keptCount);
}
