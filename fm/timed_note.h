#pragma once

// A note event for an engine's timed list, as offline renders queue their notes. Plain value
// construction: any thread.

#include "fm/event.h"

namespace orvel::fm {

// A note-on at `seconds` of engine time, or a note-off of that key when the velocity is 0.
inline Event timedNote(double seconds, double note, double velocity)
{
    Event e;
    e.type = velocity > 0.0 ? Event::NoteOn : Event::NoteOff;
    e.timed = true;
    e.time = seconds;
    e.hasNote = true;
    e.note = note;
    e.velocity = velocity;
    return e;
}

} // namespace orvel::fm
