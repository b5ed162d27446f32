#pragma once

// The editor's colour themes: four named sets of 14 colours, the process-wide
// current theme (remembered in "Theme.txt" beside the MIDI settings file) and
// the process-wide Palette that every painting routine reads.
//
// Threads: message thread only. The tables are function-local statics with
// thread-safe first-use initialisation.

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <vector>

struct Theme
{
    // Column order of `colours`.
    enum Column
    {
        background, box, outline, text, dimText, control, accent1, accent2, knobBody, textOnAccent,
        keyWhite, keyBlack, keySeparator, panicText, columnCount
    };

    const char* name = "";
    std::array<uint32_t, columnCount> colours{};

    juce::Colour colour(Column c) const { return juce::Colour(colours[static_cast<size_t>(c)]); }

    // "Ink", "Ivory", "Walnut", "Lagoon", in this order.
    static const std::vector<Theme>& table();
    // The theme in use by every editor of the process; first read from the file.
    static int& currentIndex();
    // <application data>/Application Support/BRELL AUDIO/Orvel Strings/Theme.txt
    static juce::File settingsFile();
    // The index named by the file (exact, case-sensitive, surrounding white
    // space ignored); 0 when the file is missing or names no theme.
    static int loadSavedIndex();
    // Clamps the index into the table; with persist, writes the theme's name
    // as the whole file (failures ignored: the choice then holds for the
    // process only).
    static void setCurrent(int index, bool persist);
    // Copies the first ten colours into the Palette.
    static void applyToPalette(const Theme& theme);
};

// The current theme's first ten colours, shared by every painting routine.
struct Palette
{
    static juce::Colour background, box, outline, text, dimText, control, accent1, accent2, knobBody, textOnAccent;
};
