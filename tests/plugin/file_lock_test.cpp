// The lock that makes a save of the shared settings file one step across
// processes: whatever sits at the lock file's path (nothing yet, a file we
// may only read because another user made it, one of ours made read-only, a
// folder, a named pipe), a process waits in vain while another holds the lock
// and takes it once it is free; a lock file it cannot open at all is never
// taken, and never reported held. Run as root, the waiting process is another
// user, since file modes do not stop root.

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>

#include "processor/plugin/file_lock.h"
#include "support/child_process.h"
#include "support/named_pipe.h"
#include "support/temporary_folder.h"

namespace
{

// Tells the waiting process its job: "<1 when it must take the lock, else 0> <target>".
constexpr const char* kWaiterVariable = "ORVEL_TEST_LOCK_WAITER";
// How long the waiter tries; the lock it must not get stays held all that time.
constexpr int kWaiterTimeoutMs = 300;

struct Obstacle
{
    const char* what;
    bool needsAnotherUser;  // the lock file must belong to a user other than the waiter
    bool lockable;          // the waiter can take the lock while nobody else holds it
    // Puts the obstacle at `lockFile`, made for `waiter` (empty: this user).
    std::function<bool(const juce::File& lockFile, const std::optional<child_process::User>& waiter)> make;
};

bool ownedBy(const juce::File& file, const std::optional<child_process::User>& waiter)
{
    return !waiter || child_process::giveTo(file.getFullPathName().toStdString(), *waiter);
}

bool fileWithMode(const juce::File& file, mode_t mode)
{
    return file.create().wasOk() && ::chmod(file.getFullPathName().toRawUTF8(), mode) == 0;
}

} // namespace

TEST(FileLockObstacles, ALockHeldByAnotherProcessIsWaitedForInVainWhateverStandsAtTheLockFile)
{
    if (const char* job = std::getenv(kWaiterVariable))
    {
        // This is the waiting process started below.
        const juce::String text(job);
        const bool mustTake = text.startsWith("1");
        const FileLock lock(juce::File(text.fromFirstOccurrenceOf(" ", false, false)), kWaiterTimeoutMs);
        EXPECT_EQ(lock.isHeld(), mustTake);
        return;
    }

    if (!child_process::modesCanBeTried())
        GTEST_SKIP() << "run as root with no other user to run the waiting process as: file modes do not stop root";
    const auto waiter = child_process::anotherUser();
    const Obstacle obstacles[] = {
        {"no lock file yet", false, true, [](const juce::File&, const auto&) { return true; }},
        {"a lock file of another user, which we may only read (mode 644)", true, true,
         [](const juce::File& lock, const auto&) { return fileWithMode(lock, 0644); }},
        {"a lock file that a run as another user made under umask 077", true, true,
         [](const juce::File& lock, const auto&) {
             const mode_t previous = ::umask(077);
             const bool held = FileLock(lock.getSiblingFile("Settings.xml"), 10000).isHeld();
             ::umask(previous);
             return held;
         }},
        {"a lock file of ours made read-only (mode 444)", false, true,
         [](const juce::File& lock, const auto& user) { return fileWithMode(lock, 0444) && ownedBy(lock, user); }},
        {"a lock file we may not even read (mode 000)", false, false,
         [](const juce::File& lock, const auto& user) { return fileWithMode(lock, 0000) && ownedBy(lock, user); }},
        {"a folder in the lock file's place", false, true,
         [](const juce::File& lock, const auto& user) { return lock.createDirectory().wasOk() && ownedBy(lock, user); }},
        {"a named pipe in the lock file's place", false, true,
         [](const juce::File& lock, const auto& user) { return named_pipe::make(lock) && ownedBy(lock, user); }},
    };
    for (const auto& obstacle : obstacles)
    {
        SCOPED_TRACE(obstacle.what);
        if (obstacle.needsAnotherUser && child_process::cannotMakeAnotherUsersFile(obstacle.what))
            continue;
        const test_support::TemporaryFolder temporary;
        ASSERT_TRUE(temporary.isMade());
        const juce::File& folder = temporary.get();
        ASSERT_TRUE(ownedBy(folder, waiter));
        const juce::File target = folder.getChildFile("Settings.xml");
        const juce::File lockFile = FileLock::lockFileFor(target);
        ASSERT_TRUE(obstacle.make(lockFile, waiter));

        for (const bool heldHere : {false, true})
        {
            SCOPED_TRACE(heldHere ? "held by this process" : "free");
            std::optional<FileLock> holder;
            if (heldHere)
            {
                holder.emplace(target, 10000);
                // Root holds any of them; another user cannot open a file of mode 000.
                ASSERT_TRUE(holder->isHeld() || (!waiter && !obstacle.lockable));
            }
            const bool mustTake = obstacle.lockable && !heldHere;
            const auto run = child_process::runTest(
                child_process::currentTestName(),
                {std::string(kWaiterVariable) + "=" + (mustTake ? "1 " : "0 ") + target.getFullPathName().toStdString()},
                waiter, 120.0);
            if (!run.started)
                GTEST_SKIP() << run.output;
            EXPECT_TRUE(run.passed()) << run.output;
        }
    }
}

// Inside one process the lock is one mutex: a second FileLock, on any thread,
// waits in vain while the first is held.
TEST(FileLockObstacles, ASecondLockInTheSameProcessWaitsInVainWhileTheFirstIsHeld)
{
    const test_support::TemporaryFolder temporary;
    ASSERT_TRUE(temporary.isMade());
    const juce::File& folder = temporary.get();
    const juce::File target = folder.getChildFile("Settings.xml");
    {
        const FileLock first(target, 10000);
        ASSERT_TRUE(first.isHeld());
        const FileLock second(target, 50);
        EXPECT_FALSE(second.isHeld());
    }
    const FileLock again(target, 10000);
    EXPECT_TRUE(again.isHeld());
}
