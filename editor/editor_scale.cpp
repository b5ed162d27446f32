#include "editor/editor_scale.h"

#include "processor/plugin/number_text.h"

#include <algorithm>
#include <cmath>

namespace editor_scale
{
namespace
{

// A state restored from XML holds the scale as text, which may come from
// anywhere: it is read by a reader that cannot overflow.
std::optional<double> storedScale(const juce::var& stored)
{
    if (stored.isVoid() || stored.isUndefined())
        return std::nullopt;
    double value = 0.0;
    if (stored.isString())
    {
        if (!number_text::parse(stored.toString(), value))
            return std::nullopt;
    }
    else if (stored.isDouble() || stored.isInt() || stored.isInt64() || stored.isBool())
        value = static_cast<double>(stored);
    else
        return std::nullopt;
    if (!std::isfinite(value) || value <= 0.0)
        return std::nullopt;
    return value;
}

} // namespace

double initial(const juce::var& stored, std::optional<juce::Rectangle<int>> userArea, int panelWidth,
               int panelHeight)
{
    if (const auto scale = storedScale(stored))
        return std::clamp(*scale, kMinimum, kMaximum);

    double scale = 1.0;
    if (userArea.has_value() && panelWidth > 0 && panelHeight > 0)
        scale = std::min({1.0, 0.95 * userArea->getWidth() / panelWidth, 0.85 * userArea->getHeight() / panelHeight});
    return std::clamp(scale, kMinimum, kMaximum);
}

} // namespace editor_scale
