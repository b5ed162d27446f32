#pragma once

// The layer B worker: the thread that owns the layer B patch. It takes select,
// MUTATE, undo, revert and restore requests from a queue (a leading run of
// selections collapses to its last one), otherwise follows the "layer_b"
// parameter (woken as soon as it names another preset, and looking every
// 15 ms besides), keeps the undo history (at most 32 entries), and hands
// every new patch, measured for loudness, to the feeder's mailbox (waking
// the feeder). A selection whose level measurement is under way when a newer
// one arrives (a selection or restore posted, or "layer_b" naming another
// preset than the one being selected) is dropped unfinished and nothing of it
// is kept: the newer one starts at once. A command that runs out of memory
// (or a search abandoned for it) leaves the state as it was before the
// command; the worker goes on serving commands.
//
// Threads: post from any thread (the message thread in practice); the status
// atomics are read lock-free anywhere; currentPatchJson and the pending
// restore text only under patchLock (the state code and the preset bar on the
// message thread). parameterValueChanged runs on whichever thread writes
// "layer_b", the audio thread included (host automation): it never waits
// for a lock and allocates nothing; when the value names another preset it wakes the
// worker and cuts short a selection of another preset under way.
// execute, apply and run belong to the worker thread. stop from the thread
// that owns the processor.

#include "processor/plugin/strings_processor.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fm/patch/patch.h"
#include "processor/core/patch_handover.h"
#include "processor/plugin/wake_signal.h"

class StringsProcessor::BWorker : public juce::Thread, private juce::AudioProcessorParameter::Listener
{
public:
    enum Kind : int32_t
    {
        select = 0,
        mutate = 1,
        undo = 2,
        revert = 3,
        restore = 4
    };

    struct Command
    {
        int32_t kind = select;
        int32_t index = 0;   // a "layer_b" choice index
        std::string json;    // patch text of a restore, empty otherwise
    };

    struct HistoryEntry
    {
        orvel::fm::Patch patch;
        int32_t generation = 0;
    };

    static constexpr size_t kMaxHistory = 32;

    explicit BWorker(StringsProcessor& owner);
    ~BWorker() override;

    // Queues a request and wakes the worker.
    void post(Command&& command);

    // Asks the thread to end (a MUTATE or level measurement under way stops
    // early and its result is dropped) and waits for it to end. False when
    // that took longer than `timeoutMs`; the thread is never killed.
    bool stop(int timeoutMs);

    void run() override;

    // Drops every selection of a leading run but its last, then moves the
    // first command into `out`. False when the queue is empty.
    static bool takeNext(std::deque<Command>& queue, Command& out);

    // Runs a command; false when it ran out of memory (nothing changed then).
    bool execute(const Command& command);
    // Makes a patch current at generation g, the history as it is; nothing changes
    // when that runs out of memory (it throws) or shutdown cut it short.
    void apply(const orvel::fm::Patch& patch, int32_t generation);

    // Message thread: the patch text a state saved now must carry, or an empty
    // text when it carries none. A restore that is queued but not yet applied
    // wins (its text) while "layer_b" still names its preset; a selection not
    // yet made (queued, under way, or due because "layer_b" changed) gives no
    // text; else the current patch once it is a MUTATE result or a restored
    // patch (generation above 0). Takes queueLock, then patchLock.
    std::string patchTextForState();

    // Message thread: true when preset `index` as stored is the current patch
    // and nothing queued or under way will change that.
    bool playsPresetAsStored(int index);

    // ---- Status, written by the worker (busy also by post) ----
    std::atomic<bool> busy{false};
    std::atomic<bool> mutating{false};
    std::atomic<int32_t> generation{0};
    std::atomic<int32_t> historySize{0};
    // The "layer_b" index of the last selection or restore (-1 before the first).
    std::atomic<int32_t> currentPresetIndex{-1};

    // Patches made current (each measured and handed to the feeder).
    std::atomic<int64_t> patchesApplied{0};
    // Selections dropped unfinished for a newer one.
    std::atomic<int64_t> selectionsDropped{0};

    // Guards currentPatchJson and the pending restore below.
    std::mutex patchLock;
    std::string currentPatchJson;
    // The newest restore text posted and not yet applied (valid while
    // hasPendingRestore); a later selection makes it void.
    std::string pendingRestoreJson;
    int32_t pendingRestoreIndex = 0;
    bool hasPendingRestore = false;

    // ---- Worker thread only (tests read them while the worker is idle) ----
    const orvel::fm::Patch& getCurrentPatch() const { return currentPatch; }
    const std::vector<HistoryEntry>& getHistory() const { return history; }
    uint32_t getSeed() const { return seed; }
    // Tests only, while the worker is idle (the post that follows hands it
    // over): the seed state the next MUTATE starts from, so that a test can
    // make one press again exactly as before.
    void setSeed(uint32_t s) { seed = s; }

private:
    StringsProcessor& owner;
    WakeSignal wake;
    std::mutex queueLock;
    std::deque<Command> queue;
    // The kind of the command under way, -1 when none (guarded by queueLock).
    int32_t kindRunning = -1;
    // Cut-short requests for the level measurement of a selection: one for a
    // selection command and one for a selection that follows "layer_b"
    // without a command. post sets both (under queueLock) when only
    // selections and restores wait behind the selection under way;
    // parameterValueChanged sets the second when the value names another
    // preset than pollIndex; stop sets both. A request that comes late only
    // costs a redone selection.
    std::atomic<bool> commandCut{false};
    std::atomic<bool> pollCut{false};
    // The preset that the selection following "layer_b" is making current,
    // -1 when none is under way.
    std::atomic<int32_t> pollIndex{-1};
    // What the level measurement of the command under way polls: one of the
    // two above for a selection, exitRequested otherwise (worker thread only).
    const std::atomic<bool>* measureCut = &exitRequested;
    orvel::fm::Patch basePatch;
    orvel::fm::Patch currentPatch;
    std::vector<HistoryEntry> history;
    uint32_t seed;
    // Set before the thread is asked to stop; the search and the level
    // measurement poll it between renders.
    std::atomic<bool> exitRequested{false};
    // Restores posted and applied (under patchLock), to know when the newest
    // posted restore has been applied.
    int64_t restoresPosted = 0;
    int64_t restoresApplied = 0;

    // A new current patch with all that making it current needs; record is
    // null when shutdown or a newer selection cut the level measurement
    // short.
    struct Change
    {
        orvel::fm::Patch patch;
        int32_t generation = 0;
        std::string json;
        std::unique_ptr<LevelledPatch> record;
    };

    void perform(const Command& command);
    void setKindRunning(int32_t kind);
    // Lowers a cut-short request before the measurement it guards starts
    // (raised again when the thread is being stopped).
    void clearCut(std::atomic<bool>& cut);
    // May throw (out of memory); changes nothing.
    Change prepare(const orvel::fm::Patch& patch, int32_t generation);
    // Makes a prepared change current and hands its record to the feeder.
    void commit(Change&& change) noexcept;
    // Select and restore: `preset` becomes the base, the history empties and
    // `patch` becomes current at generation g.
    void startFrom(const orvel::fm::Patch& preset, int32_t index, const orvel::fm::Patch& patch, int32_t g);
    // MUTATE and RESET: the current patch becomes an UNDO step and `patch`
    // becomes current at generation g.
    void stepTo(const orvel::fm::Patch& patch, int32_t g);
    int layerBIndex() const;
    void pushHistory(HistoryEntry&& entry);
    bool exiting() const { return exitRequested.load() || threadShouldExit(); }
    // "layer_b" moved: the worker is woken when it names another preset.
    void parameterValueChanged(int parameterIndex, float newValue) override;
    void parameterGestureChanged(int, bool) override {}

    JUCE_DECLARE_NON_COPYABLE(BWorker)
};
