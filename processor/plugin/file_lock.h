#pragma once

// One writer at a time for a file that instances of the plug-in in this and
// in other processes read, change and write back (the MIDI settings): while a
// FileLock on a file is held, no other FileLock on the same file is. Inside
// the process a mutex decides; between processes JUCE's InterProcessLock on
// a hidden lock file beside the target (a named mutex on Windows), which the
// system releases when its process ends, so a crash never leaves the file
// locked. Where the file system has no such locks at all, JUCE reports the
// lock as taken (EBADF, ENOTSUP) or never grants it (the wait runs out and
// nothing is written). The lock file stays in place: removing it while
// another process waits on it would let two writers in.
//
// Threads: any. A FileLock is released by the thread that took it.

#include <juce_core/juce_core.h>

#include <memory>
#include <mutex>

class FileLock
{
public:
    // Waits at most `timeoutMs` for the lock on `target`, whose folder must
    // exist.
    FileLock(const juce::File& target, int timeoutMs);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // False when the lock could not be had in time: nothing may be written.
    bool isHeld() const { return held; }

    // The lock file beside `target`: "." + its name + ".lock".
    static juce::File lockFileFor(const juce::File& target);

private:
    // Inside one process the system's file locks do not exclude each other
    // (and closing any handle of the lock file would release them), so every
    // FileLock of the process first takes this one mutex.
    std::unique_lock<std::mutex> inProcess;
    std::unique_ptr<juce::InterProcessLock> acrossProcesses;
    bool held = false;
};
