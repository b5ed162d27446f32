/*
 * Holds the four built-in colour themes in a table built on first use, tracks which one is current
 * for the whole process, and keeps that choice as a theme name in a small text file under the
 * user's application data. currentIndex starts from loadSavedIndex on its first call. setCurrent
 * clamps a new index and can write the chosen name back to the file. applyToPalette copies the
 * first ten colours of a theme into the static Palette that painting code reads; the key and panic
 * columns are never copied and must be read from the Theme itself.
 */
#include "editor/theme.h"

#include "processor/plugin/file_read.h"
#include "processor/plugin/file_write.h"

#include <algorithm>

namespace
{

// Entry order fixes each theme's index, and index 0 is the fallback whenever the saved name is
// missing or unknown.
std::vector<Theme> buildThemes()
{
    return {
        {"Ink", {0xFF11131C, 0xFF1A1D2A, 0xFF2A2E40, 0xFFF1EBE0, 0xFF8D90A3, 0xFF2E3247, 0xFFE9B3A1,
                 0xFF9ED8CF, 0xFF20243A, 0xFF11131C, 0xFFEEE8DC, 0xFF1D2030, 0xFFA29C90, 0xFFE8604C}},
        {"Ivory", {0xFFE9E2D3, 0xFFF5F0E4, 0xFFD4CAB5, 0xFF2A2620, 0xFF7A7468, 0xFFD6CDB9, 0xFFA8742A,
                   0xFF2A8F86, 0xFFCFC5AE, 0xFFF8F3E6, 0xFFF7F2E8, 0xFF2B2A33, 0xFFB5AB96, 0xFFC4301F}},
        {"Walnut", {0xFF1C1510, 0xFF281D16, 0xFF3B2C22, 0xFFF2E8D8, 0xFF9A8A78, 0xFF40301F, 0xFFD9A441,
                    0xFF7FB6A0, 0xFF33261C, 0xFF1C1510, 0xFFEFE3CC, 0xFF2A1E17, 0xFFA39580, 0xFFFF7A5C}},
        {"Lagoon", {0xFF0E1A1C, 0xFF15262A, 0xFF22393E, 0xFFE8F1EE, 0xFF83A0A0, 0xFF2A4247, 0xFFE08A5C,
                    0xFF8FD3C2, 0xFF1B3338, 0xFF0E1A1C, 0xFFE6EFE9, 0xFF15262A, 0xFF93A8A3, 0xFFFF7A5C}},
    };
}

} // namespace

// Definitions of the shared Palette colours; each stays a default juce::Colour (transparent black)
// until applyToPalette runs.
juce::Colour Palette::background, Palette::box, Palette::outline, Palette::text, Palette::dimText, Palette::control,
    Palette::accent1, Palette::accent2, Palette::knobBody, Palette::textOnAccent;

const std::vector<Theme>& Theme::table()
{
    // Built once on the first call, so the returned reference stays valid for the rest of the
    // process.
    static const std::vector<Theme> themes = buildThemes();
    return themes;
}

int& Theme::currentIndex()
{
    // Only the first call reads the file; setCurrent later writes through this same reference.
    static int index = loadSavedIndex();
    return index;
}

juce::File Theme::settingsFile()
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Application Support")
        .getChildFile("BRELL AUDIO")
        .getChildFile("Orvel Strings")
        .getChildFile("Theme.txt");
}

int Theme::loadSavedIndex()
{
    // Only a regular file is read: a named pipe in its place would stop the
    // editor from opening.
    juce::MemoryBlock bytes;
    // Any outcome other than a completed read falls back to the first theme.
    if (file_read::readRegular(settingsFile(), bytes) != file_read::Outcome::read)
        return 0;
    // Trimming lets a name with a trailing line break still match, e.g. "Walnut\n" gives index 2.
    const juce::String text = juce::String::createStringFromData(bytes.getData(), static_cast<int>(bytes.getSize())).trim();
    const auto& themes = table();
    for (size_t i = 0; i < themes.size(); ++i)
        if (text == themes[i].name)
            return static_cast<int>(i);
    return 0;
}

void Theme::setCurrent(int index, bool persist)
{
    const int last = static_cast<int>(table().size()) - 1;
    // With four themes, -3 becomes 0 and 9 becomes 3.
    currentIndex() = index < 0 ? 0 : std::min(index, last);
    // Without persist, only the in-memory choice changes and the file keeps the old name.
    if (!persist)
        return;
    const juce::File file = settingsFile();
    (void)file.getParentDirectory().createDirectory();
    (void)file_write::replaceWithText(file, table()[static_cast<size_t>(currentIndex())].name);
}

void Theme::applyToPalette(const Theme& theme)
{
    Palette::background = theme.colour(background);
    Palette::box = theme.colour(box);
    Palette::outline = theme.colour(outline);
    Palette::text = theme.colour(text);
    Palette::dimText = theme.colour(dimText);
    Palette::control = theme.colour(control);
    Palette::accent1 = theme.colour(accent1);
    Palette::accent2 = theme.colour(accent2);
    Palette::knobBody = theme.colour(knobBody);
    Palette::textOnAccent = theme.colour(textOnAccent);
}
