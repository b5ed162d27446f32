#pragma once

// Reading XML that comes from outside the plug-in (state blobs from the host,
// the MIDI settings file, user preset files) safely and in time linear in its
// size. JUCE's own XML reader reads past the end of text that holds broken
// UTF-8, loops forever on a processing instruction inside an element, runs
// past references cut short, recurses once per nested element (a deep enough
// document overflows the stack), accepts a document cut off inside its root's
// start tag, and takes time quadratic in the number of references in one
// attribute value. So the documents are read here, in one pass over their
// bytes that refuses all of those and builds the same elements as JUCE's
// reader would for what it accepts.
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
// Attributes one element may have; ours have at most a handful. (Looking up
// an attribute, here and in JUCE's value trees, takes time linear in their
// number.)
constexpr int kMaxAttributes = 256;

// True when the bytes are well-formed UTF-8: no overlong forms, surrogates,
// code points above U+10FFFF or zero bytes.
bool isStrictUtf8(const juce::uint8* bytes, size_t size);

// True when the bytes are a document that is read (see read below): strict UTF-8,
// an optional XML declaration, then exactly one complete root element (with
// white space and comments around it), elements nested at most kMaxDepth
// deep, at most kMaxAttributes attributes per element, well-formed start and
// end tags, ASCII names, no processing instruction other than
// the leading declaration, no DOCTYPE, and every "&" starting one of XML's
// five named references or a complete numeric one. Linear in the size.
bool screen(const juce::uint8* bytes, size_t size);

// The document in `size` bytes, built as JUCE's reader builds it (text blocks
// of white space only are left out); null when the bytes fail the screen.
std::unique_ptr<juce::XmlElement> read(const juce::uint8* bytes, size_t size);

// The document in `text`; null when the text fails the screen.
std::unique_ptr<juce::XmlElement> parseText(const juce::String& text);

// The document in `size` bytes of UTF-8 text (up to the first zero byte);
// null when the text fails the screen.
std::unique_ptr<juce::XmlElement> parse(const void* data, size_t size);

// The document inside a blob in JUCE's binary XML wrapper ("VC2!", a 32-bit
// little-endian text length, the text), read as
// juce::AudioProcessor::getXmlFromBinary does; null when the blob is not one,
// is shorter than the length it declares, or its text is refused.
std::unique_ptr<juce::XmlElement> fromBinary(const void* data, int size);

// How many bytes at the start of `bytes` are a UTF-8 byte-order mark: 3 or 0.
size_t utf8ByteOrderMarkSize(const juce::uint8* bytes, size_t size);

// The document in the bytes of a file of UTF-8 text, which may start with a
// byte-order mark (some text editors write one); null when the text fails the
// screen.
std::unique_ptr<juce::XmlElement> parseFileContent(const void* data, size_t size);

// The same read from a file; null when it is missing, not a regular file,
// unreadable or not XML (see file_read.h: a named pipe is never waited on).
std::unique_ptr<juce::XmlElement> parseFile(const juce::File& file);

} // namespace xml_text
