#pragma once

// File names on Linux take at most 255 bytes (of UTF-8 here), however few
// characters that is: 255 "a", 127 "é", 85 "音" or 63 "🎻". This shortens a
// name to a byte budget without cutting a character in two.
//
// Threads: any; pure functions.

#include <juce_core/juce_core.h>

#include <cstddef>

namespace file_name_fit
{

constexpr size_t kMaxFileNameBytes = 255;

// The longest start of `text` whose UTF-8 form takes at most `maxBytes` bytes.
juce::String shorten(const juce::String& text, size_t maxBytes);

} // namespace file_name_fit
