#pragma once

// Where everything of the panel goes. The panel is always laid out at its
// natural 1860 x 480 pixels (window scaling is a transform on top), so every
// figure here is in panel pixels. Pure computation over a description of the
// sections' items, so the layout can be checked without components.
//
// Threads: any; pure functions.

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace panel_layout
{

constexpr int kPanelWidth = 1860;
constexpr int kPanelHeight = 480;

struct Item
{
    enum Kind { picker, smallKnob, knob, choiceSwitch, other };
    Kind kind = other;
    int choices = 0;  // for a switch
};

struct Input
{
    int width = kPanelWidth;
    int height = kPanelHeight;
    std::vector<std::vector<Item>> sections;  // left to right, items left to right
    int roleCount = 4;
    int themeCount = 4;
};

struct Result
{
    std::vector<juce::Rectangle<int>> roleButtons;
    juce::Rectangle<int> presetBar, gear, panic, themeDots, settings, keyboard, mutator, sectionsRow;
    double keyWidth = 0.0;
    std::vector<juce::Rectangle<int>> sections;
    std::vector<std::vector<juce::Rectangle<int>>> items;  // per section, per item
};

// The share of a section's width an item takes.
double itemWeight(const Item& item);

Result compute(const Input& input);

} // namespace panel_layout
