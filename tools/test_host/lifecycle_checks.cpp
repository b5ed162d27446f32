#include "lifecycle_checks.h"

#include "check_report.h"
#include "plugin_session.h"
#include "session_state.h"
#include "support/thread_count.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace test_host
{

namespace
{

constexpr double kRate = kCheckRate;
constexpr int kBlock = kCheckBlock;
constexpr int kCycles = 30;
// The longest a destruction may take. The layer B worker stops its work
// under way early, so a destruction takes tens of milliseconds even on a
// loaded machine; the bound flags one that hangs or crawls, far above what
// load makes it take.
constexpr double kDestructionBoundMs = 5000.0;

CheckReport check;

std::vector<NoteEvent> chord(double on, double off)
{
    std::vector<NoteEvent> events;
    for (int n : {48, 60, 64, 67})
    {
        events.push_back({on, n, 100});
        events.push_back({off, n, 0});
    }
    return events;
}

// Restores the instance's own state with a layer B patch text added, as a
// host reopening a project with a mutated sound does.
bool restoreWithPatch(PluginSession& session, int cycle)
{
    auto xml = pluginState(session);
    if (xml == nullptr)
        return false;
    xml->setAttribute("b_patch", "{\"name\":\"Cycle " + juce::String(cycle)
                                     + "\",\"ops\":[{\"env\":{\"release\":2.5}}]}");
    setPluginState(session, *xml);
    return true;
}

} // namespace

int checkLifecycles(const juce::String& bundle)
{
    // One instance first, so that what the host and the module set up once
    // (and keep) is not counted as left behind.
    {
        PluginSession warmUp(bundle, kRate, kBlock);
        check(warmUp.loaded(), "load: " + warmUp.error());
        if (!warmUp.loaded())
            return check.failures;
        warmUp.render(chord(0.0, 0.05), 0.1);
    }
    const auto threadsBefore = thread_count::namedThreads();
    double slowest = 0.0;

    for (int cycle = 0; cycle < kCycles; ++cycle)
    {
        auto session = std::make_unique<PluginSession>(bundle, kRate, kBlock);
        if (!session->loaded())
        {
            check(false, "cycle " + juce::String(cycle) + ": load: " + session->error());
            continue;
        }
        session->setParameter("mix", 0.5f);
        session->render(chord(0.0, 0.1), 0.15);

        // Start a level measurement on the layer B worker: a preset change,
        // or a restored patch text.
        if (cycle % 2 == 0)
            session->setParameter("layer_b", float((cycle * 7) % 100) / 123.0f);
        else
            check(restoreWithPatch(*session, cycle), "cycle " + juce::String(cycle) + ": a state to restore");
        session->render({}, 0.01);
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + cycle % 5));

        const auto start = std::chrono::steady_clock::now();
        session.reset();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        slowest = std::max(slowest, ms);
        check(ms < kDestructionBoundMs, "cycle " + juce::String(cycle) + ": destruction took " + juce::String(ms, 1)
                                            + " ms");
    }

    // A joined thread's task can stay listed for a moment after its join:
    // the count is waited for, not read once.
    const auto waitStart = std::chrono::steady_clock::now();
    const int threadsAfter = thread_count::waitForThreadsAtMost(static_cast<int>(threadsBefore.size()));
    const double waitedMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - waitStart).count();
    std::printf("lifecycles: %d cycles, slowest destruction %.1f ms, threads %d before, %d after (waited %.1f ms)\n",
                kCycles, slowest, static_cast<int>(threadsBefore.size()), threadsAfter, waitedMs);
    check(threadsAfter <= static_cast<int>(threadsBefore.size()),
          thread_count::leftBehind(threadsAfter, threadsBefore));
    return check.failures;
}

int checkOfflineBounce(const juce::String& bundle)
{
    auto bounce = [&bundle]() {
        PluginSession session(bundle, kRate, kBlock, true);
        if (!session.loaded())
        {
            check(false, "load: " + session.error());
            return StereoAudio{};
        }
        session.setParameter("mix", 0.7f);
        session.setParameter("layer_b", 30.0f / 123.0f);
        return session.render(chord(0.0, 1.0), 1.5);
    };
    const StereoAudio first = bounce();
    const StereoAudio second = bounce();
    check(!first.left.empty() && first.left == second.left && first.right == second.right,
          "two offline renders started right after loading are identical");
    return check.failures;
}

} // namespace test_host
