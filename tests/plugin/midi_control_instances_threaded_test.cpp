// Two MidiControl instances of one process (as a host that runs instances on
// threads of their own may have them) learning at the same time on one
// settings file: their saves are serialised, so the file keeps every entry.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <thread>

#include "plugin/midi_control_test_support.h"

using namespace midi_test;

TEST(MidiControlInstancesThreaded, TwoInstancesLearningAtOnceKeepEveryEntry)
{
    MidiFixture f;
    const auto ids = parameterIds(f.processor);

    // Each instance on a processor of its own, so that only the settings file
    // is shared.
    std::array<std::unique_ptr<StringsProcessor>, 2> processors;
    std::array<std::unique_ptr<MidiControl>, 2> instances;
    for (size_t k = 0; k < 2; ++k)
    {
        processors[k] = std::make_unique<StringsProcessor>();
        instances[k] = std::make_unique<MidiControl>(*processors[k], "", "", f.settingsFile());
    }

    std::atomic<int> ready{0};
    auto saver = [&](size_t role) {
        ++ready;
        while (ready.load() < 2)
            std::this_thread::yield();
        learnEveryOtherParameter(*instances[role], ids, static_cast<int>(role));
    };
    std::thread first(saver, 0);
    std::thread second(saver, 1);
    first.join();
    second.join();
    // A save that waited its whole time in vain for the other's (a busy
    // machine) leaves its change to the next save: each saves once more now
    // that both are done. Entries lost to two writers at once would not come
    // back this way: each instance's saved baseline holds them.
    for (auto& instance : instances)
        instance->save();

    EXPECT_EQ(f.make().getLearnMap(), lastRoundMap(ids));
}
