#pragma once

// The listening step of the search: every patch of a render list is played as
// one held note on a private engine at 32000 Hz, at three probe notes (36, 48,
// 72) in three parallel tasks, giving mid and side signals for the analysis.
//
// Threads: listen runs on the searching thread (the layer B worker) and waits
// for its three tasks; the tasks only read the render list and write their
// own result. Each task renders under flush-to-zero. An exception inside a
// task, or a task that cannot be started on a thread of its own (it then runs
// on the calling thread), never leaves listen: it comes back as an incomplete
// result.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <vector>

#include "fm/patch/patch.h"

namespace MutateSearch
{

constexpr double kProbeSampleRate = 32000.0;
constexpr int32_t kProbeLength = 41600; // ceil(1.3 s * 32000)
constexpr double kProbeNotes[3] = { 36.0, 48.0, 72.0 };

// The render of every patch of the render list at one probe note.
struct ProbeRender
{
    std::vector<std::vector<float>> mid;
    std::vector<std::vector<float>> side;
};

// Starts a task on a thread of its own. May throw (std::system_error when no
// thread can be started, std::bad_alloc when its state cannot be allocated),
// but only before the task started: listen then runs the task on the calling
// thread. A task that started is always waited for before listen returns.
using TaskStarter = std::future<void> (*)(std::function<void()> task);

// The standard starter: std::async with the asynchronous launch policy.
std::future<void> startAsyncTask(std::function<void()> task);

struct ListenControl
{
    // Checked before every render; once it reads true the tasks stop early.
    const std::atomic<bool>* cancel = nullptr;
    // Null means startAsyncTask.
    TaskStarter startTask = nullptr;
};

struct ListenResult
{
    std::array<ProbeRender, 3> probes;
    // False when a task failed or was cancelled; the probes are then not to be used.
    bool complete = false;
    int32_t renders = 0; // patches rendered, over the three notes
};

// Renders the list at the three probe notes in parallel.
ListenResult listen(const std::vector<orvel::fm::Patch>& renderList, const ListenControl& control = {});

// The task body for probe index i (0..2): renders the list at that note into
// `slot`, under flush-to-zero. False when cancelled before the end.
bool listenTask(int32_t probeIndex, const std::vector<orvel::fm::Patch>& renderList, ProbeRender& slot,
                const std::atomic<bool>* cancel);

// Renders every patch of the list at `note` (truncated to a whole note and
// kept within 0..127): returns the mid signals and appends the side signals
// to `sideList`. Stops early, returning what it has, when `cancel` reads true.
std::vector<std::vector<float>> renderCandidates(const std::vector<orvel::fm::Patch>& renderList, double note,
                                                 std::vector<std::vector<float>>& sideList,
                                                 const std::atomic<bool>* cancel = nullptr);

} // namespace MutateSearch
