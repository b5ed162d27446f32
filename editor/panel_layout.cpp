/*
 * Turns the panel size and a list of item sections into panel-local rectangles for every part of
 * the panel. The header is placed right to left from a fixed 360 px role strip. The keyboard,
 * mutator row and sections row are cut from a 16 px inset. Section widths and item slots share the
 * sections row in proportion to itemWeight. The last section and each section's last item take
 * whatever width is left, so rounding leaves no gap at the end.
 */
#include "editor/panel_layout.h"

#include <algorithm>

namespace panel_layout
{

double itemWeight(const Item& item)
{
    switch (item.kind)
    {
        case Item::picker: return 2.9;
        case Item::smallKnob: return 0.66;
        case Item::knob: return 1.0;
        case Item::choiceSwitch:
            // Two choices weigh 1.6, three weigh 2.1, four weigh 1.94 and six weigh 2.66.
            return item.choices < 4 ? 0.5 * item.choices + 0.6 : 0.36 * item.choices + 0.5;
        case Item::other: break;
    }
    return 1.0;
}

Result compute(const Input& input)
{
    Result out;
    const juce::Rectangle<int> local(0, 0, input.width, input.height);
    auto area = local.reduced(16);
    const int contentRight = area.getRight();
    const auto header = area.removeFromTop(48);
    const int top0 = local.getY() + header.getHeight();

    // Header, right to left: role buttons, preset bar, gear, PANIC.
    const int roles = input.roleCount;
    const juce::Rectangle<int> strip(contentRight - 8 - 360, header.getCentreY() - 15, 360, 30);
    // With 3 roles, each button is 120 px wide. With none, the strip's left edge still anchors the
    // preset bar.
    const int slice = 360 / std::max(1, roles);
    for (int i = 0; i < roles; ++i)
        out.roleButtons.push_back({strip.getX() + i * slice, strip.getY(), slice, strip.getHeight()});
    const int firstRoleX = roles > 0 ? out.roleButtons.front().getX() : strip.getX();
    out.presetBar = {firstRoleX - 354, strip.getY(), 330, 30};
    out.gear = {out.presetBar.getX() - 48, out.presetBar.getY(), 34, out.presetBar.getHeight()};
    out.panic = {out.gear.getX() - 96, out.gear.getY(), 84, out.gear.getHeight()};
    out.themeDots = {278, 0, 28 * input.themeCount - 10, 64};

    out.settings = area;
    out.keyboard = area.removeFromBottom(96);
    out.keyWidth = out.keyboard.getWidth() / 42.0;
    area.removeFromBottom(16);
    out.mutator = area.removeFromBottom(96);
    area.removeFromBottom(16);
    out.sectionsRow = area.removeFromTop(std::min(176, area.getHeight()));

    double total = 0.0;
    for (const auto& section : input.sections)
        for (const auto& item : section)
            total += itemWeight(item);
    // A floor of 1 keeps an empty section list from dividing by zero.
    total = std::max(1.0, total);

    const int count = static_cast<int>(input.sections.size());
    // This is one weight unit's width: the row minus 36 px per section (20 px padding plus a 16 px
    // gap), plus 16 because the last section has no gap after it.
    const double unit = (out.sectionsRow.getWidth() - 36.0 * count + 16.0) / total;
    const int dial = std::min(92, static_cast<int>(unit) - 6);
    const int cy = top0 + dial / 2 + 56;
    const int ky = top0 + dial / 2 + 76;

    int x = out.sectionsRow.getX();
    int free = out.sectionsRow.getWidth();
    for (int s = 0; s < count; ++s)
    {
        const auto& items = input.sections[static_cast<size_t>(s)];
        double weights = 0.0;
        for (const auto& item : items)
            weights += itemWeight(item);
        // The 20 px covers 10 px of inner padding on each side.
        int width = s + 1 == count ? free : static_cast<int>(weights * unit) + 20;
        width = std::min(free, width);
        const juce::Rectangle<int> bounds(x, out.sectionsRow.getY(), width, out.sectionsRow.getHeight());
        out.sections.push_back(bounds);
        const int gap = std::min(16, free - width);
        x += width + gap;
        free -= width + gap;

        std::vector<juce::Rectangle<int>> placed;
        int itemX = bounds.getX() + 10;
        int widthLeft = std::max(0, bounds.getWidth() - 20);
        double weightLeft = weights;
        for (const auto& item : items)
        {
            const double w = itemWeight(item);
            // Each slot gets the remaining width times its share of the remaining weight, so the
            // last item takes all that is left. Weights 1 and 1 in 200 px give 100 and 100.
            const int slot = std::min(widthLeft, static_cast<int>(widthLeft * w / std::max(weightLeft, 1e-9)));
            switch (item.kind)
            {
                case Item::picker:
                    placed.push_back({itemX + 8, cy - 26, std::max(0, slot - 16), 90});
                    break;
                case Item::choiceSwitch:
                    placed.push_back({itemX + 6, cy - 14, slot - 12, 54});
                    break;
                case Item::smallKnob:
                {
                    const int size = std::min(54, slot - 4);
                    placed.push_back({itemX, ky - size / 2 - 20, slot, size + 38});
                    break;
                }
                case Item::knob:
                case Item::other:
                {
                    const int size = std::min(92, slot - 6);
                    placed.push_back({itemX, ky - size / 2 - 20, slot, size + 38});
                    break;
                }
            }
            itemX += slot;
            widthLeft -= slot;
            weightLeft -= w;
        }
        out.items.push_back(std::move(placed));
    }
    return out;
}

} // namespace panel_layout
