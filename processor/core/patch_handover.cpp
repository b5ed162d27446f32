/*
 * Moves built patches between threads while passing their ownership along. A handover record owns
 * its patch pointers. The ring carries records from the feeder to the audio thread, and each side
 * resets what it copied from so no patch has two owners. The mailbox holds only the newest layer B
 * record, swapped in and out through one atomic pointer.
 */
#include "processor/core/patch_handover.h"

void PatchHandover::clear()
{
    delete layerA;
    delete layerB;
    layerA = nullptr;
    layerB = nullptr;
    layerBGain = -1.0;
}

HandoverRing::~HandoverRing()
{
    clearAll();
}

bool HandoverRing::push(PatchHandover& entry)
{
    std::lock_guard<std::mutex> lock(writerMutex);
    const int32_t write = writePos.load(std::memory_order_relaxed);
    // The indices wrap, so a write position of 15 is followed by 0.
    const int32_t next = (write + 1) % kSlots;
    // Acquire: the consumer's clearing of that slot happened before.
    if (next == readPos.load(std::memory_order_acquire))
        return false;
    slots[write] = entry;
    // The release store makes the slot's contents visible before the consumer sees the new
    // position. It pairs with the acquire load in pop.
    writePos.store(next, std::memory_order_release);
    entry = PatchHandover{};
    return true;
}

bool HandoverRing::pop(PatchHandover& out)
{
    const int32_t read = readPos.load(std::memory_order_relaxed);
    if (read == writePos.load(std::memory_order_acquire))
        return false;
    out = slots[read];
    // The slot no longer owns anything: a later clean-up cannot free these
    // patches a second time.
    slots[read] = PatchHandover{};
    // The release store pairs with the acquire load in push, so the producer only reuses this slot
    // after it has been emptied.
    readPos.store((read + 1) % kSlots, std::memory_order_release);
    return true;
}

void HandoverRing::clearAll()
{
    PatchHandover entry;
    while (pop(entry))
        entry.clear();
}

PatchMailbox::~PatchMailbox()
{
    delete slot.exchange(nullptr, std::memory_order_acq_rel);
}

void PatchMailbox::publish(std::unique_ptr<LevelledPatch> record)
{
    // The exchange both installs the new record and hands back any untaken one for deletion, so no
    // record leaks and none is freed twice.
    delete slot.exchange(record.release(), std::memory_order_acq_rel);
}

std::unique_ptr<LevelledPatch> PatchMailbox::take()
{
    return std::unique_ptr<LevelledPatch>(slot.exchange(nullptr, std::memory_order_acq_rel));
}
