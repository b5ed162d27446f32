#include "processor/plugin/midi_control.h"

bool MidiControl::pushController(int controller, int value)
{
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    fifo.prepareToWrite(1, start1, size1, start2, size2);
    if (size1 + size2 == 0)
        return false;
    const int slot = size1 > 0 ? start1 : start2;
    entries[static_cast<size_t>(slot)] = {controller, value};
    fifo.finishedWrite(size1 + size2);
    return true;
}
