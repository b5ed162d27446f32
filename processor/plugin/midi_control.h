#pragma once

// The instrument's MIDI settings as the audio thread sees them (the channel it
// listens on and the one-shot panic request) and the lock-free FIFO through
// which it hands controller messages to the message thread.
//
// Threads: channel and the panic request are atomics, written by the message
// thread and read (the panic request taken by exchange) on the audio thread.
// The FIFO has exactly one writer (the audio thread, pushController) and one
// reader (the message thread, readControllers).

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>

class MidiControl
{
public:
    struct ControllerMessage
    {
        int32_t controller = 0;
        int32_t value = 0;
    };

    // Slots of the controller FIFO; one always stays free.
    static constexpr int kFifoSlots = 1024;

    MidiControl() = default;
    MidiControl(const MidiControl&) = delete;
    MidiControl& operator=(const MidiControl&) = delete;

    // 0 = all channels, 1..16 = that channel only.
    std::atomic<int32_t> channel{0};
    // Set by PANIC / ALL NOTES OFF (exchange to true), taken by the audio thread.
    std::atomic<bool> panicRequest{false};

    // Audio thread. False (the message is dropped) when the FIFO is full.
    bool pushController(int controller, int value);

    // Reader thread: hands every waiting message, oldest first, to `handle`
    // and frees their slots. Returns how many there were.
    template <typename Handle>
    int readControllers(Handle&& handle)
    {
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        fifo.prepareToRead(fifo.getNumReady(), start1, size1, start2, size2);
        for (int i = 0; i < size1; ++i)
            handle(entries[static_cast<size_t>(start1 + i)]);
        for (int i = 0; i < size2; ++i)
            handle(entries[static_cast<size_t>(start2 + i)]);
        fifo.finishedRead(size1 + size2);
        return size1 + size2;
    }

    int controllersWaiting() const { return fifo.getNumReady(); }

private:
    juce::AbstractFifo fifo{kFifoSlots};
    std::array<ControllerMessage, kFifoSlots> entries{};
};
