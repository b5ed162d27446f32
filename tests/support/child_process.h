#pragma once

// Runs one test of this test program in a child process, as this user or as
// another one, for cases that need a second process (one that holds a lock,
// one that saves at the same time) or another user than root (file modes do
// not stop root). The child is the program itself, started with a gtest
// filter naming the test and with extra environment variables that tell it
// its role; it passes or fails that one test as any test run does.
//
// Threads: the test thread.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <pwd.h>
#include <grp.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace child_process
{

struct User
{
    uid_t uid = 0;
    gid_t gid = 0;
};

struct Result
{
    bool started = false;   // false: the program could not be run (the reason is in `output`)
    bool finished = false;  // false: it did not start, or was killed at the time limit
    int exitCode = -1;
    std::string output;  // standard output and error

    // The child ran its one test and gtest passed it (a crash cannot pass).
    bool passed() const
    {
        return finished && exitCode == 0 && output.find("[  PASSED  ] 1 test") != std::string::npos;
    }
};

// The other user that a test run as root takes for cases that modes decide:
// "nobody". None when this process is not root (it cannot become another
// user) or the system has no such user.
inline std::optional<User> anotherUser()
{
    if (::geteuid() != 0)
        return std::nullopt;
    const passwd* entry = ::getpwnam("nobody");
    if (entry == nullptr || entry->pw_uid == 0)
        return std::nullopt;
    return User{entry->pw_uid, entry->pw_gid};
}

// True when cases that file modes decide can run here: not as root (modes
// do not stop root), or as root with another user to run them as.
inline bool modesCanBeTried()
{
    return ::geteuid() != 0 || anotherUser().has_value();
}

// For a case that needs a file of another user: true, and a line saying the
// case is skipped, when this run cannot make one.
inline bool cannotMakeAnotherUsersFile(const char* what)
{
    if (anotherUser())
        return false;
    std::printf("skipped \"%s\": only root can make a file of another user\n", what);
    return true;
}

// Gives `path` (a file or folder made by the test) to `user`.
inline bool giveTo(const std::string& path, const User& user)
{
    return ::chown(path.c_str(), user.uid, user.gid) == 0;
}

namespace detail
{

inline std::string thisProgram()
{
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).string();
}

// A copy of this program that any user may run: the build tree may lie in a
// folder that only its owner can enter. Made once, removed at exit.
struct SharedCopy
{
    std::string folder;
    std::string program;

    SharedCopy()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvel-test-program-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            return;
        folder = pattern;
        const std::filesystem::path original = thisProgram();
        const std::string copy = folder + "/" + original.filename().string();
        std::error_code error;
        std::filesystem::copy_file(original, copy, error);
        if (!error && ::chmod(folder.c_str(), 0755) == 0 && ::chmod(copy.c_str(), 0755) == 0)
            program = copy;
    }
    ~SharedCopy()
    {
        std::error_code ignored;
        if (!folder.empty())
            std::filesystem::remove_all(folder, ignored);
    }
};

inline const std::string& sharedProgram()
{
    static const SharedCopy copy;
    return copy.program;
}

} // namespace detail

// One time limit for all the child processes of a test, so that their waits
// together stay well within the test's own limit: each child may take what
// is left of it, and once a child has used it up (a real fault: one that
// never ends), the later ones are killed at once and fail too, each with its
// own message, instead of every one waiting its full time.
class Budget
{
public:
    explicit Budget(double seconds)
        : deadline(std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                          std::chrono::duration<double>(seconds)))
    {
    }

    double secondsLeft() const
    {
        return std::max(0.0, std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count());
    }

private:
    std::chrono::steady_clock::time_point deadline;
};

// The name of the test now running, as a gtest filter takes it.
inline std::string currentTestName()
{
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return test == nullptr ? std::string() : std::string(test->test_suite_name()) + "." + test->name();
}

// Runs the test `testName` of this program in a child process with the extra
// `variables` ("NAME=value") in its environment, as `user` when given (this
// process must be root then), and waits for it at most `timeoutSeconds`; a
// child still running then is killed and reported as not finished.
inline Result runTest(const std::string& testName, const std::vector<std::string>& variables,
                      const std::optional<User>& user, double timeoutSeconds)
{
    Result result;
    // Another user runs a copy it can reach; this user the very program that
    // runs now, even when its file has been replaced since.
    const std::string program = user ? detail::sharedProgram() : std::string("/proc/self/exe");
    if (program.empty())
    {
        result.output = "no program to start";
        return result;
    }

    // Everything the child needs is made before fork: between fork and exec
    // a threaded program may only make plain system calls.
    // The child runs its one test whatever gtest settings this run has:
    // no colours in the output that passed() reads, no shard, no report file.
    std::vector<std::string> arguments = {program, "--gtest_filter=" + testName, "--gtest_color=no"};
    const std::vector<std::string> dropped = {"GTEST_SHARD_INDEX", "GTEST_TOTAL_SHARDS", "GTEST_SHARD_STATUS_FILE",
                                              "GTEST_OUTPUT", "GTEST_FILTER"};
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = std::find(dropped.begin(), dropped.end(), name) != dropped.end();
        for (const auto& v : variables)
            replaced = replaced || v.substr(0, v.find('=')) == name;
        if (!replaced)
            environment.push_back(entry);
    }
    environment.insert(environment.end(), variables.begin(), variables.end());
    std::vector<char*> argv, envp;
    for (auto& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
    {
        result.output = "no pipe";
        return result;
    }
    const pid_t pid = ::fork();
    if (pid < 0)
    {
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        result.output = "no fork";
        return result;
    }
    static const char kNotRun[] = "orvel-child-not-run\n";
    if (pid == 0)
    {
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        ::dup2(pipeEnds[1], STDERR_FILENO);
        if (::chdir("/") == 0
            && (!user || (::setgroups(0, nullptr) == 0 && ::setgid(user->gid) == 0 && ::setuid(user->uid) == 0)))
            ::execve(argv[0], argv.data(), envp.data());
        (void)!::write(STDOUT_FILENO, kNotRun, sizeof(kNotRun) - 1);
        ::_exit(127);
    }
    ::close(pipeEnds[1]);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    bool killed = false;
    for (;;)
    {
        const double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0.0 && !killed)
        {
            ::kill(pid, SIGKILL);
            killed = true;
        }
        pollfd readable{pipeEnds[0], POLLIN, 0};
        const int ready = ::poll(&readable, 1, killed ? 1000 : static_cast<int>(std::min(left * 1000.0, 1000.0)) + 1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
        {
            if (killed)
                break;
            continue;
        }
        char chunk[4096];
        const ssize_t got = ::read(pipeEnds[0], chunk, sizeof(chunk));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        result.output.append(chunk, static_cast<size_t>(got));
    }
    ::close(pipeEnds[0]);

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    result.started = result.output.rfind(kNotRun, 0) != 0;
    if (!result.started)
        result.output = "the test program could not be run" + std::string(user ? " as another user" : "")
                        + " (" + program + ")";
    result.finished = !killed && WIFEXITED(status);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (killed)
        result.output += "\n(killed after " + std::to_string(timeoutSeconds)
                         + " s, all the time the test gave it)";
    if (WIFSIGNALED(status))
        result.output += "\n(ended by signal " + std::to_string(WTERMSIG(status)) + ")";
    return result;
}

} // namespace child_process
