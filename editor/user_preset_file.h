#pragma once

// The user preset file format: one XML element whose tag is the parameter
// state's type + "_PRESET", attributes "name" and "fmt" (2), one "PARAM"
// (id, plain value) per host parameter in parameter order and, optionally, a
// last "EXTRA" element with the layer B patch text. Building the element and
// applying a read one to a processor's parameters; no files, no components, so
// the reader can be fuzzed without a window.
//
// Threads: message thread (applyToParameters moves host parameters); build and
// readPlainValue from any thread.

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

#include "processor/plugin/file_read.h"

namespace user_preset_file
{

// The version written into "fmt"; files below it hold legacy "layer_b" indexes.
constexpr int kFormat = 2;

// The characters a preset's file name drops from its name.
constexpr const char* kDroppedCharacters = "\"#@,;:<>*^|?\\/";

// The file name (without ".xml") a preset named `name` is saved under: the
// name trimmed, without the dropped characters, shortened at a character
// boundary so that it takes at most 233 bytes: with ".xml" it fits the 255
// bytes of a file name, and so does the temporary file it is first written
// to (see file_write.h). Empty when nothing is left.
juce::String fileNameFor(const juce::String& name);

using FixValue = std::function<double(const juce::String& id, double value, const juce::XmlElement& root)>;

// The preset element for `name` (trimmed) with the plain value of every
// ranged parameter of `processor` and, when `extra` is not empty, "EXTRA".
std::unique_ptr<juce::XmlElement> build(const juce::String& rootTag, const juce::String& name,
                                        const juce::AudioProcessor& processor, const juce::String& extra);

// Parses the bytes of a preset file: UTF-8 (with or without a byte order
// mark) or UTF-16 with its mark. Null when the bytes are not valid text in
// those encodings or the text is not a document that xml_text reads (a
// complete document, nested at most 32 deep, without processing instructions
// other than the leading XML declaration, DOCTYPEs or references cut short).
std::unique_ptr<juce::XmlElement> parse(const void* data, size_t size);
// The same from a file: null too when it is not a regular file (a named pipe
// is never waited on) or cannot be read; `outcome`, when given, says why.
std::unique_ptr<juce::XmlElement> parseFile(const juce::File& file, file_read::Outcome* outcome = nullptr);

// The plain value stored in a "PARAM" element: false when the "value"
// attribute is missing or is not a finite number written in full.
bool readPlainValue(const juce::XmlElement& param, double& value);

struct ApplyResult
{
    bool accepted = false;  // the root is a preset element
    int changed = 0;        // parameters moved
    int read = 0;           // parameters set from a stored value (the rest took their defaults)
};

// Applies a preset element to `processor`'s ranged parameters, each change
// as one complete gesture, so that a preset sounds the same whatever was
// loaded before it. A root of another tag changes nothing. Per parameter,
// the first "PARAM" with its id counts; its value, after `fixValue`, is
// clamped into the parameter's range. No such element, or a value that is
// missing, not a number or (after `fixValue`) not finite, returns the
// parameter to its default.
ApplyResult applyToParameters(const juce::XmlElement& root, const juce::String& rootTag,
                              juce::AudioProcessor& processor, const FixValue& fixValue);

// The text of the first "EXTRA" child, empty when there is none.
juce::String extraText(const juce::XmlElement& root);

// The preset files ("*.xml") in `folder`, sorted by path. Only what is surely
// a save of ours cut short is left out: the temporary files of file_write,
// and those of the XML writer that earlier versions saved with ("<base>_temp"
// + hex digits + ".xml") when they hold the start of a `rootTag` preset that
// was to be saved as "<base>.xml", cut before its end. A file that holds a
// complete preset is always listed, whatever its name. The left-out files
// older than a minute are removed (younger ones may belong to a save under
// way). What is not a regular file, or cannot be read, is listed and left
// alone.
juce::Array<juce::File> listFiles(const juce::File& folder, const juce::String& rootTag);

} // namespace user_preset_file
