#pragma once

// The instrument's MIDI settings (channel, pitch bend range, tuning of A,
// takeover mode of hardware knobs), its MIDI learn map, and the path from
// incoming controllers to host parameter changes: the audio thread pushes
// controller messages into a lock-free FIFO, a 60 Hz timer drains it on the
// message thread, completes MIDI learn, applies pickup or jump takeover and
// moves the parameters inside host change gestures. The settings live in
// "Settings.xml" in the user's application data, shared by every instance:
// read once at construction; after each change made here or by the editor,
// in one step that no other instance (in this process or another) can enter,
// the file is read again, only what this instance changed is applied to what
// it holds, by the learn map's rules, and the result is written. Whatever
// stands at the settings path and cannot be read as settings (a file in
// another format, one we may not read, a folder, a named pipe, a socket, a
// device) is kept aside ("Settings.xml.unreadable") before a new file is
// written, never overwritten.
//
// Threads:
// - audio thread: pushController, channel, panicRequest (taken by exchange);
//   never takes a lock here.
// - feeder thread: bendRangeSemitones and tuneHz (atomics).
// - message thread: the timer, the editor's reads and writes.
// - the host's state thread (setStateInformation, which a Linux host may call
//   beside the message thread): fromXml and toXml.
// The learn map, the armed learn target and the per-controller arrays are
// guarded by one mutex that only the message thread and the state calls take;
// parameters are moved and the settings file written outside it. A save waits
// (at most kSaveLockTimeoutMs) while another instance saves.

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class MidiControl : public juce::Timer, public juce::ChangeBroadcaster
{
public:
    struct ControllerMessage
    {
        int32_t controller = 0;
        int32_t value = 0;
    };

    // Slots of the controller FIFO; one always stays free.
    static constexpr int kFifoSlots = 1024;
    // Controllers that can be learnt: 0..119 (120..127 are channel modes).
    static constexpr int kLearnableControllers = 120;
    // A gesture closes this long after its controller's last message.
    static constexpr double kGestureCloseMs = 250.0;
    static constexpr float kDefaultTune = 440.0f;
    // How long a save waits for another instance's save to end; when it
    // waits in vain the changes stay for the next save.
    static constexpr int kSaveLockTimeoutMs = 2000;
    // Appended to the name of a settings file that cannot be read when it is
    // kept aside.
    static constexpr const char* kUnreadableSuffix = ".unreadable";

    // `owner` supplies the parameters; the settings file is `settingsOverride`
    // when it is not the default juce::File, otherwise the user's application
    // data / "Application Support" / maker / product / "Settings.xml".
    MidiControl(juce::AudioProcessor& owner, const juce::String& makerFolder, const juce::String& productFolder,
                const juce::File& settingsOverride);
    ~MidiControl() override;
    MidiControl(const MidiControl&) = delete;
    MidiControl& operator=(const MidiControl&) = delete;

    // ---- Settings (single atomics, written whole) ----
    // 0 = all channels, 1..16 = that channel only.
    std::atomic<int32_t> channel{0};
    // Pitch bend range in semitones: 0 (as the sound), 2, 5, 7, 12 or 24.
    std::atomic<int32_t> bendRange{0};
    // 1 = pickup, 0 = jump.
    std::atomic<int32_t> takeover{0};
    // Frequency of A in Hz, 430..450.
    std::atomic<float> tune{kDefaultTune};
    // Set by PANIC / ALL NOTES OFF (exchange to true), taken by the audio thread.
    std::atomic<bool> panicRequest{false};

    // Readers for the patch threads: a bend range outside the offered ones
    // reads 0, a tune that is not finite reads 440 and one out of range is
    // clamped.
    int bendRangeSemitones() const;
    float tuneHz() const;

    static bool isOfferedBendRange(int semitones);
    static float sanitiseTune(double hz);

    // ---- Settings file and state ----
    // Applies a "MIDI_SETTINGS" element (anything else is ignored); with
    // `save` the settings file is rewritten with all of them too, replacing
    // what it held. Sends a change message.
    void fromXml(const juce::XmlElement& element, bool save);
    std::unique_ptr<juce::XmlElement> toXml() const;
    // Applies what changed in this instance since its settings were last
    // read, applied or saved to what the settings file holds now, creating
    // its folder: each changed setting; each learn entry removed (only while
    // the file still maps that controller to the parameter this instance
    // had there) and each added or changed, by the learn rule (the
    // controller takes the parameter, and no other controller keeps it).
    // Without a readable file, all of this instance's settings are written;
    // a file that cannot be read is kept aside first. Reading, merging and
    // writing are one step across instances and processes. A failed write
    // (or lock, or keeping aside) is ignored: the changes are written with
    // the next save, and the file that was there is never lost.
    void save() const;
    const juce::File& getSettingsFile() const { return settingsFile; }

    // ---- Learn map (message thread) ----
    juce::RangedAudioParameter* findParameter(const juce::String& id) const;
    // Removes every controller mapped to `id`, saves, sends a change message.
    void forget(const juce::String& id);
    // Arms MIDI learn for `id` (empty disarms); the next controller below 120
    // takes the parameter. Sends a change message.
    void armLearn(const juce::String& id);
    void cancelLearn();
    juce::String getArmedTarget() const;
    // The smallest controller mapped to `id`, -1 when none.
    int getCcForParameter(const juce::String& id) const;
    // Snapshot of the map, ascending by controller.
    std::map<int, juce::String> getLearnMap() const;
    // Plain edits for the settings overlay (which saves and notifies itself).
    void removeController(int controller);
    void clearLearnMap();

    // ---- Controller path ----
    // Audio thread. False (the message is dropped) when the FIFO is full.
    bool pushController(int controller, int value);
    int controllersWaiting() const { return fifo.getNumReady(); }

    // Reader thread (the timer; tests): hands every waiting message, oldest first, to `handle`
    // and frees their slots.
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

    // One controller message at time `nowMs` (millisecond counter).
    void handleCC(ControllerMessage message, double nowMs);
    // What the timer does at `nowMs`: drains the FIFO into handleCC, then
    // closes the gestures of controllers quiet for more than 250 ms.
    void tick(double nowMs);
    void timerCallback() override;

    // For tests: whether controller `c` has an open change gesture.
    bool isGestureOpen(int controller) const;

private:
    // A parameter change decided under the lock, carried out after it.
    struct Move
    {
        juce::RangedAudioParameter* endFirst = nullptr;  // a gesture to end first
        juce::RangedAudioParameter* begin = nullptr;     // a gesture to begin
        juce::RangedAudioParameter* parameter = nullptr; // parameter to set
        float value = 0.0f;
    };

    // The settings as one whole, for comparing and merging.
    struct Settings
    {
        int32_t channel = 0;
        int32_t bendRange = 0;
        int32_t takeover = 0;
        float tune = kDefaultTune;
        std::map<int, juce::String> learnMap;
    };

    // The settings an element holds, repaired as fromXml applies them.
    Settings readSettings(const juce::XmlElement& element) const;
    Settings currentSettings() const;
    // The same with `lock` held.
    Settings currentSettingsLocked() const;
    static std::unique_ptr<juce::XmlElement> settingsToXml(const Settings& settings);
    // What the file is to hold: the changes from `base` to `mine` applied to
    // `file` (see save).
    static Settings applyChanges(Settings file, const Settings& base, const Settings& mine);
    // Under the file lock: `mine`'s changes since `*base` over the file as it
    // is, or, when `base` is null or the file is not readable settings, `mine`
    // whole (an unreadable file is kept aside first). True when written.
    bool writeSettingsFile(const Settings& mine, const Settings* base) const;
    // The baseline becomes `written` unless settings were applied since
    // `generation` was read (a state restored meanwhile sets its own).
    void storeBaseline(const Settings& written, uint64_t generation) const;

    juce::AudioProcessor& owner;
    juce::File settingsFile;
    juce::AbstractFifo fifo{kFifoSlots};
    std::array<ControllerMessage, kFifoSlots> entries{};

    // Guards everything below.
    mutable std::mutex lock;
    std::map<int, juce::String> learnMap;
    juce::String armedTarget;
    std::array<bool, 128> pickedUp{};
    std::array<int32_t, 128> lastValue{};
    std::array<float, 128> lastSent{};
    std::array<double, 128> lastTime{};
    // The parameter whose gesture a controller opened; null = none open. The
    // gesture is ended on this parameter even when the controller's learn
    // entry has changed since, so begin and end stay paired.
    std::array<juce::RangedAudioParameter*, 128> gestureParameter{};
    // The settings as last read, applied or saved: what differs from them
    // now is this instance's own change (message thread and state calls).
    // After a save it is this instance's own settings, not the merged file:
    // the instance does not take on other instances' changes, so a baseline
    // holding them would make its next save undo them.
    mutable Settings baseline;
    // Counts the settings applied by fromXml.
    uint64_t appliedGeneration = 0;
};
