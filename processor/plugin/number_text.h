#pragma once

// Reads a number typed by a user or stored in a file (a preset, the settings
// file, a state blob): the whole text (white space around it allowed) must be
// one finite decimal number, written with a point, an optional sign and
// exponent. Locale-independent; never overflows, however long the digit runs
// or the exponent.
//
// Threads: any; pure function.

#include <juce_core/juce_core.h>

namespace number_text
{

bool parse(const juce::String& text, double& value);

} // namespace number_text
