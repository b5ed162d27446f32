/*
 * Walks the text one code point at a time, adding up UTF-8 byte sizes, and cuts it before the
 * first character that would go over the budget.
 */
#include "editor/file_name_fit.h"

namespace file_name_fit
{

juce::String shorten(const juce::String& text, size_t maxBytes)
{
    size_t bytes = 0;
    int characters = 0;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        bytes += juce::CharPointer_UTF8::getBytesRequiredFor(*p);
        if (bytes > maxBytes)
            return text.substring(0, characters);
        ++characters;
    }
    return text;
}

} // namespace file_name_fit
