// The lock that makes a save of the shared settings file one step across
// processes: whatever sits at the lock file's path (nothing yet, a file we
// may only read because another user made it, one of ours made read-only, a
// folder, a named pipe), a process waits in vain while another holds the lock
// and takes it once it is free; a lock file it cannot open at all is never
// taken, and never reported held. Run as root, the waiting process is another
// user, since file modes do not stop root.

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "processor/plugin/file_lock.h"
#include "support/child_process.h"
#include "support/named_pipe.h"
#include "support/special_files.h"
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

// A fresh folder for one case, with the settings file's name and its lock
// file's in it (neither made).
struct LockFolder
{
    const test_support::TemporaryFolder temporary;
    const juce::File& folder = temporary.get();
    const juce::File target = folder.getChildFile("Settings.xml");
    const juce::File lockFile = FileLock::lockFileFor(target);
};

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
    // Each waiter ends in well under a second; a waiter that never ends uses
    // this up once, not once a row.
    const child_process::Budget budget(240.0);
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
        const LockFolder paths;
        ASSERT_TRUE(paths.temporary.isMade());
        ASSERT_TRUE(ownedBy(paths.folder, waiter));
        const juce::File& target = paths.target;
        const juce::File& lockFile = paths.lockFile;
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
                waiter, budget.secondsLeft());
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

namespace
{

mode_t modeOf(const juce::File& file)
{
    struct stat info{};
    return ::stat(file.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Sets the process's umask for one scope.
struct ScopedUmask
{
    explicit ScopedUmask(mode_t mask) : previous(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;
    const mode_t previous;
};

} // namespace

// A lock file that the lock makes is opened to every user whatever the
// umask, since reading it is all another user needs to take the lock. What
// was there already, and a file that a link at the lock file's name leads
// to, keeps its mode: it may be any file of the user's, a private one too.
TEST(FileLock, OnlyALockFileItMadeIsOpenedToEveryUser)
{
    const ScopedUmask privateFiles(077);
    struct Case
    {
        const char* what;
        // Puts it at `lockFile`; the file whose mode is checked afterwards.
        std::function<bool(const juce::File& lockFile, juce::File& checked)> make;
        mode_t mode;  // the checked file's mode once the lock was held
    };
    const Case cases[] = {
        {"nothing yet: the lock file is made", [](const juce::File& lock, juce::File& checked) {
             checked = lock;
             return true;
         },
         0644},
        {"a lock file that was there already (mode 600)", [](const juce::File& lock, juce::File& checked) {
             checked = lock;
             return fileWithMode(lock, 0600);
         },
         0600},
        {"a link to a private file of the user's (mode 600)", [](const juce::File& lock, juce::File& checked) {
             checked = lock.getSiblingFile("private.txt");
             return checked.replaceWithText("mine") && ::chmod(checked.getFullPathName().toRawUTF8(), 0600) == 0
                    && special_files::makeLink(lock, checked.getFullPathName().toStdString());
         },
         0600},
        {"a link to a file not there yet, which the open makes", [](const juce::File& lock, juce::File& checked) {
             checked = lock.getSiblingFile("made through the link");
             return special_files::makeLink(lock, checked.getFullPathName().toStdString());
         },
         0600},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const LockFolder paths;
        ASSERT_TRUE(paths.temporary.isMade());
        const juce::File& target = paths.target;
        const juce::File& lockFile = paths.lockFile;
        juce::File checked;
        ASSERT_TRUE(c.make(lockFile, checked));
        {
            const FileLock lock(target, 10000);
            EXPECT_TRUE(lock.isHeld());
        }
        EXPECT_EQ(modeOf(checked), c.mode) << std::oct << "mode " << modeOf(checked) << ", not " << c.mode;
    }
}

namespace
{

// The descriptors of this process open on `path`, as /proc names their
// files (one removed since it was opened is named with " (deleted)" behind
// its path, so it is not counted), leaving out `except`.
std::vector<int> descriptorsOn(const juce::File& path, const std::vector<int>& except)
{
    std::vector<int> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error))
    {
        const int fd = std::atoi(entry.path().filename().c_str());
        std::error_code ignored;
        if (std::filesystem::read_symlink(entry.path(), ignored).string() == path.getFullPathName().toStdString()
            && std::find(except.begin(), except.end(), fd) == except.end())
            found.push_back(fd);
    }
    return found;
}

// Polls `done` every millisecond until it is true (true) or `seconds` pass
// (false).
template <typename Done>
bool waitUntil(Done&& done, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Another holder of the lock: an open of its own and an flock on it, as a
// second process takes it.
int holdLockFile(const juce::File& lockFile)
{
    const int fd = ::open(lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// A lock file removed or replaced while a lock waits on it: once its holder
// lets go, the waiter may lock that old file, but that locks out nobody who
// opens the lock file's name now. The waiter must not count it held, open
// the file that stands at the name and wait for that one's holder.
TEST(FileLock, AWaiterWhoseLockFileIsRemovedOrReplacedTakesOnlyTheFileNowAtItsName)
{
    constexpr double kWaitSeconds = 60.0;
    const struct
    {
        const char* what;
        bool replace;  // else removed, and made again by the next holder
    } cases[] = {
        {"replaced by another file", true},
        {"removed", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const LockFolder paths;
        ASSERT_TRUE(paths.temporary.isMade());
        const juce::File& target = paths.target;
        const juce::File& lockFile = paths.lockFile;
        int first = holdLockFile(lockFile);
        int second = -1;
        ASSERT_GE(first, 0);

        std::atomic<bool> done{false};
        bool held = false;
        std::thread waiter([&] {
            const FileLock lock(target, static_cast<int>(kWaitSeconds * 1000));
            held = lock.isHeld();
            done = true;
        });
        // However the case ends, the holders let go and the waiter is joined.
        const juce::ScopeGuard cleanup{[&] {
            for (int* fd : {&first, &second})
                if (*fd >= 0)
                    ::close(std::exchange(*fd, -1));
            if (waiter.joinable())
                waiter.join();
        }};

        ASSERT_TRUE(waitUntil([&] { return !descriptorsOn(lockFile, {first}).empty() || done; }, kWaitSeconds))
            << "the waiting lock never opened the lock file";
        if (c.replace)
        {
            const juce::File other = lockFile.getSiblingFile("other");
            ASSERT_TRUE(other.create().wasOk());
            ASSERT_EQ(::rename(other.getFullPathName().toRawUTF8(), lockFile.getFullPathName().toRawUTF8()), 0);
        }
        else
        {
            ASSERT_EQ(::unlink(lockFile.getFullPathName().toRawUTF8()), 0);
        }
        second = holdLockFile(lockFile);
        ASSERT_GE(second, 0) << "the file now at the lock file's name was locked already";
        ::close(std::exchange(first, -1));

        // The waiter either takes the old file, which would let two writers
        // in, or opens the one at the name and waits for its holder.
        const bool decided =
            waitUntil([&] { return done || !descriptorsOn(lockFile, {second}).empty(); }, kWaitSeconds);
        EXPECT_TRUE(decided) << "the waiter neither took a lock nor opened the new lock file";
        EXPECT_FALSE(done && held) << "the lock was held on a file no longer at the lock file's name, while "
                                      "another holder had the one there";
        ::close(std::exchange(second, -1));
        waiter.join();
        EXPECT_TRUE(held || !decided) << "the waiter did not take the lock once the file at the name was free";
    }
}
