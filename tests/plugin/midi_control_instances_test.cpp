// Several MidiControl instances sharing one settings file: each save applies
// only that instance's own learn changes to what the file holds, by the learn
// rule (one parameter per controller, one controller per parameter), and
// removes an entry only while the file still holds it; and two processes
// learning at the same time keep every entry, because reading, merging and
// writing the file is one step across processes.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "plugin/midi_control_test_support.h"
#include "processor/plugin/file_lock.h"
#include "support/child_process.h"

using namespace midi_test;

namespace
{

enum class Who
{
    a,
    b
};

struct Step
{
    Who who;
    std::function<void(MidiControl&)> change;
};

Step learns(Who who, int cc, const char* id)
{
    return {who, [cc, id](MidiControl& midi) { learn(midi, cc, id); }};
}

Step forgets(Who who, const char* id)
{
    return {who, [id](MidiControl& midi) { midi.forget(id); }};
}

// As the settings overlay does it: a change, then save.
Step setsChannel(Who who, int channel)
{
    return {who, [channel](MidiControl& midi) {
                midi.channel = channel;
                midi.save();
            }};
}

Step setsTune(Who who, float tune)
{
    return {who, [tune](MidiControl& midi) {
                midi.tune = tune;
                midi.save();
            }};
}

Step removesController(Who who, int cc)
{
    return {who, [cc](MidiControl& midi) {
                midi.removeController(cc);
                midi.save();
            }};
}

} // namespace

TEST(MidiControlInstances, LearnEntriesOfTwoInstancesFollowTheLearnRule)
{
    struct Case
    {
        const char* what;
        std::vector<Step> steps;
        std::map<int, juce::String> file;
        int channel = 0;
        float tune = 440.0f;
    };
    const Case cases[] = {
        {"A forgets a controller B has learnt since",
         {learns(Who::a, 7, "mix"), learns(Who::b, 7, "tone"), forgets(Who::a, "mix")},
         {{7, "tone"}}},
        {"a parameter learnt in both keeps only the later controller",
         {learns(Who::a, 20, "bow"), learns(Who::b, 21, "bow")},
         {{21, "bow"}}},
        {"A moves a parameter away from a controller B has learnt since",
         {learns(Who::a, 30, "glass"), learns(Who::b, 30, "swell"), learns(Who::a, 31, "glass")},
         {{30, "swell"}, {31, "glass"}}},
        {"later saves of A do not undo what B learnt",
         {learns(Who::a, 20, "bow"), learns(Who::b, 21, "bow"), setsChannel(Who::a, 4), setsTune(Who::a, 442.0f)},
         {{21, "bow"}},
         4,
         442.0f},
        {"what A removes while the file still holds it goes",
         {learns(Who::a, 5, "mix"), learns(Who::b, 6, "tone"), forgets(Who::a, "mix"), learns(Who::a, 8, "space"),
          removesController(Who::a, 8)},
         {{6, "tone"}}},
        {"B's entry at a controller A removed in its list stays",
         {learns(Who::a, 9, "decay"), learns(Who::b, 9, "release"), removesController(Who::a, 9)},
         {{9, "release"}}},
        {"A learning again what it held before takes the controller back from B",
         {learns(Who::a, 7, "mix"), learns(Who::b, 7, "tone"), learns(Who::a, 7, "mix")},
         {{7, "mix"}}},
    };
    for (const auto& c : cases)
    {
        MidiFixture f;
        MidiControl a(f.processor, "", "", f.settingsFile());
        MidiControl b(f.processor, "", "", f.settingsFile());
        for (const auto& step : c.steps)
            step.change(step.who == Who::a ? a : b);

        MidiControl reader(f.processor, "", "", f.settingsFile());
        EXPECT_EQ(reader.getLearnMap(), c.file) << c.what;
        EXPECT_EQ(reader.channel.load(), c.channel) << c.what;
        EXPECT_EQ(reader.tune.load(), c.tune) << c.what;
    }
}

namespace
{

// Names the role ("0" or "1") and the folder of a saver process.
constexpr const char* kSaverVariable = "ORVEL_TEST_MIDI_SAVER";

// Waits until `file` exists; false after 60 s (the other process may be
// starting, or learning, on a busy machine).
bool waitFor(const juce::File& file)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!file.exists())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// One saver: once the other is ready too, it learns every parameter at its
// own parity position, round after round at new controllers, each learn a
// save of the settings file, as fast as it can.
void runSaver(int role, const juce::File& folder)
{
    StringsProcessor processor;
    MidiControl midi(processor, "", "", folder.getChildFile("Settings.xml"));
    const auto ids = parameterIds(processor);
    ASSERT_TRUE(folder.getChildFile("ready" + juce::String(role)).create());
    ASSERT_TRUE(waitFor(folder.getChildFile("ready" + juce::String(1 - role))));
    learnEveryOtherParameter(midi, ids, role);
    // A save that waited its whole time in vain for the other's (a busy
    // machine) leaves its change to the next save: each saves once more when
    // both are done, one after the other. Entries lost to two writers at
    // once would not come back this way: the saved baseline holds them.
    ASSERT_TRUE(folder.getChildFile("done" + juce::String(role)).create());
    ASSERT_TRUE(waitFor(folder.getChildFile("done" + juce::String(1 - role))));
    if (role == 1)
    {
        ASSERT_TRUE(waitFor(folder.getChildFile("saved0")));
    }
    midi.save();
    ASSERT_TRUE(folder.getChildFile("saved" + juce::String(role)).create());
}

} // namespace

// Run as root, the savers are another user, so that a lock file left by a
// run as root is one they may only read.
TEST(MidiControlInstances, TwoProcessesLearningAtOnceKeepEveryEntry)
{
    if (const char* saver = std::getenv(kSaverVariable))
    {
        // This is one of the two processes the test below starts.
        const juce::String job(saver);
        runSaver(job.upToFirstOccurrenceOf(" ", false, false).getIntValue(),
                 juce::File(job.fromFirstOccurrenceOf(" ", false, false)));
        return;
    }

    const auto savers = child_process::anotherUser();
    // Both savers of a row end in seconds; savers that never end use this up
    // once, not once a row.
    const child_process::Budget budget(300.0);
    struct Case
    {
        const char* what;
        bool needsAnotherUser;
        std::function<bool(const juce::File& lockFile)> make;
    };
    const Case cases[] = {
        {"no lock file yet", false, [](const juce::File&) { return true; }},
        {"a lock file left by a run as another user (mode 644)", true,
         [](const juce::File& lock) {
             return lock.create().wasOk() && ::chmod(lock.getFullPathName().toRawUTF8(), 0644) == 0;
         }},
        {"a folder in the lock file's place", false,
         [&savers](const juce::File& lock) {
             return lock.createDirectory().wasOk()
                    && (!savers || child_process::giveTo(lock.getFullPathName().toStdString(), *savers));
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.needsAnotherUser && child_process::cannotMakeAnotherUsersFile(c.what))
            continue;
        MidiFixture f;
        if (savers)
        {
            ASSERT_TRUE(child_process::giveTo(f.folder.getFile().getFullPathName().toStdString(), *savers));
        }
        ASSERT_TRUE(c.make(FileLock::lockFileFor(f.settingsFile())));

        const std::string test = child_process::currentTestName();
        std::vector<std::future<child_process::Result>> runs;
        for (int role = 0; role < 2; ++role)
        {
            const std::string job = std::string(kSaverVariable) + "=" + std::to_string(role) + " "
                                    + f.folder.getFile().getFullPathName().toStdString();
            runs.push_back(std::async(std::launch::async, [test, job, &savers, seconds = budget.secondsLeft()] {
                return child_process::runTest(test, {job}, savers, seconds);
            }));
        }
        std::vector<child_process::Result> results;
        for (auto& run : runs)
            results.push_back(run.get());
        for (const auto& result : results)
        {
            if (!result.started)
                GTEST_SKIP() << result.output;
            EXPECT_TRUE(result.passed()) << result.output;
        }
        EXPECT_EQ(f.make().getLearnMap(), lastRoundMap(parameterIds(f.processor)));
    }
}
