#pragma once

// One writer at a time for a file that instances of the plug-in in this and
// in other processes read, change and write back (the MIDI settings): while a
// FileLock on a file is held, no other FileLock on the same file is. Inside
// the process a mutex decides; between processes an flock(2) on a hidden lock
// file beside the target, which the system releases when its process ends, so
// a crash never leaves the file locked. The lock file is opened for reading
// and writing (made when missing, and then readable by every user), else for
// reading only: a lock file that a run as another user left behind (not ours
// to write), or a folder in its place, locks as well, so such a leftover never
// ends saving (except on a network file system that emulates these locks
// with record locks, which refuse a descriptor opened for reading only). A
// lock file that cannot be opened at all (no permission to read it), or a
// lock the system refuses, is not held: nothing may be written then. A lock
// is never reported held unless this process took it, on the file that
// stands at the lock file's path (one removed meanwhile is opened again).
// The lock file stays in place: removing it while another process waits on
// it would let two writers in.
//
// Threads: any. A FileLock is released by the thread that took it.

#include <juce_core/juce_core.h>

#include <mutex>

class FileLock
{
public:
    // Waits at most `timeoutMs` for the lock on `target`, whose folder must
    // exist. Gives up at once when the lock file cannot be opened or the
    // system refuses the lock for a lasting reason.
    FileLock(const juce::File& target, int timeoutMs);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // False when the lock could not be had: nothing may be written.
    bool isHeld() const { return held; }

    // The lock file beside `target`: "." + its name + ".lock".
    static juce::File lockFileFor(const juce::File& target);

private:
    // Inside one process every FileLock first takes this one mutex: the
    // process's own descriptors of one lock file would each lock on their
    // own, and a thread must not wait on itself.
    std::unique_lock<std::mutex> inProcess;
    int descriptor = -1;
    bool held = false;
};
