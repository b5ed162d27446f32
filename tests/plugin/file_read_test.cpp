// Reading our files from the user's folders: only a regular file is read, and
// what else stands at the path (nothing, a named pipe, a folder, a file too
// large to be ours, one we may not read) is told apart without waiting.

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <cstdio>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "processor/plugin/file_read.h"
#include "support/named_pipe.h"
#include "support/temporary_folder.h"

TEST(FileRead, OnlyARegularFileIsReadAndEverythingElseIsToldApart)
{
    using file_read::Outcome;
    const test_support::TemporaryFolder temporary;
    ASSERT_TRUE(temporary.isMade());
    const juce::File& folder = temporary.get();
    struct Case
    {
        const char* what;
        std::function<bool(const juce::File&)> make;
        Outcome outcome;
        const char* content = "";  // the bytes read (none unless the file is read)
        bool needsModes = false;   // root reads any file whatever its mode
    };
    const Case cases[] = {
        {"a file", [](const juce::File& f) { return f.replaceWithText("Walnut"); }, Outcome::read, "Walnut"},
        {"an empty file", [](const juce::File& f) { return f.create().wasOk(); }, Outcome::read},
        {"nothing", [](const juce::File&) { return true; }, Outcome::missing},
        {"a link to nowhere", [](const juce::File& f) { return ::symlink("nowhere", f.getFullPathName().toRawUTF8()) == 0; },
         Outcome::missing},
        {"a link to itself", [](const juce::File& f) {
             return ::symlink(f.getFileName().toRawUTF8(), f.getFullPathName().toRawUTF8()) == 0;
         },
         Outcome::notRegular},
        {"a named pipe", [](const juce::File& f) { return named_pipe::make(f); }, Outcome::notRegular},
        {"a folder", [](const juce::File& f) { return f.createDirectory().wasOk(); }, Outcome::notRegular},
        {"a device", [](const juce::File& f) {
             return ::symlink("/dev/zero", f.getFullPathName().toRawUTF8()) == 0;
         },
         Outcome::notRegular},
        {"a file larger than any of ours", [](const juce::File& f) {
             return f.create().wasOk() && ::truncate(f.getFullPathName().toRawUTF8(), file_read::kMaxBytes + 1) == 0;
         },
         Outcome::tooLarge},
        {"a file we may not read", [](const juce::File& f) {
             return f.replaceWithText("Walnut") && ::chmod(f.getFullPathName().toRawUTF8(), 0) == 0;
         },
         Outcome::denied, "", true},
    };
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.needsModes && ::geteuid() == 0)
        {
            std::printf("skipped \"%s\": file modes do not stop root\n", c.what);
            continue;
        }
        const juce::File file = folder.getChildFile("Theme " + juce::String(++n) + ".txt");
        ASSERT_TRUE(c.make(file));
        juce::MemoryBlock bytes("stale", 5);
        EXPECT_EQ(file_read::readRegular(file, bytes), c.outcome);
        EXPECT_EQ(bytes.toString(), c.content);
    }
    // A path longer than the system takes names no file.
    juce::MemoryBlock bytes;
    EXPECT_EQ(file_read::readRegular(folder.getChildFile(juce::String::repeatedString("x", 300)), bytes),
              Outcome::missing);
}
