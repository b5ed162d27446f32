#pragma once

#include "fm/patch/patch.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

// What the feeder thread hands the audio thread in one go: new layer A and
// layer B patches (owned; null when unchanged) and the layer B level gain
// (-1 when none comes with the entry). A plain record: copying it moves
// nothing, so whoever copies it decides who owns the patches.
struct PatchHandover
{
    orvel::fm::Patch* layerA = nullptr;
    orvel::fm::Patch* layerB = nullptr;
    double layerBGain = -1.0;

    // Something to install: a patch or a gain.
    bool isPending() const { return layerA != nullptr || layerB != nullptr || layerBGain >= 0.0; }

    // Deletes both patches and leaves {null, null, -1}.
    void clear();
};

// A layer B patch with its measured level gain (0.25..8; 1 until measured or
// for silence), passed from the layer B worker to the feeder.
struct LevelledPatch
{
    orvel::fm::Patch patch;
    double levelGain = 1.0;
};

// The 16-slot ring from the feeder thread (producer, serialised by a mutex
// only it takes) to the audio thread (consumer, lock-free). One slot always
// stays free, so at most 15 entries wait.
class HandoverRing
{
public:
    static constexpr int32_t kSlots = 16;

    HandoverRing() = default;
    HandoverRing(const HandoverRing&) = delete;
    HandoverRing& operator=(const HandoverRing&) = delete;
    // Deletes the patches of every entry still waiting.
    ~HandoverRing();

    // Feeder thread. When there is room the entry is stored, `entry` becomes
    // {null, null, -1} (the ring owns its patches now) and the result is true.
    // When the ring is full nothing changes and the result is false.
    bool push(PatchHandover& entry);

    // Audio thread, never blocks. Takes the oldest entry into `out` (which
    // then owns its patches; `out` must hold nothing) and returns true, or
    // returns false when the ring is empty.
    bool pop(PatchHandover& out);

    // Audio thread: hands every waiting entry, oldest first, to `install`
    // (called with a PatchHandover&), which takes over its patches: the ring
    // keeps no reference to them once it returns. Returns the number of
    // entries drained.
    template <typename Install>
    int drain(Install&& install)
    {
        int count = 0;
        PatchHandover entry;
        while (pop(entry))
        {
            install(entry);
            entry = PatchHandover{};
            ++count;
        }
        return count;
    }

    // Deletes the patches of every waiting entry and empties the ring. Only
    // when neither thread pushes or pops (e.g. at shutdown).
    void clearAll();

private:
    PatchHandover slots[kSlots];
    std::atomic<int32_t> writePos{0};
    std::atomic<int32_t> readPos{0};
    std::mutex writerMutex;
};

// The feeder's mailbox for new layer B patches: one atomic pointer, the
// newest record wins. Publishing deletes a record the feeder has not taken.
class PatchMailbox
{
public:
    PatchMailbox() = default;
    PatchMailbox(const PatchMailbox&) = delete;
    PatchMailbox& operator=(const PatchMailbox&) = delete;
    ~PatchMailbox();

    // Layer B worker: exchanges the record in; a displaced record is deleted.
    void publish(std::unique_ptr<LevelledPatch> record);

    // Feeder: exchanges the mailbox with null; the record (or null) is the
    // caller's.
    std::unique_ptr<LevelledPatch> take();

    // Any thread: whether a record waits (a hint; it may change at once).
    bool holdsRecord() const { return slot.load(std::memory_order_acquire) != nullptr; }

private:
    std::atomic<LevelledPatch*> slot{nullptr};
};
