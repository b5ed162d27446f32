#pragma once

// Reading XML that comes from outside the plug-in (state blobs from the host,
// the MIDI settings file, user preset files) safely. JUCE's XML parser reads
// past the end of text that holds broken UTF-8, loops forever on a processing
// instruction inside an element and runs past references cut short, so such
// text is refused before it reaches the parser.
//
// Threads: any; no shared state.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

namespace xml_text
{

// True when the bytes are well-formed UTF-8: no overlong forms, surrogates,
// code points above U+10FFFF or zero bytes.
bool isStrictUtf8(const juce::uint8* bytes, size_t size);

// The document in `text`; null when the text holds anything the reader cannot
// take safely (see above) or does not parse.
std::unique_ptr<juce::XmlElement> parseText(const juce::String& text);

// The document in `size` bytes of UTF-8 text (up to the first zero byte);
// null when the text is not valid UTF-8 or does not parse.
std::unique_ptr<juce::XmlElement> parse(const void* data, size_t size);

// The document inside a blob in JUCE's binary XML wrapper ("VC2!", a 32-bit
// little-endian text length, the text), read as
// juce::AudioProcessor::getXmlFromBinary does; null when the blob is not one.
std::unique_ptr<juce::XmlElement> fromBinary(const void* data, int size);

// The document in a file; null when it is missing, unreadable or not XML.
std::unique_ptr<juce::XmlElement> parseFile(const juce::File& file);

} // namespace xml_text
