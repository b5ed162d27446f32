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

// An integer attribute of a stored document, read as JUCE's own integer
// reader has always read it (leading white space, a "-", the digits up to
// the first other character; 0 when there are none), `fallback` when the
// attribute is missing; a value beyond the int range is held at its end
// instead of overflowing.
int intAttribute(const juce::XmlElement& element, const juce::StringRef name, int fallback);

} // namespace number_text
