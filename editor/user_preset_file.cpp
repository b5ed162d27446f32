#include "editor/user_preset_file.h"

#include <cmath>

namespace user_preset_file
{
namespace
{

template <typename Visit>
void forEachRangedParameter(const juce::AudioProcessor& processor, Visit&& visit)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            visit(*ranged);
}

const juce::XmlElement* firstParamWithId(const juce::XmlElement& root, const juce::String& id)
{
    for (auto* child : root.getChildWithTagNameIterator("PARAM"))
        if (child->getStringAttribute("id") == id)
            return child;
    return nullptr;
}

} // namespace

std::unique_ptr<juce::XmlElement> build(const juce::String& rootTag, const juce::String& name,
                                        const juce::AudioProcessor& processor, const juce::String& extra)
{
    auto root = std::make_unique<juce::XmlElement>(rootTag);
    root->setAttribute("name", name.trim());
    root->setAttribute("fmt", kFormat);
    forEachRangedParameter(processor, [&root](juce::RangedAudioParameter& p) {
        auto* param = root->createNewChildElement("PARAM");
        param->setAttribute("id", p.getParameterID());
        param->setAttribute("value", static_cast<double>(p.convertFrom0to1(p.getValue())));
    });
    if (extra.isNotEmpty())
        root->createNewChildElement("EXTRA")->addTextElement(extra);
    return root;
}

bool readPlainValue(const juce::XmlElement& param, double& value)
{
    if (!param.hasAttribute("value"))
        return false;
    const juce::String text = param.getStringAttribute("value").trim();
    if (text.isEmpty())
        return false;
    auto start = text.getCharPointer();
    auto p = start;
    const double parsed = juce::CharacterFunctions::readDoubleValue(p);
    if (p == start || !p.isEmpty() || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

ApplyResult applyToParameters(const juce::XmlElement& root, const juce::String& rootTag,
                              juce::AudioProcessor& processor, const FixValue& fixValue)
{
    ApplyResult result;
    if (!root.hasTagName(rootTag))
        return result;
    result.accepted = true;

    forEachRangedParameter(processor, [&](juce::RangedAudioParameter& p) {
        float target = p.getDefaultValue();
        if (const auto* param = firstParamWithId(root, p.getParameterID()))
        {
            double v = 0.0;
            if (!readPlainValue(*param, v))
            {
                ++result.rejected;
                return;
            }
            if (fixValue)
                v = fixValue(p.getParameterID(), v, root);
            const auto& range = p.getNormalisableRange();
            const double slack = 1e-6 * std::max(1.0, static_cast<double>(range.end - range.start));
            if (!std::isfinite(v) || v < range.start - slack || v > range.end + slack)
            {
                ++result.rejected;
                return;
            }
            target = p.convertTo0to1(static_cast<float>(v));
        }
        if (std::abs(target - p.getValue()) > 1e-7f)
        {
            p.beginChangeGesture();
            p.setValueNotifyingHost(target);
            p.endChangeGesture();
            ++result.changed;
        }
    });
    return result;
}

juce::String extraText(const juce::XmlElement& root)
{
    if (const auto* extra = root.getChildByName("EXTRA"))
        return extra->getAllSubText();
    return {};
}

} // namespace user_preset_file
