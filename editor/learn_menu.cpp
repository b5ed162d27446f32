// The panel's MIDI-learn face: the right-click menu of every knob and
// switch, what its items do, and the marks drawn over the panel (the armed
// control's outline, "CC" numbers and the MIDI LEARN banner).

#include "editor/contrast.h"
#include "editor/settings_overlay.h"
#include "editor/strings_panel.h"
#include "editor/theme.h"
#include "editor/theme_dots.h"
#include "processor/plugin/strings_processor.h"

#include <algorithm>

namespace
{

// Returns the parameter's display name, cut to 40 characters, or the bare id when the control
// finds no parameter with that id.
juce::String parameterName(const MidiControl& control, const juce::String& id)
{
    if (auto* parameter = control.findParameter(id))
        return parameter->getName(40);
    return id;
}

} // namespace

// Item ids 1 to 3 are the values onLearnMenuResult switches on. The first item toggles between
// arming and cancelling, depending on whether id is armed now. Forget appears only when a CC is
// assigned (cc >= 0).
juce::PopupMenu StringsPanel::buildLearnMenu(const juce::String& id)
{
    auto& control = processor.getMidiControl();
    const bool armed = control.getArmedTarget() == id;
    const int cc = control.getCcForParameter(id);

    juce::PopupMenu menu;
    menu.setLookAndFeel(&look);
    juce::String header = parameterName(control, id);
    if (cc >= 0)
        header << "  (CC " << cc << ")";
    menu.addSectionHeader(header);
    menu.addItem(1, armed ? "Cancel MIDI Learn" : "MIDI Learn");
    if (cc >= 0)
        menu.addItem(2, "Forget CC " + juce::String(cc));
    menu.addSeparator();
    menu.addItem(3, "MIDI settings...");
    return menu;
}

void StringsPanel::showLearnMenu(const juce::String& id)
{
    // Armed is read when the menu opens, so the chosen item acts on the state the menu showed,
    // even if learning ends while the menu is open.
    const bool armed = processor.getMidiControl().getArmedTarget() == id;
    // The menu anchors on the control registered for id in learnables. If several match, the last
    // one wins; if none matches, the panel itself is used.
    juce::Component* target = this;
    for (const auto& [learnId, control] : learnables)
        if (learnId == id)
            target = control;

    buildLearnMenu(id).showMenuAsync(
        juce::PopupMenu::Options().withTargetComponent(target),
        [safe = juce::Component::SafePointer<StringsPanel>(this), id, armed](int result) {
            onLearnMenuResult(result, safe, id, armed);
        });
}

void StringsPanel::onLearnMenuResult(int result, juce::Component::SafePointer<StringsPanel> panel,
                                     const juce::String& id, bool wasArmed)
{
    if (panel == nullptr)
        return;
    auto& control = panel->processor.getMidiControl();
    switch (result)
    {
    case 1:
        if (wasArmed)
            control.cancelLearn();
        else
            control.armLearn(id);
        break;
    case 2:
        control.forget(id);
        break;
    case 3:
        panel->setSettingsVisible(true);
        break;
    default:
        break;
    }
}

void StringsPanel::paintOverChildren(juce::Graphics& g)
{
    if (settings->isVisible())
        return;
    auto& control = processor.getMidiControl();
    const auto armed = control.getArmedTarget();

    for (const auto& [id, component] : learnables)
    {
        const auto b = component->getBounds();
        // The armed control gets only the outline, not its CC label, even when it already has a
        // CC. The isNotEmpty check keeps an empty id from ever matching.
        if (armed.isNotEmpty() && id == armed)
        {
            g.setColour(Palette::accent1);
            g.drawRoundedRectangle(b.expanded(3).toFloat(), 8.0f, 2.0f);
            continue;
        }
        const int cc = control.getCcForParameter(id);
        if (cc < 0)
            continue;
        // The CC tag is a 34 by 12 pixel box just above the control's top right corner,
        // right-aligned, made readable on the section box.
        g.setColour(contrast::readable(Palette::accent1.withAlpha(0.75f), Palette::box));
        g.setFont(juce::Font(9.5f, juce::Font::bold));
        g.drawText("CC" + juce::String(cc), b.getRight() - 34, b.getY() - 12, 34, 12, juce::Justification::centredRight,
                   false);
    }

    if (armed.isEmpty())
        return;
    // The banner fills the header between the theme dots and PANIC; the
    // instruction may take two lines so it is never cut short.
    const int p = panic.getX();
    // The banner starts 8 px right of the theme dots but never left of x 286. It ends 20 px before
    // PANIC, with a width of at least 100. Example: dots ending at 300 and PANIC at 700 give left
    // 308 and width 372.
    const int left = std::max(286, themeDots->getRight() + 8);
    const int bannerWidth = std::max(100, p - 20 - left);
    const auto bannerFill = Palette::accent1.withAlpha(0.15f);
    g.setColour(bannerFill);
    g.fillRoundedRectangle(juce::Rectangle<int>(left, 14, bannerWidth, 36).toFloat(), 7.0f);
    // The text is checked against the translucent fill as composited over the background, because
    // that is what shows under it.
    g.setColour(contrast::readable(Palette::accent1, contrast::over(bannerFill, Palette::background)));
    g.setFont(juce::Font(12.5f, juce::Font::bold));
    // There is 12 px of padding each side. The text may wrap to two lines and is never squeezed
    // (minimum horizontal scale 1.0).
    const int textWidth = std::max(0, bannerWidth - 24);
    g.drawFittedText("MIDI LEARN: move a knob on your MIDI controller to control " +
                         parameterName(control, armed).toUpperCase() + ".  Right-click the control again to cancel.",
                     juce::Rectangle<int>(left + 12, 14, textWidth, 36), juce::Justification::centredLeft, 2, 1.0f);
}
