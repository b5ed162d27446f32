// Reading outside XML: valid UTF-8 documents parse, broken UTF-8 (which JUCE's
// parser would read past the end of) is refused, as are documents nested deep
// enough to overflow its recursion and documents cut short; references are
// checked in one pass however many there are; and the binary wrapper is read
// as JUCE writes it.

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>
#include <vector>

#include "processor/plugin/xml_text.h"

namespace
{

// Found by fuzzing: a document with broken UTF-8 after an element start.
const std::string kBrokenUtf8 = std::string("<ORVEL_STRINGS_PRESET fmt=\"2\"\xbe<PARAM d=i\"tone\"><CC\xabz")
                                + std::string(60, '\xab');

// `levels` elements, each inside the one before.
std::string nested(int levels)
{
    // The opening tags all come first and the closing ones after, so depth peaks at `levels` in
    // the middle: nested(3) gives "<E><E><E></E></E></E>".
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += "<E>";
    for (int i = 0; i < levels; ++i)
        text += "</E>";
    return text;
}

// " a0=\"\" a1=\"\"..." with `count` attributes.
std::string attributes(int count)
{
    // Each name carries its index, so no two attributes share a name, and each starts with a space
    // so the result can follow a tag name directly.
    std::string text;
    for (int i = 0; i < count; ++i)
        text += " a" + std::to_string(i) + "=\"\"";
    return text;
}

// The string's own size is passed, so embedded zero bytes and the lack of a terminator reach the
// parser unchanged.
std::unique_ptr<juce::XmlElement> parseString(const std::string& bytes)
{
    return xml_text::parse(bytes.data(), bytes.size());
}

// Wraps the element with JUCE's own writer, the form fromBinary has to read.
juce::MemoryBlock blobOf(const juce::XmlElement& xml)
{
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary(xml, blob);
    return blob;
}

} // namespace

// A case with a tag must parse to a root of that name; nullptr marks a refusal. The zero-byte case
// is built with an explicit length of 12 (4 + 1 + 7), so the bytes after the zero stay in the
// input, yet the parse still yields root A.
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
            // ASSERT leaves the test on a wrong refusal, so getTagName is never called on a null
            // element.
            ASSERT_NE(xml, nullptr) << c.what;
            EXPECT_EQ(xml->getTagName(), c.tag) << c.what;
        }
    }
}

// A JUCE-written blob must come back equivalent, with attributes in the same order because
// isEquivalentTo gets false; then four damaged blobs must each be refused.
TEST(XmlText, ReadsJucesBinaryWrapper)
{
    juce::XmlElement state("ORVEL_STRINGS");
    state.setAttribute("b_patch", juce::String::fromUTF8("{\"name\":\"Gl\xc3\xa4ser\"}"));
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary(state, blob);
    const auto back = xml_text::fromBinary(blob.getData(), static_cast<int>(blob.getSize()));
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->isEquivalentTo(&state, false));

    // Assembled by hand as the magic "VC2!", a four-byte length that counts the closing zero, then
    // the text and its zero, so the header is sound and only the broken UTF-8 in the text can
    // cause the refusal.
    juce::MemoryBlock broken;
    broken.append("VC2!", 4);
    const auto length = static_cast<juce::uint32>(kBrokenUtf8.size() + 1);
    broken.append(&length, 4);
    broken.append(kBrokenUtf8.c_str(), kBrokenUtf8.size() + 1);
    EXPECT_EQ(xml_text::fromBinary(broken.getData(), static_cast<int>(broken.getSize())), nullptr);
    // Eight bytes keep the magic and the length but drop all of the text the length promises.
    EXPECT_EQ(xml_text::fromBinary(blob.getData(), 8), nullptr);
    EXPECT_EQ(xml_text::fromBinary(nullptr, 100), nullptr);
    juce::MemoryBlock wrongMagic(blob);
    // Only the fourth magic byte changes; length and text stay intact, so the magic check alone
    // must refuse this.
    static_cast<char*>(wrongMagic.getData())[3] = '?';
    EXPECT_EQ(xml_text::fromBinary(wrongMagic.getData(), static_cast<int>(wrongMagic.getSize())), nullptr);
}

// Cuts run from 9 bytes (the 8-byte header plus one text byte) up to size - 2; size - 1 only loses
// the closing zero that the length counts, and that blob is still read.
TEST(XmlText, BlobsShorterThanTheirLengthAreRefused)
{
    juce::XmlElement state("ORVEL_STRINGS");
    state.setAttribute("b_list", 2);
    const juce::MemoryBlock blob = blobOf(state);
    const int size = static_cast<int>(blob.getSize());
    // As JUCE writes it, and without the closing zero byte: read.
    EXPECT_NE(xml_text::fromBinary(blob.getData(), size), nullptr);
    EXPECT_NE(xml_text::fromBinary(blob.getData(), size - 1), nullptr);
    // Any shorter: refused, although JUCE's reader takes some of these.
    for (int cut = 9; cut < size - 1; ++cut)
        EXPECT_EQ(xml_text::fromBinary(blob.getData(), cut), nullptr) << "cut to " << cut << " bytes";
    // A length beyond the data.
    juce::MemoryBlock longer(blob);
    // Byte 4 is the first of the four length bytes; changing it leaves the data size as it was, so
    // only the stated length disagrees with it.
    static_cast<juce::uint8*>(longer.getData())[4] += 40;
    EXPECT_EQ(xml_text::fromBinary(longer.getData(), size), nullptr);
}

// Every case goes through screen on raw bytes, parse on the same bytes and parseText on a
// juce::String decoded from them, and all three must agree with `accepted`.
TEST(XmlText, ScreensStructureDepthAndReferences)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        bool accepted;
    };
    const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // Depth counts open elements: "<A><B/>" followed by nested(kMaxDepth) reaches kMaxDepth + 1
    // under A even though the first branch is shallow. The extra attribute sits on child B, so the
    // limit holds below the root too.
    const Case cases[] = {
        {"declaration, comments and white space around the root",
         kDeclaration + "<!-- a -->\n<A x='1' y = \"2\">\n  <B><!-- b --><![CDATA[<c>&]]>t</B >\n</A>\n<!-- end -->\n", true},
        {"the deepest nesting allowed", nested(xml_text::kMaxDepth), true},
        {"one level deeper", nested(xml_text::kMaxDepth + 1), false},
        {"forty thousand levels", nested(40000), false},
        {"deep only after a shallow branch", "<A><B/>" + nested(xml_text::kMaxDepth) + "</A>", false},
        {"the most attributes allowed", "<A" + attributes(xml_text::kMaxAttributes) + "/>", true},
        {"one attribute more", "<A><B" + attributes(xml_text::kMaxAttributes + 1) + "/></A>", false},
        {"every named reference and numeric ones", "<A v=\"&amp;&quot;&apos;&lt;&gt;&#65;&#x42;&#X10FFFF;\">&amp;&#10;</A>", true},
        {"reference without its semicolon", "<A v=\"&amp\"/>", false},
        {"numeric reference cut short at the end", "<A>&#x", false},
        {"numeric reference without digits", "<A v=\"&#;\"/>", false},
        {"numeric reference with too many digits", "<A v=\"&#00000065;\"/>", false},
        {"reference to character zero", "<A v=\"&#0;\"/>", false},
        {"reference to a surrogate", "<A v=\"&#xD800;\"/>", false},
        {"reference beyond Unicode", "<A v=\"&#x110000;\"/>", false},
        {"named reference other than XML's five", "<A>&nbsp;</A>", false},
        {"named reference in capitals", "<A>&AMP;</A>", false},
        {"processing instruction inside the root", "<A><?p x?>text</A>", false},
        {"second processing instruction before the root", kDeclaration + "<?p?><A/>", false},
        {"DOCTYPE", "<!DOCTYPE A [<!ENTITY e \"<B/>\">]><A>&e;</A>", false},
        {"cut inside the root's start tag", kDeclaration + "<ORVEL_STRINGS", false},
        {"cut after an attribute of the root", kDeclaration + "<ORVEL_STRINGS b_list=\"2\"", false},
        {"cut inside an attribute value", "<A x=\"1", false},
        {"root never closed", "<A><B/>", false},
        {"child never closed", "<A><B></A>", false},
        {"more end tags than start tags", "<A></A></A>", false},
        {"text before the root", "text<A/>", false},
        {"second root", "<A/><B/>", false},
        {"unquoted attribute value", "<A x=1/>", false},
        {"attribute without a value", "<A x/>", false},
        {"attributes run together", "<A x=\"1\"y=\"2\"/>", false},
        {"white space after the opening bracket", "< A/>", false},
        {"tag name with a letter beyond ASCII", "<K\xc3\xb6ln/>", false},
        {"attribute name with a letter beyond ASCII", "<A \xc3\xa9t\xc3\xa9=\"1\"/>", false},
        {"comment never closed", "<A><!-- </A>", false},
        {"CDATA never closed", "<A><![CDATA[ </A>", false},
        {"declaration never closed", "<?xml version=\"1.0\"<A/>", false},
    };
    for (const auto& c : cases)
    {
        // screen works on unsigned bytes, so the char data is reinterpreted rather than copied.
        const auto* bytes = reinterpret_cast<const juce::uint8*>(c.bytes.data());
        EXPECT_EQ(xml_text::screen(bytes, c.bytes.size()), c.accepted) << c.what;
        EXPECT_EQ(parseString(c.bytes) != nullptr, c.accepted) << c.what;
        // The explicit size keeps the decoded string to exactly the case's bytes.
        EXPECT_EQ(xml_text::parseText(juce::String::fromUTF8(c.bytes.data(), static_cast<int>(c.bytes.size())))
                      != nullptr,
                  c.accepted)
            << c.what;
    }
}

TEST(XmlText, ManyReferencesReadInFull)
{
    // A patch name full of quotes, as a user preset carries it.
    juce::XmlElement root("A");
    // Both characters must be escaped when the attribute is written, so 40000 repetitions put
    // 80000 references into one value, and the 20000 "<&>" of text add 60000 more.
    const juce::String value = juce::String::repeatedString("\"&", 40000);
    root.setAttribute("v", value);
    root.addTextElement(juce::String::repeatedString("<&>", 20000));
    const auto text = root.toString();
    // Asserting the length shows the document is large, so a reader that rescanned it for each
    // reference could not pass.
    ASSERT_GT(text.length(), 400000);
    const auto back = xml_text::parseText(text);
    ASSERT_NE(back, nullptr);
    // Comparing with the exact value shows that every reference was decoded and none dropped.
    EXPECT_EQ(back->getStringAttribute("v"), value);
    EXPECT_EQ(back->getAllSubText(), juce::String::repeatedString("<&>", 20000));
}

// The document mixes escaped quotes, an ampersand, UTF-8 text and markup characters, so the cut
// lengths split references, multi-byte characters, attribute values and tags.
TEST(XmlText, ADocumentCutAnywhereIsRefused)
{
    juce::XmlElement root("ORVEL_STRINGS");
    root.setAttribute("b_list", 2);
    root.setAttribute("b_patch", "{\"name\":\"Cut & \\\"Paste\\\"\"}");
    for (const char* id : {"tone", "mix"})
    {
        auto* param = root.createNewChildElement("PARAM");
        param->setAttribute("id", id);
        param->setAttribute("value", 0.25);
    }
    root.createNewChildElement("NOTE")->addTextElement(juce::String::fromUTF8("K\xc3\xb6ln <&>"));
    // The default format writes several lines and singleLine writes one, so cuts fall both before
    // and after line breaks.
    for (const auto& format : {juce::XmlElement::TextFormat(), juce::XmlElement::TextFormat().singleLine()})
    {
        const std::string text = root.toString(format).toStdString();
        // The uncut text has to parse first; otherwise every refused cut would prove nothing.
        ASSERT_NE(parseString(text), nullptr);
        // Only white space may follow the root's end tag.
        const size_t complete = text.rfind('>') + 1;
        // Lengths stop before `complete`, one past the last '>', so every cut loses part of the
        // markup, while the white space the formatter may add after it is never cut.
        for (size_t length = 1; length < complete; ++length)
            EXPECT_EQ(xml_text::parse(text.data(), length), nullptr) << "cut at " << length << ": "
                                                                      << text.substr(0, length);
    }
}

// The JUCE-written state exercises escaped values, numbers written as attributes, repeated child
// elements and text with a line break.
TEST(XmlText, BuildsTheElementsJucesReaderBuilds)
{
    juce::XmlElement state("ORVEL_STRINGS");
    state.setAttribute("b_patch", juce::String::fromUTF8("{\"name\":\"Gl\xc3\xa4ser <&> 'x'\",\n\t\"ops\":[1,2]}"));
    state.setAttribute("ui_scale", 1.25);
    for (int i = 0; i < 3; ++i)
    {
        auto* param = state.createNewChildElement("PARAM");
        param->setAttribute("id", "p" + juce::String(i));
        param->setAttribute("value", 0.1 * i);
    }
    state.createNewChildElement("EXTRA")->addTextElement(juce::String::fromUTF8("{\"a\": \"<b> & \xe2\x80\x93\"}\n  two lines"));

    struct Case
    {
        const char* what;
        std::string bytes;
    };
    // Most cases centre on line ends, white-space-only text and text beside comments or CDATA,
    // where two readers are most likely to build different children.
    const Case cases[] = {
        {"a state as JUCE writes it", state.toString().toStdString()},
        {"a state on one line", state.toString(juce::XmlElement::TextFormat().singleLine()).toStdString()},
        {"line ends in text", "<A>one\r\ntwo\rthree\n</A>"},
        {"line ends in attributes and CDATA", "<A x=\"a\r\nb\rc\"><![CDATA[d\r\ne]]></A>"},
        {"white space only text", "<A>\n  <B/>\n  \t<C/>\r\n</A>"},
        {"text around comments", "<A> one <!-- x --> two <!-- y --><B/> <!-- z --> </A>"},
        {"references that are white space only", "<A>&#32;&#10;<B/>&#x20;x</A>"},
        {"references in text", "<A>&lt;b&gt; &amp; &quot;&apos; &#x2013;&#8212;</A>"},
        {"single quotes and raw markup characters in values", "<A x='say \"hi\" <b> > c' y=\"it's\"/>"},
        {"names with dots, colons, dashes and digits", "<a.b:c-d e.f=\"1\"><K2_x y-1=\"2\"/></a.b:c-d>"},
        {"empty elements and empty values", "<A><B></B><C x=\"\"/></A>"},
        {"CDATA beside text", "<A>t1<![CDATA[ <raw> & ]]>t2<![CDATA[]]></A>"},
        {"many siblings", "<A>" + juce::String::repeatedString("<B x=\"&amp;\"/>text", 300).toStdString() + "</A>"},
        {"nested to the limit", nested(xml_text::kMaxDepth)},
    };
    for (const auto& c : cases)
    {
        // read takes unsigned bytes and a size, the same bytes JUCE's parser gets decoded below.
        const auto ours = xml_text::read(reinterpret_cast<const juce::uint8*>(c.bytes.data()), c.bytes.size());
        const auto juces = juce::parseXML(juce::String::fromUTF8(c.bytes.data(), static_cast<int>(c.bytes.size())));
        ASSERT_NE(ours, nullptr) << c.what;
        ASSERT_NE(juces, nullptr) << c.what;
        // false keeps attribute order significant; on failure both trees are printed side by side.
        EXPECT_TRUE(ours->isEquivalentTo(juces.get(), false))
            << c.what << "\nours:  " << ours->toString().toStdString() << "\nJUCE's: " << juces->toString().toStdString();
        // getAllSubText also compares the text contents, which the case names expect to match
        // JUCE's.
        EXPECT_EQ(ours->getAllSubText(), juces->getAllSubText()) << c.what;
    }

    // Of two attributes with one name the first counts, as JUCE reads them.
    const auto twice = parseString("<A x=\"1\" x=\"2\"/>");
    // ASSERT leaves the test before a null element could be asked for its attribute.
    ASSERT_NE(twice, nullptr);
    EXPECT_EQ(twice->getStringAttribute("x"), "1");
}
