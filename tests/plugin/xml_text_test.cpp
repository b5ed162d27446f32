// Reading outside XML: valid UTF-8 documents parse, broken UTF-8 (which JUCE's
// parser would read past the end of) is refused, and the binary wrapper is
// read as JUCE writes it.

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>

#include "processor/plugin/xml_text.h"

namespace
{

// Found by fuzzing: a document with broken UTF-8 after an element start.
const std::string kBrokenUtf8 = std::string("<ORVEL_STRINGS_PRESET fmt=\"2\"\xbe<PARAM d=i\"tone\"><CC\xabz")
                                + std::string(60, '\xab');

} // namespace

TEST(XmlText, ParsesValidTextAndRefusesBrokenUtf8)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        const char* tag;  // nullptr: refused
    };
    const Case cases[] = {
        {"plain document", "<A x=\"1\"><B/></A>", "A"},
        {"UTF-8 text", "<A name=\"K\xc3\xb6ln \xe2\x80\x93 Stra\xc3\x9f" "e\"/>", "A"},
        {"stops at a zero byte", std::string("<A/>\0<broken", 12), "A"},
        {"broken UTF-8", kBrokenUtf8, nullptr},
        {"lone continuation byte", "<A x=\"\x80\"/>", nullptr},
        {"cut multi-byte character", "<A x=\"\xe2\x80", nullptr},
        {"empty", "", nullptr},
        {"not XML", "just words", nullptr},
    };
    for (const auto& c : cases)
    {
        const auto xml = xml_text::parse(c.bytes.data(), c.bytes.size());
        if (c.tag == nullptr)
            EXPECT_EQ(xml, nullptr) << c.what;
        else
        {
            ASSERT_NE(xml, nullptr) << c.what;
            EXPECT_EQ(xml->getTagName(), c.tag) << c.what;
        }
    }
}

TEST(XmlText, ReadsJucesBinaryWrapper)
{
    juce::XmlElement state("ORVEL_STRINGS");
    state.setAttribute("b_patch", juce::String::fromUTF8("{\"name\":\"Gl\xc3\xa4ser\"}"));
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary(state, blob);
    const auto back = xml_text::fromBinary(blob.getData(), static_cast<int>(blob.getSize()));
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->isEquivalentTo(&state, false));

    juce::MemoryBlock broken;
    broken.append("VC2!", 4);
    const auto length = static_cast<juce::uint32>(kBrokenUtf8.size() + 1);
    broken.append(&length, 4);
    broken.append(kBrokenUtf8.c_str(), kBrokenUtf8.size() + 1);
    EXPECT_EQ(xml_text::fromBinary(broken.getData(), static_cast<int>(broken.getSize())), nullptr);
    EXPECT_EQ(xml_text::fromBinary(blob.getData(), 8), nullptr);
    EXPECT_EQ(xml_text::fromBinary(nullptr, 100), nullptr);
    juce::MemoryBlock wrongMagic(blob);
    static_cast<char*>(wrongMagic.getData())[3] = '?';
    EXPECT_EQ(xml_text::fromBinary(wrongMagic.getData(), static_cast<int>(wrongMagic.getSize())), nullptr);
}
