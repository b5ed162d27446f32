#pragma once

// Reading XML that comes from outside the plug-in (state blobs from the host,
// the MIDI settings file, user preset files) safely. JUCE's XML parser reads
// past the end of text that holds broken UTF-8, loops forever on a processing
// instruction inside an element, runs past references cut short, recurses once
// per nested element (a deep enough document overflows the stack) and accepts
// a document cut off inside its root's start tag. Such text is refused before
// it reaches the parser, by one pass over its bytes.
//
// Threads: any; no shared state.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

namespace xml_text
{

// Elements may nest this deep (the root is level 1); our own documents use
// fewer than ten levels.
constexpr int kMaxDepth = 32;

// True when the bytes are well-formed UTF-8: no overlong forms, surrogates,
// code points above U+10FFFF or zero bytes.
bool isStrictUtf8(const juce::uint8* bytes, size_t size);

// True when the bytes are a document the parser can take safely: strict UTF-8,
// an optional XML declaration, then exactly one complete root element (with
// white space and comments around it), elements nested at most kMaxDepth
// deep, well-formed start and end tags, no processing instruction other than
// the leading declaration, no DOCTYPE, and every "&" starting one of XML's
// five named references or a complete numeric one. Linear in the size.
bool screen(const juce::uint8* bytes, size_t size);

// The document in `text`; null when the text fails the screen or does not
// parse.
std::unique_ptr<juce::XmlElement> parseText(const juce::String& text);

// The document in `size` bytes of UTF-8 text (up to the first zero byte);
// null when the text fails the screen or does not parse.
std::unique_ptr<juce::XmlElement> parse(const void* data, size_t size);

// The document inside a blob in JUCE's binary XML wrapper ("VC2!", a 32-bit
// little-endian text length, the text), read as
// juce::AudioProcessor::getXmlFromBinary does; null when the blob is not one,
// is shorter than the length it declares, or its text is refused.
std::unique_ptr<juce::XmlElement> fromBinary(const void* data, int size);

// The document in a file; null when it is missing, unreadable or not XML.
std::unique_ptr<juce::XmlElement> parseFile(const juce::File& file);

} // namespace xml_text
