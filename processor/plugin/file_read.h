#pragma once

// Reading the plug-in's files in the user's folders (the MIDI settings, the
// theme, user presets) so that no file there, whatever its type, owner or
// mode, can stop the calling thread: only a regular file is read. A named
// pipe, a device, a socket or a folder at the path is reported as such
// without waiting for a writer; the file is opened without blocking and
// checked again on the opened descriptor, so one swapped in between the look
// and the open is caught too. A read refused for permission is told apart
// from a passing error (too many open files, an I/O error), which may go
// away by the next try.
//
// Threads: any; no shared state.

#include <juce_core/juce_core.h>

namespace file_read
{

// The most a file of ours may hold: a preset with its layer B patch takes
// about 12 KB. A larger file is not read into memory at all.
constexpr juce::int64 kMaxBytes = 64 * 1024 * 1024;

enum class Outcome
{
    read,        // the bytes are the file's whole content
    missing,     // nothing at the path (or a folder on the way is missing)
    notRegular,  // a named pipe, device, socket or folder; never opened for reading
    tooLarge,    // larger than kMaxBytes: none of our files is
    denied,      // the file is there, but we may not read it
    failed       // a passing error: too many open files, an I/O error, no memory
};

// Reads the whole content of `file` into `bytes` when it is a regular file.
// `bytes` is empty unless the outcome is `read`.
Outcome readRegular(const juce::File& file, juce::MemoryBlock& bytes);

// What stands at a path, told by its mode alone. JUCE's File::isDirectory
// and existsAsFile test one bit of the mode that sockets and block devices
// share with folders, so they take a socket for a folder: every look at the
// kind of something in the user's folders is made here instead.
enum class Kind
{
    missing,  // nothing (or a link that leads nowhere)
    regular,
    folder,
    other,    // a named pipe, a socket, a device, or links that lead round in a circle
    unknown   // the system would not tell (no permission to look, an I/O error)
};

// The kind of what stands at `file`, a link followed (as an open follows
// it), looked at without opening it.
Kind kindAt(const juce::File& file);

// True when `file` is a regular file (a link is followed).
bool isRegular(const juce::File& file);

// True when `file` is a folder (a link is followed).
bool isFolder(const juce::File& file);

// open(2) that never waits on a named pipe (O_NONBLOCK), never takes a
// terminal, closes on exec and is tried again when a signal interrupts it. A
// file that `flags` make (O_CREAT) gets mode 0644, less the umask. -1 with
// errno set when it fails.
int openWithoutBlocking(const char* path, int flags);

} // namespace file_read
