#pragma once

// Reads a number typed by a user or stored in a file (a preset, the settings
// file, a state blob): the whole text (white space around it allowed) must be
// one number and nothing else, with at most one sign in front.
// Locale-independent; never overflows, however long the digit runs or the
// exponent.
//
// Threads: any; pure functions.

#include <juce_core/juce_core.h>

namespace number_text
{

// A finite decimal number, written with a point, an optional sign and
// exponent. False for anything else ("inf", "nan", "0x10", "1,5", "+-5").
bool parse(const juce::String& text, double& value);

// A whole number: digits only, with at most one sign in front; a value
// beyond the int range is held at its end. False for anything else ("",
// "0x10", "12abc", "5.0", "1e3", "+-5").
bool parseWhole(const juce::String& text, int& value);

// The attribute `name` of `element` read by parseWhole; `fallback` when it is
// missing or holds anything but a whole number.
int wholeAttribute(const juce::XmlElement& element, const juce::StringRef name, int fallback);

// An integer attribute of a stored document, read as JUCE's own integer
// reader has always read it (leading white space, a "-", the digits up to
// the first other character; 0 when there are none), `fallback` when the
// attribute is missing; a value beyond the int range is held at its end
// instead of overflowing.
int intAttribute(const juce::XmlElement& element, const juce::StringRef name, int fallback);

} // namespace number_text
