// Reading our files from the user's folders: only a regular file is read, and
// what else stands at the path (nothing, a named pipe, a folder, a socket, a
// device, a file too large to be ours, one we may not read) is told apart
// without waiting. Run as root, the case of a file we may not read runs in a
// child process as another user, since file modes do not stop root.

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "processor/plugin/file_read.h"
#include "support/child_process.h"
#include "support/named_pipe.h"
#include "support/special_files.h"
#include "support/temporary_folder.h"

namespace
{

// Tells the process that reads as another user the file it must find
// denied.
constexpr const char* kReaderVariable = "ORVEL_TEST_FILE_READER";

// What the reading process checks: the file is there, but may not be read.
void expectDenied(const juce::File& file)
{
    juce::MemoryBlock bytes("stale", 5);
    EXPECT_EQ(file_read::readRegular(file, bytes), file_read::Outcome::denied);
    EXPECT_EQ(bytes.getSize(), 0u);
    EXPECT_EQ(file_read::kindAt(file), file_read::Kind::regular);
}

} // namespace

TEST(FileRead, OnlyARegularFileIsReadAndEverythingElseIsToldApart)
{
    if (const char* path = std::getenv(kReaderVariable))
    {
        // This is the reading process started below.
        expectDenied(juce::File(juce::String(path)));
        return;
    }

    using file_read::Kind;
    using file_read::Outcome;
    const test_support::TemporaryFolder temporary;
    ASSERT_TRUE(temporary.isMade());
    const juce::File& folder = temporary.get();
    struct Case
    {
        const char* what;
        std::function<bool(const juce::File&)> make;
        Outcome outcome;
        Kind kind;
        const char* content = "";  // the bytes read (none unless the file is read)
        bool needsModes = false;   // root reads any file whatever its mode
        bool optional = false;     // cannot be made on every machine
    };
    const Case cases[] = {
        {"a file", [](const juce::File& f) { return f.replaceWithText("Walnut"); }, Outcome::read, Kind::regular,
         "Walnut"},
        {"an empty file", [](const juce::File& f) { return f.create().wasOk(); }, Outcome::read, Kind::regular},
        {"nothing", [](const juce::File&) { return true; }, Outcome::missing, Kind::missing},
        {"a link to nowhere", [](const juce::File& f) { return special_files::makeLink(f, "nowhere"); },
         Outcome::missing, Kind::missing},
        {"a link to itself",
         [](const juce::File& f) { return special_files::makeLink(f, f.getFileName().toStdString()); },
         Outcome::notRegular, Kind::other},
        {"a named pipe", [](const juce::File& f) { return named_pipe::make(f); }, Outcome::notRegular, Kind::other},
        {"a folder", [](const juce::File& f) { return f.createDirectory().wasOk(); }, Outcome::notRegular,
         Kind::folder},
        {"a link to a folder",
         [&folder](const juce::File& f) { return special_files::makeLink(f, folder.getFullPathName().toStdString()); },
         Outcome::notRegular, Kind::folder},
        {"a Unix socket", [](const juce::File& f) { return special_files::makeSocket(f); }, Outcome::notRegular,
         Kind::other},
        {"a character device", [](const juce::File& f) { return special_files::makeLink(f, "/dev/null"); },
         Outcome::notRegular, Kind::other},
        {"a block device", [](const juce::File& f) { return special_files::makeBlockDevice(f); },
         Outcome::notRegular, Kind::other, "", false, true},
        {"a link to a block device", [](const juce::File& f) { return special_files::makeLinkToABlockDevice(f); },
         Outcome::notRegular, Kind::other, "", false, true},
        {"a file larger than any of ours",
         [](const juce::File& f) {
             return f.create().wasOk() && ::truncate(f.getFullPathName().toRawUTF8(), file_read::kMaxBytes + 1) == 0;
         },
         Outcome::tooLarge, Kind::regular},
        {"a file we may not read",
         [](const juce::File& f) {
             return f.replaceWithText("Walnut") && ::chmod(f.getFullPathName().toRawUTF8(), 0) == 0;
         },
         Outcome::denied, Kind::regular, "", true},
    };
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const juce::File file = folder.getChildFile("Theme " + juce::String(++n) + ".txt");
        if (!c.make(file))
        {
            ASSERT_TRUE(c.optional) << "could not be made";
            std::printf("skipped \"%s\": it cannot be made here\n", c.what);
            continue;
        }
        if (c.needsModes && ::geteuid() == 0)
        {
            ASSERT_EQ(c.outcome, Outcome::denied);
            const auto reader = child_process::anotherUser();
            if (!reader)
            {
                std::printf("skipped \"%s\": run as root with no other user to read as\n", c.what);
                continue;
            }
            // The folder is the reader's, the file root's.
            ASSERT_TRUE(child_process::giveTo(folder.getFullPathName().toStdString(), *reader));
            const auto run = child_process::runTest(
                child_process::currentTestName(),
                {std::string(kReaderVariable) + "=" + file.getFullPathName().toStdString()}, reader, 120.0);
            if (!run.started)
                GTEST_SKIP() << run.output;
            EXPECT_TRUE(run.passed()) << run.output;
            continue;
        }
        juce::MemoryBlock bytes("stale", 5);
        const bool isPipe = named_pipe::isNamedPipe(file);
        EXPECT_TRUE(named_pipe::returnsWithoutWaitingOnAPipe(isPipe ? std::vector<juce::File>{file}
                                                                     : std::vector<juce::File>{},
                                                              [&] { EXPECT_EQ(file_read::readRegular(file, bytes), c.outcome); }))
            << "the read waited on the pipe";
        EXPECT_EQ(bytes.toString(), c.content);
        EXPECT_EQ(file_read::kindAt(file), c.kind);
        EXPECT_EQ(file_read::isRegular(file), c.kind == Kind::regular);
    }
    // A path longer than the system takes names no file.
    const juce::File tooLong = folder.getChildFile(juce::String::repeatedString("x", 300));
    juce::MemoryBlock bytes;
    EXPECT_EQ(file_read::readRegular(tooLong, bytes), Outcome::missing);
    EXPECT_EQ(file_read::kindAt(tooLong), Kind::missing);
}
